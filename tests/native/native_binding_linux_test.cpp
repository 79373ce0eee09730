// SPDX-License-Identifier: Apache-2.0
// The native binding: how a library is found and loaded, what a failure reports, and the
// entry-point tables that exist only complete and for Tesseract 5. Each test checks with the
// loader itself (RTLD_NOLOAD) whether a library stayed loaded, so none of them keeps a fake
// open through the test harness.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_paths.h"
#include "native/native_module.h"
#include "native/native_tables.h"
#include "tests/support/expect_throw.h"
#include "tests/support/lifecycle_support.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using native::TLeptonicaAPI;
using native::TNativeModule;
using native::TTesseractAPI;
using ocr::EInOutArgumentException;
using ocr::ETesseractLibraryError;

std::string FileName(const char* Path) {
    return std::filesystem::path(Path).filename().string();
}

// None of these tests may start while a fake they reason about is loaded by someone else.
::testing::AssertionResult NoneLoaded(const std::vector<std::string>& Paths) {
    for (const std::string& path : Paths) {
        if (IsLibraryLoaded(path)) {
            return ::testing::AssertionFailure() << path << " is loaded before the test begins";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(TNativeModule, AnExplicitNameIsTheOnlyAttempt) {
    ASSERT_TRUE(NoneLoaded({kFakeTesseractPath}));
    const std::string name = "/nonexistent-vantor-folder/libvantor-missing.so";
    const std::optional<std::string> message = ThrownMessage<ETesseractLibraryError>(
        [&] { TNativeModule module(name, {kFakeTesseractPath}); });
    ASSERT_TRUE(message);
    EXPECT_TRUE(IsLoadFailure(*message, {name}));
    EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath))
        << "a candidate was tried after the explicit name";
}

TEST(TNativeModule, WithoutAnExplicitNameEveryCandidateFailsInOrder) {
    // A rooted, a bare and a relative name: each has its own line, in candidate order.
    const std::vector<std::string> candidates = {
        "/nonexistent-vantor-folder/libvantor-a.so",
        "libvantor-missing-b.so",
        "nonexistent-vantor-folder/libvantor-c.so",
    };
    const std::optional<std::string> message =
        ThrownMessage<ETesseractLibraryError>([&] { TNativeModule module("", candidates); });
    ASSERT_TRUE(message);
    EXPECT_TRUE(IsLoadFailure(*message, candidates));

    // Nothing to try: the sentence alone.
    ExpectThrowMessage<ETesseractLibraryError>([] { TNativeModule module("", {}); },
                                               std::string(kLoadFailurePrefix));
}

TEST(TNativeModule, TheSearchStopsAtTheFirstCandidateThatLoads) {
    ASSERT_TRUE(NoneLoaded({kFakeTesseractMissingExportPath, kFakeTesseractPath}));
    {
        // The first candidate loads, although it lacks an entry point the second one has.
        const TNativeModule module("", {kFakeTesseractMissingExportPath, kFakeTesseractPath});
        EXPECT_EQ(module.Name(), kFakeTesseractMissingExportPath);
        ExpectThrowMessage<ETesseractLibraryError>(
            [&] { module.Symbol(kFakeTesseractMissingExportMissingSymbol); },
            std::string("Missing C API export ") + kFakeTesseractMissingExportMissingSymbol +
                " in " + kFakeTesseractMissingExportPath);
        EXPECT_TRUE(IsLibraryLoaded(kFakeTesseractMissingExportPath));
        EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath)) << "the second candidate was loaded too";
    }
    EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractMissingExportPath));
}

TEST(TNativeModule, NameIsTheNameAsGivenNotTheResolvedFile) {
    // Dot segments make the given name differ from the file the loader resolves.
    const std::string roundabout = std::string(kFakeLibraryDir) + "/./../" +
                                   FileName(kFakeLibraryDir) + "/" + FileName(kFakeTesseractPath);
    ASSERT_TRUE(std::filesystem::exists(roundabout));
    {
        const TNativeModule module(roundabout, {});
        EXPECT_EQ(module.Name(), roundabout);
    }
    {
        const TNativeModule module("", {"/nonexistent-vantor-folder/libvantor-a.so", roundabout});
        EXPECT_EQ(module.Name(), roundabout);
    }
    EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
}

