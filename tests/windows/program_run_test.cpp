// SPDX-License-Identifier: Apache-2.0
// Helper programs run to their end on Windows, with program_run_child.exe (beside this test)
// as the program: the exit code and output, the arguments as the program reads them back, a
// deadline that ends the program and whatever it started, the job's memory limit, a program
// that cannot start, and the search along PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/program_path.h"
#include "os/program_run.h"
#include "tests/support/test_files.h"
#include "tests/support/test_platform.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using platform::RunProgram;
using platform::TProgramOutcome;
using platform::TProgramRun;
using Clock = std::chrono::steady_clock;

std::string ChildProgram() {
    return (fs::path(platform::ProgramPath()).parent_path() / "program_run_child.exe").string();
}

TProgramOutcome Child(const std::vector<std::string>& Arguments,
                      Clock::duration Allowed = std::chrono::seconds(60),
                      std::size_t OutputLimit = 4096) {
    TProgramRun run;
    run.Program = ChildProgram();
    run.Arguments = Arguments;
    run.Deadline = Clock::now() + Allowed;
    run.OutputLimit = OutputLimit;
    int error = -1;
    const TProgramOutcome outcome = RunProgram(run, error);
    EXPECT_EQ(error, 0);
    return outcome;
}

TEST(WindowsProgramRun, ReportsHowTheProgramEndedAndWhatItRead) {
    const struct {
        std::vector<std::string> Arguments;
        int Code;
        std::string Output;
    } cases[] = {
        {{"print"}, 0, "out\nerr\n"},  // both streams, in order
        {{"exit", "3"}, 3, ""},
        {{"stdin"}, 0, "[]\n"},  // standard input is empty
        // Each argument arrives as it was given: spaces, an empty one, quotes, backslashes
        // before a quote and at the end, a path.
        {{"arguments", "a b", "", "say \"hi\"", "back\\slash\\", "end\\\\\" x", "C:\\x y\\in.pdf"},
         0,
         "[a b]\n[]\n[say \"hi\"]\n[back\\slash\\]\n[end\\\\\" x]\n[C:\\x y\\in.pdf]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.front());
        const TProgramOutcome outcome = Child(c.Arguments);
        EXPECT_FALSE(outcome.TimedOut);
        EXPECT_FALSE(outcome.Signalled);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(outcome.Output, c.Output);
    }
    EXPECT_EQ(Child({"print"}, std::chrono::seconds(60), 4).Output, "err\n");
}

TEST(WindowsProgramRun, DeadlineEndsTheProgramAndWhatItStarted) {
    const TTempFolder folder("vantor-run");
    const auto start = Clock::now();
    // The program's own child would create its file 3 s after its start; what the program
    // printed before the deadline shows that its child was running.
    const TProgramOutcome outcome =
        Child({"tree", folder.File("tree")}, std::chrono::milliseconds(2500));
    EXPECT_TRUE(outcome.TimedOut);
    EXPECT_EQ(outcome.Output, "started\n");
    // A program that ends leaves nothing running behind it, and its run does not wait for
    // what holds its output open.
    const TProgramOutcome left = Child({"leave", folder.File("leave")});
    EXPECT_FALSE(left.TimedOut);
    EXPECT_EQ(left.Code, 0);
    EXPECT_EQ(left.Output, "started\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the 30 s sleep was awaited";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(folder / "tree")) << "the started program outlived the deadline";
    EXPECT_FALSE(fs::exists(folder / "leave")) << "the started program outlived its starter";
}

TEST(WindowsProgramRun, MemoryLimitBoundsTheProgram) {
    if (UnderWine()) {
        GTEST_SKIP() << "Wine does not hold a job object's memory limit";
    }
    TProgramRun run;
    run.Program = ChildProgram();
    run.Arguments = {"allocate"};
    run.MemoryLimit = std::uint64_t{64} << 20;
    run.Deadline = Clock::now() + std::chrono::seconds(60);
    int error = -1;
    const TProgramOutcome outcome = RunProgram(run, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(outcome.TimedOut);
    EXPECT_EQ(outcome.Code, 7);
}

TEST(WindowsProgramRun, ProgramsThatCannotStartAndTheSearch) {
    const TTempFolder folder("vantor-run");
    TProgramRun run;
    run.Program = folder.File("missing.exe");
    int error = 0;
    RunProgram(run, error);
    EXPECT_NE(error, 0);
    run.Program = ChildProgram();
    run.WorkingFolder = folder.File("missing");
    error = 0;
    RunProgram(run, error);
    EXPECT_NE(error, 0);

    const fs::path here = fs::path(ChildProgram()).parent_path();
    // ".exe" is added; a relative folder is skipped and a quoted one taken without its quotes.
    EXPECT_EQ(
        fs::path(platform::FindProgram("program_run_child", "relative;\"" + here.string() + "\"")),
        fs::path(ChildProgram()));
    EXPECT_EQ(platform::FindProgram("program_run_child", folder.Path().string()), "");
}

}  // namespace
}  // namespace vantor::test
