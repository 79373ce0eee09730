// SPDX-License-Identifier: Apache-2.0
// The test kit's own tests: each helper catches the faults it exists to catch.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_paths.h"
#include "tests/support/expect_throw.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/floating_point_state.h"
#include "tests/support/loaded_library.h"
#include "tests/support/test_files.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs the exception matchers, temporary folders, file functions, scripted token, floating-point
// guard and library queries against outcomes known beforehand. The matchers come first and are
// read as plain values, so a mismatch can be expected without failing the test; some later tests
// then rely on them to check what their own lambdas throw. Helpers that undo something, such as a
// folder, the working directory or loaded fakes, live in an inner block, and the check after it
// sees what their destructors left.
TEST(TestSupport, ThrowsMessageChecksClassAndWholeMessage) {
    struct TCase {
        const char* Name;
        std::function<void()> Call;
        bool Exact;
        bool ExactOrDerived;
    };
    // Expected results for std::runtime_error with "boom". range_error derives from it, so only
    // the looser match takes that row; std::exception is its base and fails both. "boom!" and
    // "boo" would slip through a comparison by prefix.
    const TCase cases[] = {
        {"the class itself", [] { throw std::runtime_error("boom"); }, true, true},
        {"a derived class", [] { throw std::range_error("boom"); }, false, true},
        {"a base class", [] { throw std::exception(); }, false, false},
        {"another message", [] { throw std::runtime_error("boom!"); }, false, false},
        {"a message prefix", [] { throw std::runtime_error("boo"); }, false, false},
        {"no exception", [] {}, false, false},
        {"not a std::exception", [] { throw 42; }, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Comparing the result with the table lets a row pass when the matcher rightly says no.
        EXPECT_EQ(static_cast<bool>(ThrowsMessage<std::runtime_error>(c.Call, "boom")), c.Exact);
        EXPECT_EQ(static_cast<bool>(ThrowsMessage(c.Call, typeid(std::runtime_error), "boom")),
                  c.Exact);
        EXPECT_EQ(static_cast<bool>(ThrowsMessage<std::runtime_error>(c.Call, "boom",
                                                                      TClassMatch::ExactOrDerived)),
                  c.ExactOrDerived);
    }
    // The library's exceptions are compared by their whole message, past a zero byte.
    const auto zeroInside = [] { throw ocr::EArgumentException("bad\0name"s); };
    // The s suffix keeps all eight characters; without it the literal would convert to a string
    // ending at the zero byte, just "bad".
    EXPECT_TRUE(ThrowsMessage<ocr::EArgumentException>(zeroInside, "bad\0name"s));
    EXPECT_FALSE(ThrowsMessage<ocr::EArgumentException>(zeroInside, "bad"));

    // These forms are called as statements with no result to compare, so only matching calls are
    // tried.
    ExpectThrowMessage<std::runtime_error>([] { throw std::runtime_error("boom"); }, "boom");
    ExpectThrowMessage([] { throw std::runtime_error("boom"); }, typeid(std::runtime_error),
                       "boom");
    ExpectThrowDerivedMessage<std::runtime_error>([] { throw std::range_error("boom"); }, "boom");
}

TEST(TestSupport, ThrownMessageAndDescribeNameTheExactClass) {
    EXPECT_EQ(ThrownMessage<ocr::ETesseractError>([] { throw ocr::ETesseractError("late"); }),
              "late");
    EXPECT_EQ(Catch([] { throw ocr::ETesseractTimeout("late"); }).Describe(),
              "vantor::ocr::ETesseractTimeout: late");
    // Failure builds from a class and a message the text that Describe gives for a caught
    // exception, so expected and actual outcomes compare as strings.
    EXPECT_EQ(Failure(typeid(ocr::ETesseractTimeout), "late"),
              "vantor::ocr::ETesseractTimeout: late");
    EXPECT_EQ(Catch([] {}).Describe(), "nothing was thrown");
    EXPECT_EQ(Catch([] { throw 42; }).Describe(), "an exception not derived from std::exception");
}

TEST(TestSupport, TempFolderIsNewEmptyAndGoesWithItsContent) {
    // Outlives both folders, so the path can still be looked up once their destructors have run.
    fs::path kept;
    {
        const TTempFolder first;
        const TTempFolder second;
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_TRUE(fs::is_directory(first.Path()));
        EXPECT_TRUE(fs::is_empty(first.Path()));
        EXPECT_EQ(fs::canonical(first.Path()), first.Path()) << "no links in the path";
        // Folder creates "a" and "a/b" while operator/ only joins, yet both must spell the same
        // path.
        EXPECT_EQ(first.Folder("a/b"), first / "a/b");
        EXPECT_TRUE(fs::is_directory(first / "a/b"));
        // With a file two levels down, the folder goes only if the removal is recursive.
        WriteFile(first / "a/b/file", "x");
        kept = first.Path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TestSupport, FilesAreReadAndWrittenByteForByte) {
    const TTempFolder temp;
    std::string bytes;
    // Text mode on Windows would write LF as CR LF, so the full range of byte values shows that
    // both functions work in binary.
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);  // zero, CR and LF among them
    }
    WriteFile(temp / "f", "a much longer previous content\r\n");
    WriteFile(temp / "f", bytes);
    EXPECT_EQ(ReadFile(temp / "f"), bytes);
    EXPECT_EQ(FolderEntries(temp.Path()), std::set<std::string>{"f"});
    EXPECT_THROW(ReadFile(temp / "missing"), std::runtime_error);
    EXPECT_THROW(WriteFile(temp / "missing/f", "x"), std::runtime_error);

    const fs::path before = fs::current_path();
    {
        // The old working directory is back before temp is removed; Windows refuses to delete a
        // process's current directory.
        const TCurrentDirectory inTemp(temp.Path());
        EXPECT_EQ(ReadFile("f"), bytes);
    }
    EXPECT_EQ(fs::current_path(), before);
}