TEST(TNativeModule, InvalidCharactersEndTheSearch) {
    ASSERT_TRUE(NoneLoaded({kFakeTesseractPath}));
    struct TCase {
        const char* Comment;
        std::string Explicit;
        std::vector<std::string> Candidates;
        std::string Refused;
    };
    const TCase cases[] = {
        {"explicit name; a loadable candidate is not tried",
         "lib|vantor.so",
         {kFakeTesseractPath},
         "lib|vantor.so"},
        {"second candidate; the third, loadable, is not tried",
         "",
         {"/nonexistent-vantor-folder/libvantor-a.so", "libvantor*.so", kFakeTesseractPath},
         "libvantor*.so"},
        {"a rooted name is checked as well", "", {"/opt/lib?vantor.so"}, "/opt/lib?vantor.so"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        ExpectThrowMessage<EInOutArgumentException>(
            [&] { TNativeModule module(c.Explicit, c.Candidates); },
            "Invalid characters in path\r\n[" + c.Refused + "]");
        EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
    }
    // The tables pass the name error on unchanged.
    ExpectThrowMessage<EInOutArgumentException>([] { TTesseractAPI api("lib\"vantor\".so"); },
                                                "Invalid characters in path\r\n[lib\"vantor\".so]");
}

// The loader's own search path could name the working directory; then the library would
// be found there by the system and not by this project's code, which is not what is tested.
bool SystemSearchIncludesRelativeFolders() {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (value == nullptr) {
        return false;
    }
    std::stringstream entries(value);
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        if (entry.empty() || entry.front() != '/') {
            return true;
        }
    }
    return std::string(value).ends_with(':');
}

TEST(TNativeModule, NamesWithoutARootAreNeverLookedUpInTheWorkingDirectory) {
    if (SystemSearchIncludesRelativeFolders()) {
        GTEST_SKIP() << "LD_LIBRARY_PATH names a relative folder";
    }
    const TTempFolder temp;
    const std::string probe = "libvantor-cwd-probe.so";
    const TFileCopy copy(kFakeTesseractPath, temp.Path() / probe);
    ASSERT_FALSE(std::filesystem::exists(ProgramFolder() / probe));
    {
        const TCurrentDirectory inTemp(temp.Path());
        // A bare name, and a relative one that dlopen alone would take from the working
        // directory: both are resolved elsewhere and fail.
        for (const std::string& name : {probe, "./" + probe}) {
            SCOPED_TRACE(name);
            const std::optional<std::string> message =
                ThrownMessage<ETesseractLibraryError>([&] { TNativeModule module(name, {}); });
            ASSERT_TRUE(message);
            EXPECT_TRUE(IsLoadFailure(*message, {name}));
        }
    }
    EXPECT_FALSE(IsLibraryLoaded(copy.Path().string()));

    // The same file by its rooted path: exactly that file is loaded.
    const TNativeModule module(copy.Path().string(), {});
    EXPECT_EQ(module.Name(), copy.Path().string());
    EXPECT_TRUE(IsSameFile(FileOfAddress(module.Symbol("FakeTesseractControl")), copy.Path()));
}

TEST(TNativeModule, NamesWithoutARootAreLookedUpInTheProgramsFolder) {
    const std::string name = "libvantor-lifecycle-" + std::to_string(::getpid()) + ".so";
    const std::filesystem::path local = ProgramFolder() / name;
    const TFileCopy copy(kFakeTesseractPath, local);
    // The working directory is an empty folder, so only the program's folder can supply it.
    const TTempFolder temp;
    const TCurrentDirectory inTemp(temp.Path());

    for (const std::string& given : {name, "./" + name}) {
        SCOPED_TRACE(given);
        const TNativeModule module(given, {});
        EXPECT_EQ(module.Name(), given);
        EXPECT_TRUE(IsSameFile(FileOfAddress(module.Symbol("FakeTesseractControl")), local));
    }
    EXPECT_FALSE(IsLibraryLoaded(local.string()));
}

