// SPDX-License-Identifier: Apache-2.0
// The public vocabulary: option defaults, value semantics of regions, the ordinals shared
// with Tesseract and the exception hierarchy that callers' handlers rely on.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "tests/support/full_records.h"
#include "tests/support/record_printers.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/types.h"

namespace {

using namespace vantor::ocr;

// Each field is compared on its own, so a changed starting value is reported under the field's
// name. The next test uses Default() as its reference and so builds on the values pinned here.
TEST(TOcrOptions, DefaultGivesTheUsualStartingValues) {
    const TOcrOptions options = TOcrOptions::Default();
    EXPECT_EQ(options.PageSegMode, TTessPageSegMode::psmAuto);
    EXPECT_EQ(options.CharacterWhitelist, "");
    EXPECT_EQ(options.CharacterBlacklist, "");
    EXPECT_EQ(options.TimeoutMS, 0);
    EXPECT_TRUE(options.CollectWords);
}

// What callers write without thinking of Default(): the same starting values, so that a
// recognition with such options finds words.
TEST(TOcrOptions, DeclaredAndValueInitialisedRecordsEqualDefault) {
    // A const object without an initialiser compiles only if the type supplies its own starting
    // values, by a default constructor or member initialisers. Removing those would break the
    // build here before any comparison runs.
    const TOcrOptions declared;
    const TOcrOptions valueInitialised{};
    // The options nested in a region must get the same starting values and not plain zeros: a
    // zeroed CollectWords would be false, where Default() gives true.
    const TOcrRegion region{};
    EXPECT_EQ(declared, TOcrOptions::Default());
    EXPECT_EQ(valueInitialised, TOcrOptions::Default());
    EXPECT_EQ(region.Options, TOcrOptions::Default());
}

TEST(TOcrRegion, CreateKeepsItsOwnCopyOfEveryField) {
    // This const record stays untouched as the reference, while the three locals below are
    // separate copies that can be altered freely.
    const TOcrRegion full = vantor::test::FullRegion();
    TOcrOptions options = full.Options;
    std::string name = full.Name;
    TRect bounds = full.Bounds;

    const TOcrRegion region = TOcrRegion::Create(name, bounds, options);

    // The changes must come after Create: a region that merely referred to its arguments would now
    // show them. A field is really tested only if its new value differs from the one FullRegion()
    // supplies, so keep the two apart when editing either.
    options.PageSegMode = TTessPageSegMode::psmRawLine;
    options.CharacterWhitelist += "abc";
    options.CharacterBlacklist.clear();
    options.TimeoutMS = 0;
    options.CollectWords = true;
    options.CollectChoices = false;
    name = "changed";
    bounds.Right = 999;

    EXPECT_EQ(region, full);
}

// Whether a handler for Handler catches a thrown Thrown.
template <class Thrown, class Handler>
bool Catches() {
    try {
        // Thrown must be constructible from a string literal. Its static type is also the dynamic
        // type of the exception, so the handler is matched against precisely that class.
        throw Thrown("message");
    } catch (const Handler&) {
        return true;
    } catch (...) {
        // A mismatch ends here as a plain false instead of leaving the function and aborting the
        // test. For example, a thrown ETesseractTimeout passes by a handler for
        // ETesseractCancelled and lands here.
        return false;
    }
}

TEST(Exceptions, HandlersCatchExactlyTheirFamily) {
    struct TCase {
        const char* Comment;
        bool Caught;
        // Rows expecting false matter as much as the others: they fail if a class is moved under a
        // base whose handlers would then swallow it.
        bool Expected;
    };
    // Every throw and catch happens while this array is initialised; the loop afterwards only
    // compares stored results.
    const TCase cases[] = {
        // Engine failures share ETesseractError, but each kind is told apart.
        {"timeout by ETesseractError", Catches<ETesseractTimeout, ETesseractError>(), true},
        {"timeout by Exception", Catches<ETesseractTimeout, Exception>(), true},
        {"timeout by std::exception", Catches<ETesseractTimeout, std::exception>(), true},
        {"timeout not by cancelled", Catches<ETesseractTimeout, ETesseractCancelled>(), false},
        {"cancelled not by timeout", Catches<ETesseractCancelled, ETesseractTimeout>(), false},
        {"cancelled by ETesseractError", Catches<ETesseractCancelled, ETesseractError>(), true},
        {"library error by ETesseractError", Catches<ETesseractLibraryError, ETesseractError>(),
         true},
        {"plain engine error not by library error",
         Catches<ETesseractError, ETesseractLibraryError>(), false},
        // Argument errors.
        {"out of range by EArgumentException",
         Catches<EArgumentOutOfRangeException, EArgumentException>(), true},
        {"nil by EArgumentException", Catches<EArgumentNilException, EArgumentException>(), true},
        {"in/out argument by EArgumentException",
         Catches<EInOutArgumentException, EArgumentException>(), true},
        {"in/out argument not by EInOutError", Catches<EInOutArgumentException, EInOutError>(),
         false},
        {"argument error not by ETesseractError", Catches<EArgumentException, ETesseractError>(),
         false},
        // Path errors.
        {"directory not found by EInOutError", Catches<EDirectoryNotFoundException, EInOutError>(),
         true},
        {"file not found by EInOutError", Catches<EFileNotFoundException, EInOutError>(), true},
        {"path too long by EInOutError", Catches<EPathTooLongException, EInOutError>(), true},
        {"file not found not by directory not found",
         Catches<EFileNotFoundException, EDirectoryNotFoundException>(), false},
        // Stream errors are no engine failures.
        {"open error by Exception", Catches<EFOpenError, Exception>(), true},
        {"open error by EStreamError", Catches<EFOpenError, EStreamError>(), true},
        {"open error not by ETesseractError", Catches<EFOpenError, ETesseractError>(), false},
        {"open error not by EInOutError", Catches<EFOpenError, EInOutError>(), false},
        {"create error by EFileStreamError", Catches<EFCreateError, EFileStreamError>(), true},
        {"read error by Exception", Catches<EReadError, Exception>(), true},
        {"read error not by ETesseractError", Catches<EReadError, ETesseractError>(), false},
        {"read error not by EFileStreamError", Catches<EReadError, EFileStreamError>(), false},
        {"write error by EStreamError", Catches<EWriteError, EStreamError>(), true},
        {"not supported by Exception", Catches<ENotSupportedException, Exception>(), true},
        {"not supported not by EArgumentException",
         Catches<ENotSupportedException, EArgumentException>(), false},
    };
    for (const TCase& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong pairs, each
        // with its comment.
        EXPECT_EQ(c.Caught, c.Expected) << c.Comment;
    }
}

TEST(Exceptions, MessageAndWhatCarryTheSameText) {
    const ETesseractTimeout timeout("OCR deadline exceeded");
    EXPECT_EQ(timeout.Message(), "OCR deadline exceeded");
    // what() returns a C string, so the characters are compared here; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(timeout.what(), "OCR deadline exceeded");

    // Seen through the base classes, the text is the same.
    const std::string text = "Invalid characters in path\r\n[\xC3\xA9|]";
    // The text holds a CR LF and two bytes above 0x7F, so a converted line ending or a re-encoded
    // character would show up as a difference.
    const EInOutArgumentException path(text);
    const Exception& asBase = path;
    const std::exception& asStd = path;
    EXPECT_EQ(asBase.Message(), text);
    EXPECT_EQ(std::string(asStd.what()), text);
    // Both sides are const char*, so this compares addresses: what() must point into the very
    // string that Message() exposes. Returning Message() by value would fail here, even with equal
    // text.
    EXPECT_EQ(asBase.what(), asBase.Message().c_str());
}

}  // namespace
