// SPDX-License-Identifier: Apache-2.0
// The collected file on POSIX: a FIFO in the private folder, opened by this process for
// reading and writing (so that it never sees an end while the library has not opened it
// yet, nor blocks the library's open), drained by a thread until it is told that the
// library has closed it; then what is still in the FIFO is read without waiting.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <thread>

#include "os/collected_file.h"
#include "os/descriptor_posix.h"
#include "os/retry_posix.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

struct TCollectedFile::TState {
    TDescriptor Fifo;
    TDescriptor StopRead;
    TDescriptor StopWrite;
    std::string Bytes;
    int Error = 0;
    bool OutOfMemory = false;
    std::thread Reader;

    // Reads what is there now; false at an error or once nothing is left to read.
    bool ReadSome(char* Chunk) noexcept {
        const ssize_t read = RetryOnInterrupt([&] { return ::read(Fifo.Get(), Chunk, kChunk); });
        if (read <= 0) {
            if (read < 0 && errno != EAGAIN) {
                Error = errno;
            }
            return false;
        }
        if (!OutOfMemory) {
            try {
                Bytes.append(Chunk, static_cast<std::size_t>(read));
            } catch (const std::bad_alloc&) {
                // Drained on all the same: a writer must never wait on a full FIFO.
                OutOfMemory = true;
                Bytes.clear();
                Bytes.shrink_to_fit();
            }
        }
        return true;
    }

    void Run() noexcept {
        char chunk[kChunk];
        for (;;) {
            pollfd waits[2] = {{Fifo.Get(), POLLIN, 0}, {StopRead.Get(), POLLIN, 0}};
            if (RetryOnInterrupt([&] { return ::poll(waits, 2, -1); }) < 0) {
                Error = errno;
                return;
            }
            if ((waits[0].revents & POLLIN) != 0 && !ReadSome(chunk) && Error != 0) {
                return;
            }
            if (waits[1].revents != 0) {
                // The library closed its end: everything it wrote is in the FIFO now.
                while (ReadSome(chunk)) {
                }
                return;
            }
        }
    }

    void Stop() noexcept {
        if (Reader.joinable()) {
            const char wake = 0;
            [[maybe_unused]] const ssize_t written =
                RetryOnInterrupt([&] { return ::write(StopWrite.Get(), &wake, 1); });
            Reader.join();
        }
    }
};

TCollectedFile::TCollectedFile(const TPrivateFolder& Folder, const std::string& Name)
    : FFolder(Folder), FName(Name), FState(std::make_unique<TState>()) {
    const int folder = static_cast<int>(Folder.Handle());
    const auto fail = [&](int Code) {
        ::unlinkat(folder, FName.c_str(), 0);
        throw ocr::ETesseractError(
            PrivateFolderMessage("Cannot create a temporary file in", FFolder, Code));
    };
    if (::mkfifoat(folder, FName.c_str(), 0600) != 0) {
        const int error = errno;
        throw ocr::ETesseractError(
            PrivateFolderMessage("Cannot create a temporary file in", FFolder, error));
    }
    FState->Fifo.Reset(RetryOnInterrupt([&] {
        return ::openat(folder, FName.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }));
    struct stat status {};
    if (!FState->Fifo || ::fstat(FState->Fifo.Get(), &status) != 0) {
        fail(errno);
    }
    if (!S_ISFIFO(status.st_mode)) {
        fail(EEXIST);
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        fail(errno);
    }
    FState->StopRead.Reset(stop[0]);
    FState->StopWrite.Reset(stop[1]);
    FLibraryName = Folder.NameOf(FName);
    TState* state = FState.get();
    FState->Reader = std::thread([state] { state->Run(); });
}

TCollectedFile::~TCollectedFile() {
    FState->Stop();
    // Where the library never opened it, the name is still there.
    ::unlinkat(static_cast<int>(FFolder.Handle()), FName.c_str(), 0);
}

void TCollectedFile::Opened() noexcept {
    ::unlinkat(static_cast<int>(FFolder.Handle()), FName.c_str(), 0);
}

std::string TCollectedFile::Take() {
    FState->Stop();
    if (FState->OutOfMemory) {
        throw std::bad_alloc();
    }
    if (FState->Error != 0) {
        throw ocr::ETesseractError(
            PrivateFolderMessage("Cannot read a temporary file in", FFolder, FState->Error));
    }
    return std::move(FState->Bytes);
}

}  // namespace vantor::platform