TEST(TTesseractAPI, AcceptsOnlyACompleteTesseract5AndUnloadsWhatItRefuses) {
    struct TCase {
        const char* Comment;
        const char* Path;
        std::string Error;  // empty: the table is built
    };
    const std::string needs5 = "This binding requires Tesseract 5.x; found ";
    const std::string missing = "Missing C API export ";
    const TCase cases[] = {
        {"a 5.x release", kFakeTesseractPath, ""},
        {"the previous major version", kFakeTesseractV4Path, needs5 + "4.1.1"},
        {"a major version without its dot", kFakeTesseractV5BarePath, needs5 + "5"},
        {"a major version that only starts with 5", kFakeTesseractV50Path, needs5 + "50.1"},
        {"an empty version text", kFakeTesseractVEmptyPath, needs5},
        {"no version text at all (null)", kFakeTesseractVNullPath, needs5},
        {"the version is reported before a missing entry point", kFakeTesseractV4MissingExportPath,
         needs5 + "4.1.1"},
        {"no version function", kFakeTesseractNoVersionPath,
         missing + "TessVersion in " + kFakeTesseractNoVersionPath},
        {"a 5.x release lacking a later entry point", kFakeTesseractMissingExportPath,
         missing + kFakeTesseractMissingExportMissingSymbol + " in " +
             kFakeTesseractMissingExportPath},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        ASSERT_FALSE(IsLibraryLoaded(c.Path));
        if (c.Error.empty()) {
            const TTesseractAPI api(c.Path);
            EXPECT_EQ(api.Module().Name(), c.Path);
            EXPECT_STREQ(api.Version(), "5.3.0");
            EXPECT_NE(api.SetDeadline, nullptr);
        } else {
            ExpectThrowMessage<ETesseractLibraryError>([&] { TTesseractAPI api(c.Path); }, c.Error);
        }
        EXPECT_FALSE(IsLibraryLoaded(c.Path));
    }
}

TEST(TLeptonicaAPI, RefusesALibraryLackingAnEntryPointAndUnloadsIt) {
    ASSERT_FALSE(IsLibraryLoaded(kFakeLeptonicaMissingExportPath));
    ExpectThrowMessage<ETesseractLibraryError>(
        [] { TLeptonicaAPI api(kFakeLeptonicaMissingExportPath); },
        std::string("Missing C API export pixGetHeight in ") + kFakeLeptonicaMissingExportPath);
    EXPECT_FALSE(IsLibraryLoaded(kFakeLeptonicaMissingExportPath));
}

// The test holds a reference of its own: a table that closed its library twice would take
// the test's reference along and unload the library under it.
template <class Table>
void ExpectDestroyingTheTableUnloadsOnce(const char* Path) {
    SCOPED_TRACE(Path);
    ASSERT_FALSE(IsLibraryLoaded(Path));
    void* own = ::dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr) << ::dlerror();
    { const Table table(Path); }
    EXPECT_TRUE(IsLibraryLoaded(Path)) << "the table closed its library more than once";
    ::dlclose(own);
    EXPECT_FALSE(IsLibraryLoaded(Path)) << "the table did not close its library";
}

TEST(NativeTables, DestroyingATableUnloadsItsLibraryExactlyOnce) {
    ExpectDestroyingTheTableUnloadsOnce<TTesseractAPI>(kFakeTesseractPath);
    ExpectDestroyingTheTableUnloadsOnce<TLeptonicaAPI>(kFakeLeptonicaPath);
}

}  // namespace
}  // namespace vantor::test
