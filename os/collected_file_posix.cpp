// SPDX-License-Identifier: Apache-2.0
// The collected file on POSIX: a FIFO in the private folder, opened by this process for
// reading and writing (so that it never sees an end while the library has not opened it
// yet, nor blocks the library's open), drained by a thread until it is told that the
// library has closed it; then what is still in the FIFO is read without waiting.
//
// The bytes are read into pieces of pages of their own, never moved while they grow; Take
// copies them into one string, giving each piece back to the system as soon as it is copied:
// at no moment does the process hold more than the bytes once and one piece.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/collected_file.h"
#include "os/descriptor_posix.h"
#include "os/retry_posix.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kDrain = 64 * 1024;

// A piece of the collected bytes, mapped on its own so that unmapping it returns its memory
// at once (memory freed to the allocator may stay with the process).
class TPiece final {
  public:
    TPiece() noexcept = default;
    TPiece(TPiece&& Other) noexcept
        : FBytes(std::exchange(Other.FBytes, nullptr)), FUsed(std::exchange(Other.FUsed, 0)) {}
    TPiece& operator=(TPiece&&) = delete;
    ~TPiece() { Release(); }

    // Maps the piece's pages; false where the system has none.
    bool Map() noexcept {
        void* bytes =
            ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FBytes = bytes == MAP_FAILED ? nullptr : static_cast<char*>(bytes);
        return FBytes != nullptr;
    }
    void Release() noexcept {
        if (FBytes != nullptr) {
            ::munmap(FBytes, kPiece);
            FBytes = nullptr;
        }
    }
    char* Room() const noexcept { return FBytes + FUsed; }
    std::size_t RoomLeft() const noexcept { return kPiece - FUsed; }
    void Used(std::size_t Size) noexcept { FUsed += Size; }
    const char* Bytes() const noexcept { return FBytes; }
    std::size_t Size() const noexcept { return FUsed; }

  private:
    char* FBytes = nullptr;
    std::size_t FUsed = 0;
};
}  // namespace

struct TCollectedFile::TState {
    TDescriptor Fifo;
    TDescriptor StopRead;
    TDescriptor StopWrite;
    std::vector<TPiece> Pieces;
    int Error = 0;
    bool OutOfMemory = false;
    std::thread Reader;

    // Where the next bytes go: the last piece, or a new one; null once memory ran out.
    TPiece* Room() noexcept {
        if (OutOfMemory) {
            return nullptr;
        }
        if (!Pieces.empty() && Pieces.back().RoomLeft() > 0) {
            return &Pieces.back();
        }
        try {
            TPiece piece;
            if (piece.Map()) {
                Pieces.push_back(std::move(piece));
                return &Pieces.back();
            }
        } catch (const std::bad_alloc&) {
        }
        // Drained on all the same: a writer must never wait on a full FIFO.
        OutOfMemory = true;
        std::vector<TPiece>().swap(Pieces);
        return nullptr;
    }

    // Reads what is there now; false at an error or once nothing is left to read.
    bool ReadSome(char* Drain) noexcept {
        TPiece* piece = Room();
        char* to = piece != nullptr ? piece->Room() : Drain;
        const std::size_t room = piece != nullptr ? piece->RoomLeft() : kDrain;
        const ssize_t read = RetryOnInterrupt([&] { return ::read(Fifo.Get(), to, room); });
        if (read <= 0) {
            if (read < 0 && errno != EAGAIN) {
                Error = errno;
            }
            return false;
        }
        if (piece != nullptr) {
            piece->Used(static_cast<std::size_t>(read));
        }
        return true;
    }

    void Run() noexcept {
        char drain[kDrain];
        for (;;) {
            pollfd waits[2] = {{Fifo.Get(), POLLIN, 0}, {StopRead.Get(), POLLIN, 0}};
            if (RetryOnInterrupt([&] { return ::poll(waits, 2, -1); }) < 0) {
                Error = errno;
                return;
            }
            if ((waits[0].revents & POLLIN) != 0 && !ReadSome(drain) && Error != 0) {
                return;
            }
            if (waits[1].revents != 0) {
                // The library closed its end: everything it wrote is in the FIFO now.
                while (ReadSome(drain)) {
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
    std::size_t size = 0;
    for (const TPiece& piece : FState->Pieces) {
        size += piece.Size();
    }
    std::string bytes;
    bytes.reserve(size);
    for (TPiece& piece : FState->Pieces) {
        bytes.append(piece.Bytes(), piece.Size());
        piece.Release();
    }
    FState->Pieces.clear();
    return bytes;
}

}  // namespace vantor::platform
