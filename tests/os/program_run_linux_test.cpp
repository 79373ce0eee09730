// SPDX-License-Identifier: Apache-2.0
// Helper programs run to their end: the exit status and output, a deadline that kills the
// program and whatever it started, a program that cannot start, the search along PATH.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/program_run.h"
#include "tests/support/test_files.h"

namespace vantor::test {
namespace {

using platform::RunProgram;
using platform::TProgramOutcome;
using platform::TProgramRun;
using Clock = std::chrono::steady_clock;

TProgramOutcome Shell(const std::string& Script, Clock::duration Allowed = std::chrono::seconds(30),
                      std::size_t OutputLimit = 4096) {
    TProgramRun run;
    run.Program = "/bin/sh";
    run.Arguments = {"-c", Script};
    run.Deadline = Clock::now() + Allowed;
    run.OutputLimit = OutputLimit;
    int error = -1;
    const TProgramOutcome outcome = RunProgram(run, error);
    EXPECT_EQ(error, 0);
    return outcome;
}

TEST(ProgramRun, ReportsHowTheProgramEnded) {
    const struct {
        const char* Script;
        bool Signalled;
        int Code;
        std::string Output;
    } cases[] = {
        {"echo out; echo err >&2", false, 0, "out\nerr\n"},  // both streams, in order
        {"exit 3", false, 3, ""},
        {"kill -SEGV $$", true, 11, ""},
        {"read line; echo \"[$line]\"", false, 0, "[]\n"},  // standard input is empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        const TProgramOutcome outcome = Shell(c.Script);
        EXPECT_FALSE(outcome.TimedOut);
        EXPECT_EQ(outcome.Signalled, c.Signalled);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(outcome.Output, c.Output);
    }
    EXPECT_EQ(Shell("printf 0123456789", std::chrono::seconds(30), 4).Output, "6789");
}

TEST(ProgramRun, DeadlineEndsTheProgramAndWhatItStarted) {
    const TTempFolder folder("vantor-run");
    const std::string marker = folder.File("late");
    const auto start = Clock::now();
    // A child in the background keeps the output open; it would write the marker at the end.
    const TProgramOutcome outcome =
        Shell("(sleep 3; touch " + marker + ") & sleep 30", std::chrono::milliseconds(300));
    EXPECT_TRUE(outcome.TimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    const TProgramOutcome left = Shell("(sleep 30) & exit 0");
    EXPECT_FALSE(left.TimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500) - (Clock::now() - start));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the background child outlived the run";
}

TEST(ProgramRun, MemoryLimitBoundsTheProgram) {
    TProgramRun run;
    run.Program = "/bin/sh";
    // A shell variable that grows past the limit makes the shell fail to allocate.
    run.Arguments = {"-c", "x=0123456789; while :; do x=$x$x; done"};
    run.MemoryLimit = std::uint64_t{64} << 20;
    run.Deadline = Clock::now() + std::chrono::seconds(60);
    int error = -1;
    const TProgramOutcome outcome = RunProgram(run, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(outcome.TimedOut);
    EXPECT_TRUE(outcome.Signalled || outcome.Code != 0);
}

TEST(ProgramRun, ProgramsThatCannotStartAndTheSearch) {
    const TTempFolder folder("vantor-run");
    TProgramRun run;
    run.Program = folder.File("missing");
    int error = 0;
    RunProgram(run, error);
    EXPECT_EQ(error, ENOENT);
    run.Program = "/bin/sh";
    run.WorkingFolder = folder.File("missing");
    RunProgram(run, error);
    EXPECT_EQ(error, ENOENT);

    EXPECT_EQ(platform::FindProgram("sh", "relative:/bin"), "/bin/sh");
    EXPECT_EQ(platform::FindProgram("sh", folder.Path().string()), "");
}

}  // namespace
}  // namespace vantor::test
