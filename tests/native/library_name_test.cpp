// SPDX-License-Identifier: Apache-2.0
// Library names decide how the loader searches: a rooted name is loaded from exactly that
// file, anything else never from the current directory. Names that no file can carry are
// refused before any search.
#include <gtest/gtest.h>

#include <string>

#include "native/rooted_name.h"
#include "tests/support/expect_throw.h"
#include "vantor/ocr/errors.h"

namespace {

using vantor::native::IsRootedLibraryName;
using vantor::test::ExpectThrowMessage;

TEST(IsRootedLibraryName, RootedExactlyWhenTheNameStartsWithASlash) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX rules; the Windows table is in tests/windows";
#endif
    struct TCase {
        const char* Comment;
        std::string Name;
        bool Rooted;
    };
    const TCase cases[] = {
        {"absolute file", "/usr/lib/libx.so", true},
        {"the root itself", "/", true},
        {"absolute with dot segments", "/opt/../lib/./libx.so", true},
        {"empty: no name at all", "", false},
        {"bare file name", "libx.so", false},
        {"relative with a folder", "lib/libx.so", false},
        {"explicitly relative to the current folder", "./libx.so", false},
        {"relative to the parent folder", "../libx.so", false},
        {"leading space before the slash", " /libx.so", false},
        {"a backslash is no separator here", "\\libx.so", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        EXPECT_EQ(IsRootedLibraryName(c.Name), c.Rooted);
    }
}

TEST(IsRootedLibraryName, RefusesCharactersNoFileNameMayHold) {
    struct TCase {
        const char* Comment;
        std::string Name;
    };
    const TCase cases[] = {
        {"tab", "lib\tx.so"},
        {"line feed at the end", "libx.so\n"},
        {"control code 1 at the start", "\x01libx.so"},
        {"unit separator (31)", "libx\x1F.so"},
        {"double quote", "\"libx.so\""},
        {"less than", "lib<x.so"},
        {"greater than", "lib>x.so"},
        {"pipe", "lib|x.so"},
        {"asterisk", "lib*.so"},
        {"question mark", "libx.so?"},
        {"refused even when rooted", "/usr/lib/lib?.so"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        ExpectThrowMessage<vantor::ocr::EInOutArgumentException>(
            [&] { IsRootedLibraryName(c.Name); }, "Invalid characters in path\r\n[" + c.Name + "]");
    }
}

TEST(IsRootedLibraryName, AcceptsOtherPunctuationAndNonAscii) {
    // Only the characters above are refused; these are legal in POSIX file names.
    EXPECT_FALSE(IsRootedLibraryName("lib x-1.2_(3):[4]$~.so"));
    EXPECT_TRUE(IsRootedLibraryName("/opt/\xC3\xA9t\xC3\xA9/libx.so"));
    EXPECT_FALSE(IsRootedLibraryName("lib\x7Fx.so"));
}

}  // namespace
