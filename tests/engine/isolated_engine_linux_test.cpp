// SPDX-License-Identifier: Apache-2.0
// The isolated engine's worker as Linux sees it: what it inherits, that it never outlives its
// engine or its starter, and that a worker gone behind the engine's back costs this process
// nothing (no SIGPIPE).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_on_fakes.h"
#include "expect_throw.h"
#include "fake_paths.h"
#include "test_files.h"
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

TEST_F(IsolatedLinux, AWorkerKilledFromOutsideIsReportedAndNeverRaisesSigpipe) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
    const auto engine = StartedEngine();
    const pid_t worker = TheWorker();
    ::kill(worker, SIGKILL);
    // Large enough that writing it needs the worker to read.
    const std::vector<std::uint8_t> pixels = Pattern(4000 * 3000);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { engine->LoadPixels(pixels, 4000, 3000, 1, 4000); },
        "The OCR worker ended unexpectedly (signal SIGKILL (Killed))");
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // The next call has a new worker, initialised as the last one was.
    engine->LoadPixels(pixels, 4000, 3000, 1, 4000);
    EXPECT_EQ(engine->ImageWidth(), 4000);
    EXPECT_NE(TheWorker(), worker);
}

}  // namespace
}  // namespace vantor::test
