// SPDX-License-Identifier: Apache-2.0
// The isolated engine's worker as Linux sees it: what it inherits, that it never outlives its
// engine or its starter, that a worker gone behind the engine's back costs this process
// nothing (no SIGPIPE), and hosts that fork, reap children of their own or wrap the worker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_paths.h"
#include "tests/support/engine_on_fakes.h"
#include "tests/support/expect_throw.h"
#include "tests/support/image_headers.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// The process ids of this process's children.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t pid = 0; list >> pid;) {
            children.push_back(pid);
        }
    }
    return children;
}

// Whether `Pid` names a process that has not ended (a zombie has ended).
bool Running(pid_t Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(status, line)) {
        return false;
    }
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// The running processes but this one whose environment holds `Entry` ("NAME=value").
std::vector<pid_t> ProcessesWith(const std::string& Entry) {
    std::vector<pid_t> found;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == ::getpid()) {
            continue;
        }
        std::ifstream environment(process.path() / "environ", std::ios::binary);
        for (std::string entry; std::getline(environment, entry, '\0');) {
            if (entry == Entry && Running(std::stoi(name))) {
                found.push_back(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

// Waits until every thread of `Pid` has ended, as a pidfd tells it (a process shows as a
// zombie while its other threads are still ending).
void WaitUntilAllThreadsEnded(pid_t Pid) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    if (process < 0) {
        return;  // gone already
    }
    pollfd ended{process, POLLIN, 0};
    ::poll(&ended, 1, -1);
    ::close(process);
}

void WaitUntilEnded(pid_t Pid) {
    while (Running(Pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class IsolatedLinux : public ::testing::Test {
  protected:
    std::unique_ptr<ocr::TIsolatedEngine> StartedEngine() const {
        ocr::TIsolationSettings settings;
        settings.WorkerPath = VANTOR_WORKER_PATH;
        auto engine = std::make_unique<ocr::TIsolatedEngine>(kFakeTesseractPath, kFakeLeptonicaPath,
                                                             settings);
        engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        return engine;
    }

    static pid_t TheWorker() {
        const std::vector<pid_t> children = Children();
        EXPECT_EQ(children.size(), 1U);
        return children.empty() ? -1 : children.front();
    }

    TTempFolder Temp{"vantor-isolated-linux"};
    const fs::path Tessdata = Temp.Folder("tessdata");
};

TEST_F(IsolatedLinux, TheWorkerInheritsOnlyItsChannelAndKeepsToItsOwnGroup) {
    // A descriptor the host left inheritable.
    const fs::path mine = Temp / "host-file";
    const int inheritable = ::open(mine.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(inheritable, 0);
    {
        const auto engine = StartedEngine();
        const pid_t worker = TheWorker();
        ASSERT_GT(worker, 0);
        const fs::path descriptors = "/proc/" + std::to_string(worker) + "/fd";
        for (const fs::directory_entry& entry : fs::directory_iterator(descriptors)) {
            std::error_code failure;
            const fs::path target = fs::read_symlink(entry.path(), failure);
            EXPECT_NE(target, mine) << "descriptor " << entry.path().filename();
        }
        EXPECT_EQ(::getpgid(worker), worker);
    }
    ::close(inheritable);
}

TEST_F(IsolatedLinux, TheWorkerEndsWithItsEngineAndIsReaped) {
    {
        const auto engine = StartedEngine();
        EXPECT_EQ(Children().size(), 1U);
    }
    EXPECT_TRUE(Children().empty());
}

TEST_F(IsolatedLinux, TheWorkerDiesWithTheProcessThatStartedIt) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The host: starts a worker, tells its process id, and waits to be killed.
        ::close(report[0]);
        try {
            const auto engine = StartedEngine();
            const pid_t worker = Children().front();
            if (::write(report[1], &worker, sizeof worker) != sizeof worker) {
                ::_exit(1);
            }
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(report[1]);
    pid_t worker = 0;
    const bool told = ::read(report[0], &worker, sizeof worker) == sizeof worker;
    ::close(report[0]);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    ASSERT_TRUE(told);
    // Bounded by the suite's timeout: a worker that outlived its host would hang here.
    WaitUntilEnded(worker);
}

// A worker that died between calls is replaced by the next call that needs one, which
// then succeeds: settings, variables included, are repeated, and nothing raises SIGPIPE.
TEST_F(IsolatedLinux, AWorkerKilledBetweenCallsIsReplacedByTheNextCall) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
    const auto engine = StartedEngine();
    // Large enough that writing it needs the worker to read.
    const std::vector<std::uint8_t> pixels = Pattern(4000 * 3000);
    const std::function<void()> calls[] = {
        [&] { engine->SetVariable("debug_file", "x"); },
        [&] { engine->LoadPixels(pixels, 4000, 3000, 1, 4000); },
    };
    for (const std::function<void()>& call : calls) {
        const pid_t worker = TheWorker();
        ASSERT_GT(worker, 0);  // never a pid that names a group or every process
        ::kill(worker, SIGKILL);
        WaitUntilAllThreadsEnded(worker);
        call();
        EXPECT_NE(TheWorker(), worker);
    }
    EXPECT_EQ(engine->ImageWidth(), 4000);
    EXPECT_TRUE(engine->Initialized());
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The inodes of the shared copies of kept bytes that this process holds open, and that
// process `Pid` maps.
constexpr char kSharedCopy[] = "/memfd:vantor-ocr-shared-bytes";
std::vector<ino_t> HeldCopies() {
    std::vector<ino_t> held;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code failure;
        struct stat status {};
        if (fs::read_symlink(entry.path(), failure).string().starts_with(kSharedCopy) &&
            ::stat(entry.path().c_str(), &status) == 0) {
            held.push_back(status.st_ino);
        }
    }
    return held;
}
std::vector<ino_t> MappedCopies(pid_t Pid) {
    std::vector<ino_t> mapped;
    std::ifstream maps("/proc/" + std::to_string(Pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(kSharedCopy) != std::string::npos) {
            std::istringstream fields(line);
            std::string range, mode, offset, device;
            ino_t inode = 0;
            fields >> range >> mode >> offset >> device >> inode;
            EXPECT_EQ(mode.substr(0, 2), "r-") << line;  // read-only
            mapped.push_back(inode);
        }
    }
    return mapped;
}

// The workers of one process map one copy of kept bytes instead of receiving them: two
// engines' workers, and the worker that replaced one of them, map the copy this process
// holds once; it goes when no engine keeps the bytes any more.
TEST_F(IsolatedLinux, WorkersMapOneSharedCopyOfKeptBytes) {
    const auto first = StartedEngine();
    const pid_t firstWorker = TheWorker();
    const auto second = StartedEngine();
    const ocr::TKeptBytes kept = std::make_shared<const std::vector<std::uint8_t>>(
        TiffHeaders({{640, 480}, {1024, 800}, {320, 200}}));
    first->LoadEncodedImage(kept, 0, 0);
    second->LoadEncodedImage(kept, 0, 1);
    const std::vector<ino_t> held = HeldCopies();
    ASSERT_EQ(held.size(), 1U);
    std::vector<pid_t> workers = Children();
    ASSERT_EQ(workers.size(), 2U);
    for (const pid_t worker : workers) {
        EXPECT_EQ(MappedCopies(worker), held) << "worker " << worker;
    }
    EXPECT_EQ(second->ImageWidth(), 101);

    ::kill(firstWorker, SIGKILL);
    WaitUntilAllThreadsEnded(firstWorker);
    first->LoadEncodedImage(kept, 0, 2);
    EXPECT_EQ(first->ImageWidth(), 102);
    EXPECT_EQ(HeldCopies(), held);
    workers = Children();
    ASSERT_EQ(workers.size(), 2U);
    for (const pid_t worker : workers) {
        EXPECT_NE(worker, firstWorker);
        EXPECT_EQ(MappedCopies(worker), held) << "worker " << worker;
    }

    first->ClearImage();
    EXPECT_EQ(HeldCopies(), held);
    second->ClearImage();
    EXPECT_TRUE(HeldCopies().empty());
    for (const pid_t worker : workers) {
        EXPECT_TRUE(MappedCopies(worker).empty()) << "worker " << worker;
    }
}

// A page of one word, for the worker's fake.
const std::string kOneWord = "page_text Wort\\n\nword 2 3 20 12 91 10 BPL Wort\n";

// An executable shell script in `Folder`.
fs::path Script(const fs::path& Folder, const std::string& Name, const std::string& Body) {
    const fs::path path = Folder / Name;
    std::ofstream(path) << "#!/bin/sh\n" << Body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The child of a fork neither uses its copy of the engine nor, destroying it, ends the
// parent's worker; the parent's next call gets its own answer from the same worker.
TEST_F(IsolatedLinux, AForkedChildLeavesTheParentsWorkerAlone) {
    const TIsolatedFakes fakes(Temp.Folder("fakes"), kOneWord);
    std::unique_ptr<ocr::TIsolatedEngine> engine = fakes.MakeEngine();
    engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    engine->LoadPixels(pixels, 40, 30, 1, 40);
    const pid_t worker = TheWorker();

    const pid_t child = ::fork();
    if (child == 0) {
        int code = 1;
        try {
            engine->RecognizeRegion(ocr::TRect{0, 0, 20, 30}, ocr::TOcrOptions{});
        } catch (const ocr::ETesseractError& error) {
            code = std::string(error.what()).find("created in another process") != std::string::npos
                       ? 0
                       : 2;
        } catch (...) {
            code = 3;
        }
        engine.reset();
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    EXPECT_EQ(TheWorker(), worker);
    const ocr::TOcrResult result = engine->RecognizeRegion(ocr::TRect{0, 0, 40, 30}, {});
    EXPECT_EQ(result.Bounds, (ocr::TRect{0, 0, 40, 30}));
    ASSERT_EQ(result.Words.size(), 1U);
    EXPECT_EQ(result.Words[0].Text, "Wort");
}

// Where another part of the program collects the worker's exit status, the engine says so
// and never makes one up.
TEST_F(IsolatedLinux, AWorkerEndCollectedElsewhereIsNotMadeUp) {
    struct TRow {
        const char* Name;
        void (*Handler)(int);
    };
    const TRow rows[] = {
        {"SIGCHLD ignored", SIG_IGN},
        {"a handler that reaps every child",
         [](int) {
             const int saved = errno;
             while (::waitpid(-1, nullptr, WNOHANG) > 0) {
             }
             errno = saved;
         }},
    };
    const TIsolatedFakes fakes(Temp.Folder("fakes"), kOneWord + "fault_signal 11\n");
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        struct sigaction host {};
        host.sa_handler = row.Handler;
        host.sa_flags = SA_RESTART;
        struct sigaction before {};
        ASSERT_EQ(::sigaction(SIGCHLD, &host, &before), 0);
        std::string message;
        {
            const auto engine = fakes.MakeEngine();
            engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
            const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
            engine->LoadPixels(pixels, 40, 30, 1, 40);
            message = ThrownMessage<ocr::ETesseractError>([&] {
                          engine->Recognize({});
                      }).value_or("nothing raised");
        }
        ::sigaction(SIGCHLD, &before, nullptr);
        const std::string collected =
            "The OCR worker ended unexpectedly (its exit status was collected elsewhere in this "
            "program)";
        const std::string observed =
            "The OCR worker ended unexpectedly (signal SIGSEGV (Segmentation fault))";
        EXPECT_TRUE(message.starts_with(collected) || message.starts_with(observed)) << message;
        if (row.Handler == SIG_IGN) {
            EXPECT_TRUE(message.starts_with(collected)) << message;
        }
    }
}

// A worker behind a wrapper that does not exec it: a deadline still ends the call, since the
// whole process group goes, and nothing the wrapper started keeps the channel open.
TEST_F(IsolatedLinux, ADeadlineEndsAWorkerBehindAWrapper) {
    const TIsolatedFakes fakes(Temp.Folder("fakes"), kOneWord + "hang_ms 600000\n");
    ocr::TIsolationSettings settings;
    settings.WorkerPath =
        Script(Temp.Path(), "wrapper", std::string("\"") + VANTOR_WORKER_PATH + "\"\n").string();
    ocr::TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    engine.LoadPixels(pixels, 40, 30, 1, 40);
    ocr::TOcrOptions options;
    options.TimeoutMS = 300;
    // Bounded by the suite's timeout: a wrapper's child left holding the channel would hang.
    ExpectThrowMessage<ocr::ETesseractTimeout>([&] { engine.Recognize(options); },
                                               "OCR deadline exceeded");
    // The worker the wrapper started went with it (it takes a moment to be gone).
    const std::string marker = "FAKE_TESSERACT_SCRIPT=" + fakes.ScriptFile.string();
    for (int i = 0; i < 200 && !ProcessesWith(marker).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ProcessesWith(marker), std::vector<pid_t>{});
}

// A program that ends before it greets is refused with the last line it printed.
TEST_F(IsolatedLinux, AProgramThatEndsBeforeItGreetsIsRefusedWithItsLastLine) {
    ocr::TIsolationSettings settings;
    settings.WorkerPath = Script(Temp.Path(), "broken",
                                 "echo 'loading...' >&2\necho 'libfoo.so: not found' >&2\nexit 3\n")
                              .string();
    ocr::TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    ExpectThrowMessage<ocr::ETesseractLibraryError>(
        [&] { engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
        "The OCR worker " + settings.WorkerPath +
            " ended before it answered (exit code 3): libfoo.so: not found");
}

// A stopped worker reads nothing: sending to it ends at the call's deadline, or at the
// response bound of a call without one, and the next call has a new worker.
TEST_F(IsolatedLinux, AStoppedWorkerHoldsNoCallPastItsBound) {
    const TIsolatedFakes fakes(Temp.Folder("fakes"), kOneWord);
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    settings.ResponseTimeoutMS = 500;
    ocr::TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    // Larger than what the channel buffers.
    const std::vector<std::uint8_t> pixels = Pattern(4000 * 3000);
    const fs::path file = Temp / "large.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()),
               static_cast<std::streamsize>(pixels.size()));
    ocr::TOcrOptions options;
    options.TimeoutMS = 500;

    // Stops this engine's one worker, which a call has just started.
    const auto stopTheWorker = [] {
        const pid_t worker = TheWorker();
        ASSERT_GT(worker, 0);  // never a pid that names a group or every process
        ::kill(worker, SIGSTOP);
    };
    stopTheWorker();
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] { engine.LoadPixels(pixels, 4000, 3000, 1, 4000); },
        "The OCR worker did not answer within 500 ms");
    engine.SetVariable("debug_file", "x");  // a new worker
    stopTheWorker();
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] { engine.RecognizeFile(file.string(), options); }, "OCR deadline exceeded");
    engine.LoadPixels(pixels, 4000, 3000, 1, 4000);
    EXPECT_EQ(engine.ImageWidth(), 4000);
}

}  // namespace
}  // namespace vantor::test