TEST(TestSupport, TestTokenAnswersAsScripted) {
    struct TCase {
        const char* Name;
        int NoAnswers;
        TTestToken::TYes Yes;
        bool Requested;
        std::vector<const char*> Answers;  // "no", "yes", "throws", "foreign"
        int FirstYes;
    };
    // In the second row NoAnswers is 2: queries 1 and 2 answer no, and query 3 is the first past
    // the limit, so FirstYes is 3. A request from outside overrides the count, so there query 1
    // already says yes despite INT_MAX.
    const TCase cases[] = {
        {"never by itself", INT_MAX, TTestToken::TYes::Cancel, false, {"no", "no", "no"}, 0},
        {"yes from the third query", 2, TTestToken::TYes::Cancel, false, {"no", "no", "yes"}, 3},
        {"requested from outside", INT_MAX, TTestToken::TYes::Cancel, true, {"yes", "yes"}, 1},
        {"throws once it says yes", 1, TTestToken::TYes::Throw, false, {"no", "throws"}, 2},
        {"throws what no std::exception handler takes",
         0,
         TTestToken::TYes::ThrowForeign,
         false,
         {"foreign"},
         1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int hooked = 0;
        TTestToken token(c.NoAnswers, c.Yes, [&] { ++hooked; });
        if (c.Requested) {
            token.Request();
        }
        for (const char* answer : c.Answers) {
            // As a std::string, so that == compares the text and not two addresses.
            const std::string expected = answer;
            if (expected == "throws") {
                ExpectThrowMessage<std::runtime_error>([&] { token.IsCancellationRequested(); },
                                                       "token failed");
            } else if (expected == "foreign") {
                EXPECT_EQ(Catch([&] { token.IsCancellationRequested(); }).Describe(),
                          "an exception not derived from std::exception");
            } else {
                EXPECT_EQ(token.IsCancellationRequested(), expected == "yes");
            }
        }
        // A query is counted before its answer is decided, so one that ends in an exception counts
        // too: "no", "throws" gives 2.
        EXPECT_EQ(token.Asked(), static_cast<int>(c.Answers.size()));
        EXPECT_EQ(hooked, token.Asked());
        EXPECT_EQ(token.FirstYes(), c.FirstYes);
    }
}

TEST(TestSupport, CallerStateIsSetForTheCallAndGivenBack) {
    if (!fp::kExamined) {
        GTEST_SKIP() << "no floating-point control register is examined on this processor";
    }
    const std::uint32_t own = fp::ControlState();
    const std::uint32_t caller = fp::kHostState | fp::kRoundUp;
    std::uint32_t inside = 0;
    // What the call leaves behind is reported, and the test's own state comes back, also
    // when the call throws.
    EXPECT_EQ(fp::RunAsCaller(caller, [&] { inside = fp::ControlState(); }), caller);
    EXPECT_EQ(inside, caller);
    EXPECT_EQ(fp::ControlState(), own);
    std::uint32_t seen = 0;
    ExpectThrowMessage<std::runtime_error>(
        [&] {
            // A throwing call has no return value, so the guard reports the state it finds on
            // unwinding through seen.
            const fp::TCallerState state(caller, seen);
            // Changes the state once more, so that seen can only match if it is read at the end of
            // the scope and not at its start.
            fp::SetControlState(caller | fp::kFlushToZero);
            throw std::runtime_error("left");
        },
        "left");
    EXPECT_EQ(seen, caller | fp::kFlushToZero);
    EXPECT_EQ(fp::ControlState(), own);
}

TEST(TestSupport, LoadedLibrariesAreSeenWithoutLoadingThem) {
    // Ends the test here if the library is already in the process, since the later checks would
    // then prove nothing about the fakes.
    ASSERT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath));
    {
        const TFakeLibraries fakes;
        EXPECT_TRUE(IsLibraryLoaded(kFakeLeptonicaPath));
        EXPECT_TRUE(IsSameFile(FileOfAddress(&fakes.Leptonica()), kFakeLeptonicaPath));
    }
    EXPECT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath)) << "asking kept the library loaded";
    // An address that belongs to no library gives an empty text, not an error.
    EXPECT_EQ(FileOfAddress(nullptr), "");
}

}  // namespace
}  // namespace vantor::test
