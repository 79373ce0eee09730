// SPDX-License-Identifier: Apache-2.0
// Proves the fake libraries themselves (exports per variant, version texts, the frame both
// share: call logs, log files, quiet and noise on the standard streams; the scripted page,
// recognition scripting, misuse detection, the fake image format, script files, repeated
// pages), through the same C entry points the engine resolves.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_paths.h"
#include "tests/fakes/fake_control.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/test_platform.h"

namespace vantor::test {
namespace {

// The list file holds one VANTOR_TESSERACT_ENTRY(field, symbol) per entry point, and whoever
// includes it decides what an entry becomes. Here the symbol turns into a string, which gives the
// export test its names. TTesseractCalls expands the same list twice more, for its members and for
// their lookups, so an entry added to the list reaches all three places. Each use undefines the
// macro again, because a second definition with another body would not compile.
constexpr const char* kTesseractSymbols[] = {
#define VANTOR_TESSERACT_ENTRY(field, symbol) #symbol,
#include "native/tesseract_entry_points.inc"
#undef VANTOR_TESSERACT_ENTRY
};

// Built like the Tesseract names, from the list that also fills TLeptonicaCalls. Only the symbol
// is used here; the field name matters to the struct alone.
constexpr const char* kLeptonicaSymbols[] = {
#define VANTOR_LEPTONICA_ENTRY(field, symbol) #symbol,
#include "native/leptonica_entry_points.inc"
#undef VANTOR_LEPTONICA_ENTRY
};

// The entry points, typed by the installed headers, as the engine's tables hold them.
struct TTesseractCalls {
// decltype does not evaluate its operand, so naming ::symbol takes the signature from the
// installed header without this test having to link against the real library. A symbol that the
// header does not declare stops the build here.
#define VANTOR_TESSERACT_ENTRY(field, symbol) decltype(&::symbol) field = nullptr;
#include "native/tesseract_entry_points.inc"
#undef VANTOR_TESSERACT_ENTRY

    // Looks up each member by its symbol's name, cast to the member's own type. The struct keeps
    // the bare pointers and no hold on Module, so the module has to stay loaded for as long as the
    // calls are used.
    explicit TTesseractCalls(const TLoadedModule& Module) {
#define VANTOR_TESSERACT_ENTRY(field, symbol) field = Module.Get<decltype(field)>(#symbol);
#include "native/tesseract_entry_points.inc"
#undef VANTOR_TESSERACT_ENTRY
    }
};

// The Leptonica counterpart of TTesseractCalls, with the same two expansions of its own list: one
// declares the pointers, the other fills them from the module.
struct TLeptonicaCalls {
#define VANTOR_LEPTONICA_ENTRY(field, symbol) decltype(&::symbol) field = nullptr;
#include "native/leptonica_entry_points.inc"
#undef VANTOR_LEPTONICA_ENTRY

    explicit TLeptonicaCalls(const TLoadedModule& Module) {
#define VANTOR_LEPTONICA_ENTRY(field, symbol) field = Module.Get<decltype(field)>(#symbol);
#include "native/leptonica_entry_points.inc"
#undef VANTOR_LEPTONICA_ENTRY
    }
};

// The fakes, the harness and the entry points of both, for the tests that drive a page.
struct TSession {
    // The order of these members matters, since they are initialised from top to bottom: the
    // harness gives the paths, the modules are loaded from them, and the call tables are read from
    // the modules. Moving a table above its module would look up symbols in an object that is not
    // constructed yet. Destruction runs the other way, so the harness goes last.
    TFakeLibraries Fakes;
    TLoadedModule TesseractModule{Fakes.TesseractPath()};
    TLoadedModule LeptonicaModule{Fakes.LeptonicaPath()};
    TTesseractCalls Tess{TesseractModule};
    TLeptonicaCalls Lept{LeptonicaModule};

    // A handle initialised for "deu+eng" with a 40 x 30 raw image set.
    TessBaseAPI* ReadyHandle() {
        TessBaseAPI* handle = Tess.CreateAPI();
        // EXPECT and not ASSERT, because ASSERT macros return without a value and so cannot stand
        // in a function that returns the handle.
        EXPECT_EQ(Tess.Init(handle, "/data", "deu+eng", tesseract::OEM_LSTM_ONLY), 0);
        // One byte per pixel and 40 bytes per line make 40 * 30 = 1200 bytes, which match the
        // sizes passed to SetImage. The vector is freed when this method returns, so the fake must
        // be done with the pixels by the end of that call. The caller deletes the handle.
        const std::vector<unsigned char> pixels(40 * 30, 0x7f);
        Tess.SetImage(handle, pixels.data(), 40, 30, 1, 40);
        return handle;
    }
};

TEST(FakeLibraries, ExportEveryEntryPointExceptTheOmittedOne) {
    struct TCase {
        const char* Path;
        bool Tesseract;
        // The one symbol this variant must lack, or null when it must export the whole list.
        const char* Omitted;
    };
    const TCase cases[] = {
        {kFakeTesseractPath, true, nullptr},
        {kFakeTesseractNoVersionPath, true, "TessVersion"},
        {kFakeTesseractMissingExportPath, true, "TessMonitorSetDeadlineMSecs"},
        {kFakeTesseractV4Path, true, nullptr},
        {kFakeTesseractV4MissingExportPath, true, "TessMonitorSetDeadlineMSecs"},
        {kFakeTesseractV5BarePath, true, nullptr},
        {kFakeTesseractV50Path, true, nullptr},
        {kFakeTesseractVEmptyPath, true, nullptr},
        {kFakeTesseractVNullPath, true, nullptr},
        {kFakeLeptonicaPath, false, nullptr},
        {kFakeLeptonicaMissingExportPath, false, "pixGetHeight"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const TLoadedModule module(c.Path);
        std::vector<const char*> symbols;
        if (c.Tesseract) {
            symbols.assign(std::begin(kTesseractSymbols), std::end(kTesseractSymbols));
            // The fakes' own control functions belong to no entry point list, so they are added by
            // hand. Tesseract has one more than Leptonica, for script files.
            symbols.insert(symbols.end(), {"FakeTesseractControl", "FakeTesseractReset",
                                           "FakeTesseractApplyScript"});
        } else {
            symbols.assign(std::begin(kLeptonicaSymbols), std::end(kLeptonicaSymbols));
            symbols.insert(symbols.end(), {"FakeLeptonicaControl", "FakeLeptonicaReset"});
        }
        for (const char* symbol : symbols) {
            // The null check comes first, as a std::string must not be compared with a null
            // pointer. The expectation works both ways: the omitted symbol must be absent, and
            // leaving out a second one by accident fails as well.
            const bool omitted = c.Omitted && std::string(symbol) == c.Omitted;
            EXPECT_EQ(module.Has(symbol), !omitted) << symbol;
        }
    }
}

TEST(FakeLibraries, ReportTheirVariantsVersionText) {
    struct TCase {
        const char* Path;
        const char* Version;  // null: TessVersion answers null
    };
    // The variant without TessVersion is not in this table, as there would be no function to call.
    // An empty text and a null answer are two separate cases.
    const TCase cases[] = {
        {kFakeTesseractPath, "5.3.0"},   {kFakeTesseractMissingExportPath, "5.3.0"},
        {kFakeTesseractV4Path, "4.1.1"}, {kFakeTesseractV4MissingExportPath, "4.1.1"},
        {kFakeTesseractV5BarePath, "5"}, {kFakeTesseractV50Path, "50.1"},
        {kFakeTesseractVEmptyPath, ""},  {kFakeTesseractVNullPath, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const TLoadedModule module(c.Path);
        const char* version = module.Get<decltype(&::TessVersion)>("TessVersion")();
        if (c.Version) {
            // The empty version must still come as a real pointer to "", so null is ruled out
            // before the texts are compared. A failed ASSERT leaves the whole test, and the
            // variants after it are then not checked.
            ASSERT_NE(version, nullptr);
            EXPECT_STREQ(version, c.Version);
        } else {
            EXPECT_EQ(version, nullptr);
        }
    }
}

// The frame of a fake's control block, which both fakes' blocks begin with.
FakeFrameControl& Frame(const TLoadedModule& Module) {
    // The control export tells which fake was loaded: a module without the Tesseract one is taken
    // for Leptonica, so Module must be one of the two. The reference leads into the fake's own
    // block, so writing through it changes how that fake behaves.
    if (Module.Has("FakeTesseractControl")) {
        return Module.Get<FakeTesseractControlFn>("FakeTesseractControl")()->frame;
    }
    return Module.Require<FakeLeptonicaControlFn>("FakeLeptonicaControl")()->frame;
}

// Three calls into one fake, and the lines they log.
struct TFrameCase {
    const char* Name;
    const char* Path;
    // Must release what it creates, since one of the tests runs it twice and then expects nothing
    // to be left over.
    std::function<void(const TLoadedModule&)> Calls;
    std::vector<std::string> Lines;
};

const TFrameCase kFrameCases[] = {
    {"Tesseract",
     kFakeTesseractPath,
     [](const TLoadedModule& Module) {
         TessBaseAPI* handle = Module.Get<decltype(&::TessBaseAPICreate)>("TessBaseAPICreate")();
         // The four numbers show up in the log line in argument order, while the handle does not.
         // An address would differ from run to run and could not be compared with a fixed text.
         Module.Get<decltype(&::TessBaseAPISetRectangle)>("TessBaseAPISetRectangle")(handle, 0, 0,
                                                                                     40, 30);
         Module.Get<decltype(&::TessBaseAPIDelete)>("TessBaseAPIDelete")(handle);
     },
     {"TessBaseAPICreate", "TessBaseAPISetRectangle 0 0 40 30", "TessBaseAPIDelete"}},
    {"Leptonica",
     kFakeLeptonicaPath,
     [](const TLoadedModule& Module) {
         // The number in the expected line "pixReadMem 11" is the byte count handed over here, the
         // length of "FAKEPIX 4 4".
         const std::vector<std::uint8_t> bytes = FakeImageBytes(4, 4);
         Pix* pix = Module.Get<decltype(&::pixReadMem)>("pixReadMem")(bytes.data(), bytes.size());
         Module.Get<decltype(&::pixGetWidth)>("pixGetWidth")(pix);
         Module.Get<decltype(&::pixDestroy)>("pixDestroy")(&pix);
     },
     {"pixReadMem 11", "pixGetWidth", "pixDestroy"}},
};

TEST(FakeLibraries, LogToTheirOwnLogWithoutASink) {
    for (const TFrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.Name);
        const TLoadedModule module(c.Path);
        // No TFakeLibraries exists in this test, so no sink is connected and the calls have to
        // land in the fake's own_log. The reset before the calls drops whatever an earlier use
        // left in that log, and the one at the end leaves it empty for the next user.
        const auto reset = module.Get<FakeResetFn>(
            module.Has("FakeTesseractReset") ? "FakeTesseractReset" : "FakeLeptonicaReset");
        reset();
        c.Calls(module);
        const FakeFrameControl& frame = Frame(module);
        std::vector<std::string> lines;
        for (int i = 0; i < frame.own_log.count; ++i) {
            lines.emplace_back(frame.own_log.lines[i]);
        }
        EXPECT_EQ(lines, c.Lines);
        reset();
    }
}

TEST(FakeLibraries, AlsoLogToAFileAndNotAtAllWhenQuiet) {
    for (const TFrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.Name);
        TFakeLibraries fakes;
        const TLoadedModule module(c.Path);
        const TTempFolder temp;
        const std::string file = temp.File("calls.log");
        FakeFrameControl& frame = Frame(module);
        // Set before the first call, because the file is expected to hold every line from the
        // creating call on, each ended by a line feed.
        SetText(frame.log_file, file);

        // The file gets every line, also while the harness's sink is connected.
        c.Calls(module);
        EXPECT_EQ(fakes.Log(), c.Lines);
        std::string lines;
        for (const std::string& line : c.Lines) {
            lines += line + "\n";
        }
        EXPECT_EQ(ReadFile(file), lines);

        // Quiet: neither the sink nor the file hears of a call.
        frame.quiet = true;
        // The same three calls once more. Had quiet missed one of the two places, its log would
        // now hold more than the three lines of the first round.
        c.Calls(module);
        EXPECT_EQ(fakes.Log(), c.Lines);
        EXPECT_EQ(ReadFile(file), lines);
        EXPECT_TRUE(fakes.AllReleased());
    }
}

// What the C functions report for one word of the page.
struct TSeenWord {
    // Null and "" are different answers of the C function and are kept apart by the optional.
    std::optional<std::string> Text;
    BOOL HasBox = FALSE;
    // The -1 values, here and in the fields below, are what the test expects to find when the fake
    // has nothing to report. A fake that wrote zeros for a word without a box would therefore fail
    // the comparison.
    int Box[4] = {-1, -1, -1, -1};
    float Confidence = -1.0f;
    int PointSize = -1;
    std::optional<std::string> Font;
    BOOL Begins[3] = {FALSE, FALSE, FALSE};

    // Compares each member, the arrays element by element and the confidence exactly. That works
    // because the scripted values, such as 91.5 and 40, have exact float representations.
    bool operator==(const TSeenWord&) const = default;

    // GoogleTest finds this function through the argument's type and uses it in failure messages,
    // where it would otherwise print the struct's raw bytes.
    friend void PrintTo(const TSeenWord& Word, std::ostream* Out) {
        *Out << "{text " << (Word.Text ? '"' + *Word.Text + '"' : "null") << ", box " << Word.HasBox
             << " " << Word.Box[0] << " " << Word.Box[1] << " " << Word.Box[2] << " " << Word.Box[3]
             << ", confidence " << Word.Confidence << ", point size " << Word.PointSize << ", font "
             << Word.Font.value_or("null") << ", begins " << Word.Begins[0] << Word.Begins[1]
             << Word.Begins[2] << "}";
    }
};

TEST(FakeLibraries, WalkTheScriptedPageAndShareOneLog) {
    TSession s;
    // The three words cover the optional parts between them: a text, an empty text and a null one,
    // a word without a box, a word without a point size, and fonts present and absent. Only the
    // first and third begin a line, which the walk by line below depends on.
    s.Fakes.SetWords({
        {"Hello", TFakeBox{1, 2, 30, 12}, 91.5f, 12, "FakeSans", true, true, true},
        {"", std::nullopt, 40.0f, std::nullopt, "", false, false, false},
        {std::nullopt, TFakeBox{5, 20, 25, 30}, 0.0f, 10, "", false, false, true},
    });

    TessBaseAPI* handle = s.Tess.CreateAPI();
    ASSERT_EQ(s.Tess.Init(handle, "/data", "deu+eng", tesseract::OEM_LSTM_ONLY), 0);
    EXPECT_STREQ(s.Fakes.Tesseract().init_datapath, "/data");
    EXPECT_STREQ(s.Fakes.Tesseract().init_language, "deu+eng");
    // OEM_LSTM_ONLY has the value 1 in Tesseract's enum.
    EXPECT_EQ(s.Fakes.Tesseract().init_mode, 1);
    const std::vector<std::uint8_t> bytes = FakeImageBytes(40, 30);
    // The image comes from one fake and is handed to the other. Setting it on the handle does not
    // pass on ownership, so the test destroys it itself further down.
    Pix* pix = s.Lept.ReadMemory(bytes.data(), bytes.size());
    ASSERT_NE(pix, nullptr);
    s.Tess.SetPix(handle, pix);
    ASSERT_EQ(s.Tess.Recognize(handle, nullptr), 0);

    TessResultIterator* iterator = s.Tess.GetIterator(handle);
    ASSERT_NE(iterator, nullptr);
    // Fetched once and then read at every step, so this view has to move along with the result
    // iterator. It is not deleted on its own; it goes with the iterator.
    const TessPageIterator* page = s.Tess.GetPageIterator(iterator);
    std::vector<TSeenWord> seen;
    // A new iterator already stands on the first word, so the body has to run before the first
    // move. A plain while loop over IteratorNext would miss "Hello".
    do {
        TSeenWord word;
        // The text belongs to the caller, so it is copied and handed back through DeleteText;
        // otherwise AllReleased would fail at the end. The third word answers null here, and its
        // Text stays empty.
        if (char* text = s.Tess.IteratorText(iterator, tesseract::RIL_WORD)) {
            word.Text = text;
            s.Tess.DeleteText(text);
        }
        word.HasBox = s.Tess.BoundingBox(page, tesseract::RIL_WORD, &word.Box[0], &word.Box[1],
                                         &word.Box[2], &word.Box[3]);
        word.Confidence = s.Tess.IteratorConfidence(iterator, tesseract::RIL_WORD);
        // The six style flags and the font id only give the function somewhere to write; the test
        // does not compare them.
        BOOL flags[6] = {};
        int fontId = -1;
        // The font name stays the fake's property and is not freed. A null name does not mean that
        // nothing was reported: the third word has no font, yet its point size of 10 must arrive.
        if (const char* font =
                s.Tess.FontAttributes(iterator, &flags[0], &flags[1], &flags[2], &flags[3],
                                      &flags[4], &flags[5], &word.PointSize, &fontId)) {
            word.Font = font;
        }
        // Levels 0, 1 and 2 are block, paragraph and text line in Tesseract's enum, the same order
        // as the three flags at the end of each scripted word.
        for (int level = 0; level < 3; ++level) {
            word.Begins[level] =
                s.Tess.AtBeginning(page, static_cast<TessPageIteratorLevel>(level));
        }
        seen.push_back(word);
    } while (s.Tess.IteratorNext(iterator, tesseract::RIL_WORD));
    // Asking again at the end must keep answering FALSE and neither wrap around nor count as a
    // move.
    EXPECT_FALSE(s.Tess.IteratorNext(iterator, tesseract::RIL_WORD));

    std::vector<TSeenWord> expected(3);
    expected[0] = {"Hello", TRUE, {1, 2, 30, 12}, 91.5f, 12, "FakeSans", {TRUE, TRUE, TRUE}};
    expected[1] = {"", FALSE, {-1, -1, -1, -1}, 40.0f, -1, std::nullopt, {FALSE, FALSE, FALSE}};
    expected[2] = {std::nullopt, TRUE,         {5, 20, 25, 30},     0.0f,
                   10,           std::nullopt, {FALSE, FALSE, TRUE}};
    EXPECT_EQ(seen, expected);

    // Moving by line skips to the next word that begins one.
    TessResultIterator* lines = s.Tess.GetIterator(handle);
    // From "Hello" the move passes over the second word, which begins no line, and stops at the
    // third. The null text proves it, as the second word would have answered "".
    EXPECT_TRUE(s.Tess.IteratorNext(lines, tesseract::RIL_TEXTLINE));
    EXPECT_EQ(s.Tess.IteratorText(lines, tesseract::RIL_WORD), nullptr);
    EXPECT_FALSE(s.Tess.IteratorNext(lines, tesseract::RIL_TEXTLINE));
    s.Tess.DeleteIterator(lines);

    // Empties the log so that the comparison below covers the clean-up alone. There pixDestroy has
    // to appear between two Tesseract lines, which it can only do if both fakes write into one log
    // in the order of the calls.
    s.Fakes.ClearLog();
    s.Tess.DeleteIterator(iterator);
    s.Tess.Clear(handle);
    s.Lept.DestroyPix(&pix);
    EXPECT_EQ(pix, nullptr);
    s.Tess.DeleteAPI(handle);
    EXPECT_EQ(s.Fakes.Log(),
              (std::vector<std::string>{"TessResultIteratorDelete", "TessBaseAPIClear",
                                        "pixDestroy", "TessBaseAPIDelete"}));
    EXPECT_TRUE(s.Fakes.AllReleased());
}

struct TCancelProbe {
    // Compared with the number passed to the callback and not with a count of calls. Those numbers
    // start at 0, so -1 never matches and means "do not cancel".
    int AnswerTrueAt = -1;
    std::vector<int> Words;
};

// Has the signature that Tesseract's monitor expects of a cancel function; true asks Recognize to
// stop. The number is recorded before the answer is given, so the cancelling poll is in the list
// as well.
bool ProbeCancel(void* CancelThis, int Words) {
    auto* probe = static_cast<TCancelProbe*>(CancelThis);
    probe->Words.push_back(Words);
    return Words == probe->AnswerTrueAt;
}

TEST(FakeLibraries, RecognizeFollowsItsScript) {
    struct TCase {
        const char* Name;
        int SleepMs;
        // How often Recognize asks the cancel function when nothing stops it. In the first case 3
        // polls are scripted and the probe answers true at 1, so it is asked with 0 and 1, the
        // third poll does not happen and the result is 7.
        int Polls;
        bool WithCancel;
        int AnswerTrueAt;
        // Compared with the scripted work: 300 ms of work against a limit of 20 ends with result 9
        // and without a single poll, while 30 ms against 60000 goes on to its one poll and ends
        // with 5.
        int DeadlineMs;  // 0: none
        int Result;
        int Outcome;
        std::vector<int> Words;
    };
    // Scripted results: 5 on completion, 7 when cancelled, 9 at the deadline.
    const TCase cases[] = {
        {"cancelled at the second poll", 0, 3, true, 1, 0, 7, FAKE_RECOGNIZE_CANCELLED, {0, 1}},
        {"never cancelled", 0, 3, true, -1, 0, 5, FAKE_RECOGNIZE_COMPLETED, {0, 1, 2}},
        {"no cancel function", 0, 2, false, -1, 0, 5, FAKE_RECOGNIZE_COMPLETED, {}},
        {"deadline shorter than the work", 300, 3, true, -1, 20, 9, FAKE_RECOGNIZE_DEADLINE, {}},
        {"deadline longer than the work", 30, 1, true, -1, 60000, 5, FAKE_RECOGNIZE_COMPLETED, {0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSession s;
        FakeTesseract& control = s.Fakes.Tesseract();
        // Three different results, none of them 0, so the return value alone shows which way the
        // call ended and cannot be mistaken for a default.
        control.recognize_result = 5;
        control.cancel_result = 7;
        control.deadline_result = 9;
        control.recognize_sleep_ms = c.SleepMs;
        control.cancel_polls = c.Polls;
        TessBaseAPI* handle = s.ReadyHandle();
        ETEXT_DESC* monitor = s.Tess.CreateMonitor();
        // The monitor keeps only the address, so the probe has to live until Recognize has
        // returned.
        TCancelProbe probe{c.AnswerTrueAt, {}};
        // Without a cancel function the scripted polls have nobody to ask: in that case both the
        // probe's list and cancel_calls must stay empty although two polls are set.
        if (c.WithCancel) {
            s.Tess.SetCancel(monitor, &ProbeCancel);
            s.Tess.SetCancelData(monitor, &probe);
        }
        // In Tesseract the limit counts from the moment it is set, so it is set last, right before
        // the recognition it is meant for.
        if (c.DeadlineMs > 0) {
            s.Tess.SetDeadline(monitor, c.DeadlineMs);
        }
        EXPECT_EQ(s.Tess.Recognize(handle, monitor), c.Result);
        EXPECT_EQ(control.recognize_outcome, c.Outcome);
        EXPECT_EQ(probe.Words, c.Words);
        // The fake's own count and the callback's list are two records of the same calls and must
        // agree.
        EXPECT_EQ(control.cancel_calls, static_cast<int>(c.Words.size()));
        s.Tess.DeleteMonitor(monitor);
        s.Tess.DeleteAPI(handle);
        EXPECT_TRUE(s.Fakes.AllReleased());
    }
}

TEST(FakeLibraries, RecordWhatTheEngineHandsThem) {
    TSession s;
    // Makes SetVariable answer FALSE for this one name. The refused call is still logged, but it
    // must not be stored among the variables.
    s.Fakes.RejectVariable("tessedit_char_blacklist");
    TessBaseAPI* handle = s.Tess.CreateAPI();
    EXPECT_TRUE(s.Tess.SetVariable(handle, "user_defined_dpi", "300"));
    EXPECT_FALSE(s.Tess.SetVariable(handle, "tessedit_char_blacklist", "x"));
    const unsigned char pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // An image 3 wide and 2 high, with one byte per pixel and 4 bytes per line, so each line ends
    // in a padding byte: 2 * 4 = 8 bytes for 6 pixels. The checksum below covers all 8, which
    // shows that the fake steps by the line length and not by the width.
    s.Tess.SetImage(handle, pixels, 3, 2, 1, 4);
    s.Tess.DeleteAPI(handle);

    const FakeTesseract& control = s.Fakes.Tesseract();
    // ASSERT, because the next lines read the first entry. The count of 1 also shows that the
    // refused variable was not recorded.
    ASSERT_EQ(control.variable_count, 1);
    EXPECT_STREQ(control.variables[0].name, "user_defined_dpi");
    EXPECT_STREQ(control.variables[0].value, "300");
    EXPECT_EQ(control.image_checksum, FakeChecksum(pixels, sizeof pixels));
    EXPECT_EQ(s.Fakes.Log(), (std::vector<std::string>{
                                 "TessBaseAPICreate",
                                 "TessBaseAPISetVariable user_defined_dpi 300",
                                 "TessBaseAPISetVariable tessedit_char_blacklist x",
                                 "TessBaseAPISetImage 3 2 1 4",
                                 "TessBaseAPIDelete",
                             }));
}

TEST(FakeLibraries, CountMisuseOfWhatTheyHandedOut) {
    struct TCase {
        const char* Name;
        // Each function commits exactly one misuse; the calls around it are proper, and the total
        // of 1 below relies on that.
        std::function<void(TSession&)> Misuse;
    };
    const TCase cases[] = {
        {"text deleted twice",
         [](TSession& S) {
             TessBaseAPI* handle = S.Tess.CreateAPI();
             char* text = S.Tess.GetText(handle);
             S.Tess.DeleteText(text);
             S.Tess.DeleteText(text);
             S.Tess.DeleteAPI(handle);
         }},
        {"iterator used after Clear",
         [](TSession& S) {
             TessBaseAPI* handle = S.ReadyHandle();
             ASSERT_EQ(S.Tess.Recognize(handle, nullptr), 0);
             TessResultIterator* iterator = S.Tess.GetIterator(handle);
             S.Tess.Clear(handle);
             // Clear ends the life of the results, so reading through the old iterator is the
             // misuse. Deleting that iterator afterwards is still proper and must not raise the
             // count to 2.
             S.Tess.IteratorConfidence(iterator, tesseract::RIL_WORD);
             S.Tess.DeleteIterator(iterator);
             S.Tess.DeleteAPI(handle);
         }},
        {"handle used after delete",
         [](TSession& S) {
             TessBaseAPI* handle = S.Tess.CreateAPI();
             S.Tess.DeleteAPI(handle);
             S.Tess.SetPageSegMode(handle, tesseract::PSM_AUTO);
         }},
        {"image used after destroy",
         [](TSession& S) {
             const std::vector<std::uint8_t> bytes = FakeImageBytes(4, 4);
             Pix* pix = S.Lept.ReadMemory(bytes.data(), bytes.size());
             // DestroyPix sets the pointer it is given to null, so a copy is needed to still have
             // the old address for the call that follows.
             Pix* copy = pix;
             S.Lept.DestroyPix(&pix);
             S.Lept.Width(copy);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSession s;
        c.Misuse(s);
        // The two counters are added up, so one check serves the Tesseract cases and the image
        // case alike. Asking for exactly 1 also fails a fake that counts proper calls as misuse.
        EXPECT_EQ(s.Fakes.Tesseract().frame.invalid_calls + s.Fakes.Leptonica().frame.invalid_calls,
                  1);
    }
}

TEST(FakeLibraries, RecognizeRefusesWithoutAnImage) {
    TSession s;
    TessBaseAPI* handle = s.ReadyHandle();
    // Clear also drops the image that ReadyHandle set, which leaves an initialised handle with
    // nothing to recognise.
    s.Tess.Clear(handle);
    EXPECT_EQ(s.Tess.Recognize(handle, nullptr), -1);
    EXPECT_EQ(s.Fakes.Tesseract().recognize_outcome, FAKE_RECOGNIZE_REFUSED);
    s.Tess.DeleteAPI(handle);
    EXPECT_TRUE(s.Fakes.AllReleased());
}

TEST(FakeLeptonica, DecodesOnlyTheFakeFormat) {
    struct TCase {
        std::string Bytes;
        // The format is strict about its form but not about its values: a second space, a third
        // number or "dpi" without its number is refused, while a width of 0 and a height of -7
        // decode and are reported as they stand.
        bool Decodes;
        int Width;
        int Height;
        int Resolution = 0;  // what the image records
    };
    const TCase cases[] = {
        {FakeImageText(40, 30), true, 40, 30},
        {"FAKEPIX 40 30 dpi 200\n", true, 40, 30, 200},
        {"FAKEPIX 40 30 dpi", false, 0, 0},
        {"FAKEPIX 0 -7\n", true, 0, -7},
        {"FAKEPIX 40", false, 0, 0},
        {"FAKEPIX 40 30 1", false, 0, 0},
        {"FAKEPIX  40 30", false, 0, 0},
        {"\x89PNG\r\n\x1a\n", false, 0, 0},
        {"", false, 0, 0},
    };
    TSession s;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        // The session is shared by all cases, so the log is emptied each round to leave just the
        // one pixReadMem line. That line is expected for refused bytes as well, "pixReadMem 0" for
        // the empty input included.
        s.Fakes.ClearLog();
        Pix* pix =
            s.Lept.ReadMemory(reinterpret_cast<const l_uint8*>(c.Bytes.data()), c.Bytes.size());
        EXPECT_EQ(s.Fakes.Log(),
                  std::vector<std::string>{"pixReadMem " + std::to_string(c.Bytes.size())});
        ASSERT_EQ(pix != nullptr, c.Decodes);
        if (pix) {
            EXPECT_EQ(s.Lept.Width(pix), c.Width);
            EXPECT_EQ(s.Lept.Height(pix), c.Height);
            // An image without a "dpi" part reports 0, the default of the case's field.
            EXPECT_EQ(s.Lept.YResolution(pix), c.Resolution);
            s.Lept.DestroyPix(&pix);
            EXPECT_EQ(pix, nullptr);
        }
        EXPECT_TRUE(s.Fakes.AllReleased());
    }
}

// Applies a script file through the fake's export; the reason when it is refused.
std::optional<std::string> ApplyScript(const TSession& Session, const std::string& Path) {
    char error[256] = {};
    const auto apply = Session.TesseractModule.Get<FakeApplyScriptFn>("FakeTesseractApplyScript");
    // The buffer's size goes along so that the fake can keep its message within it. The text is
    // read only after a refusal.
    if (apply(Path.c_str(), error, sizeof error)) {
        return std::nullopt;
    }
    return std::string(error);
}

// A scripted word's fields as one line of text.
std::string WordFields(const FakeWord& Word) {
    // Absent parts appear as "-", as in the script lines themselves, and the beginnings as the
    // letters B, P and L in that order. A null text prints as null without quotes, so it differs
    // from an empty one.
    std::ostringstream out;
    out << (Word.text_null ? "null" : "\"" + std::string(Word.text) + "\"") << " box ";
    if (Word.has_box) {
        out << Word.left << " " << Word.top << " " << Word.right << " " << Word.bottom;
    } else {
        out << "-";
    }
    out << " confidence " << Word.confidence << " points ";
    if (Word.has_point_size) {
        out << Word.point_size;
    } else {
        out << "-";
    }
    out << " begins " << (Word.begins_block ? "B" : "") << (Word.begins_paragraph ? "P" : "")
        << (Word.begins_line ? "L" : "");
    return out.str();
}

TEST(FakeTesseract, AppliesAScriptFile) {
    TSession s;
    const TTempFolder scratch;
    const std::string log = scratch.File("calls.log");
    // The script escapes backslashes, which Windows paths hold.
    std::string logInScript;
    // Doubles every backslash, so that C:\a becomes C:\\a. Left single, it would start an escape,
    // which changes the path or gets the whole script refused.
    for (const char c : log) {
        logInScript += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    using TField = std::function<std::string(const FakeTesseract&)>;
    // Builds a reader from a pointer to a member, so that each row of the table can name its field
    // directly. Numbers and flags come back as text, which lets one string comparison serve all
    // settings.
    const auto number = [](auto Member) {
        return TField(
            [Member](const FakeTesseract& Control) { return std::to_string(Control.*Member); });
    };
    const auto text = [](auto Member) {
        return TField(
            [Member](const FakeTesseract& Control) { return std::string(Control.*Member); });
    };
    struct TSetting {
        std::string Line;
        TField Field;
        std::string Value;  // what the field holds afterwards
    };
    // The two settings of the shared frame need lambdas of their own, since a pointer to a member
    // of FakeTesseract cannot reach into the nested frame.
    const TSetting settings[] = {
        // A line may end in CR LF.
        {"create_returns_null 0\r", number(&FakeTesseract::create_returns_null), "0"},
        {"init_result -3", number(&FakeTesseract::init_result), "-3"},
        {"reject_variable tessedit_char_blacklist", text(&FakeTesseract::reject_variable),
         "tessedit_char_blacklist"},
        {"recognize_result 4", number(&FakeTesseract::recognize_result), "4"},
        {"recognize_sleep_ms 5", number(&FakeTesseract::recognize_sleep_ms), "5"},
        {"cancel_polls 6", number(&FakeTesseract::cancel_polls), "6"},
        {"cancel_result 7", number(&FakeTesseract::cancel_result), "7"},
        {"deadline_result 8", number(&FakeTesseract::deadline_result), "8"},
        {"monitor_create_returns_null 1", number(&FakeTesseract::monitor_create_returns_null), "1"},
        {"page_text_null 1", number(&FakeTesseract::page_text_null), "1"},
        // The escapes \r, \n, \t and \\.
        {"page_text Zeile\\r\\neins\\tund \\\\ zwei", text(&FakeTesseract::page_text),
         "Zeile\r\neins\tund \\ zwei"},
        {"mean_confidence 88", number(&FakeTesseract::mean_confidence), "88"},
        {"iterator_returns_null 1", number(&FakeTesseract::iterator_returns_null), "1"},
        {"word_repeat 9", number(&FakeTesseract::word_repeat), "9"},
        {"stderr_noise 1",
         [](const FakeTesseract& Control) { return std::to_string(Control.frame.stderr_noise); },
         "1"},
        {"log_file " + logInScript,
         [](const FakeTesseract& Control) { return std::string(Control.frame.log_file); }, log},
    };
    struct TWordLine {
        // The columns after "word" are left, top, right, bottom, confidence, point size,
        // beginnings and text, with "-" for none. The text is the rest of the line and may hold
        // spaces and escapes.
        const char* Line;
        const char* Fields;
    };
    const TWordLine words[] = {
        {"word 12 40 96 71 91.5 - - Straße und\\r\\nmehr",
         "\"Straße und\r\nmehr\" box 12 40 96 71 confidence 91.5 points - begins "},
        {"word - - - - 0.25 11 BPL ", "\"\" box - confidence 0.25 points 11 begins BPL"},
        // A text may also be left out altogether.
        {"word 1 2 3 4 -1 - L", "\"\" box 1 2 3 4 confidence -1 points - begins L"},
    };
    std::string content = "# a comment, then an empty line\n\n";
    for (const TSetting& setting : settings) {
        content += setting.Line + "\n";
    }
    for (const TWordLine& word : words) {
        content += std::string(word.Line) + "\n";
    }
    const std::string script = scratch.File("script.txt");
    WriteFile(script, content);
    ASSERT_EQ(ApplyScript(s, script), std::nullopt);

    const FakeTesseract& control = s.Fakes.Tesseract();
    for (const TSetting& setting : settings) {
        EXPECT_EQ(setting.Field(control), setting.Value) << setting.Line;
    }
    // Stops here on a wrong count, as the loop below reads that many entries.
    ASSERT_EQ(control.word_count, static_cast<int>(std::size(words)));
    for (std::size_t i = 0; i < std::size(words); ++i) {
        EXPECT_EQ(WordFields(control.words[i]), words[i].Fields) << words[i].Line;
    }

    // The log file gets every line, also while a sink is connected; emptying its name ends it.
    TessBaseAPI* handle = s.Tess.CreateAPI();
    s.Tess.SetPageSegMode(handle, tesseract::PSM_AUTO);
    s.Fakes.Tesseract().frame.log_file[0] = '\0';
    s.Tess.DeleteAPI(handle);
    EXPECT_EQ(ReadFile(log), "TessBaseAPICreate\nTessBaseAPISetPageSegMode 3\n");
    EXPECT_EQ(s.Fakes.Log(),
              (std::vector<std::string>{"TessBaseAPICreate", "TessBaseAPISetPageSegMode 3",
                                        "TessBaseAPIDelete"}));
}

TEST(FakeTesseract, RefusesABadScriptWhole) {
    struct TCase {
        const char* Line;
        // The reason alone; the test puts the script's path and the line number in front of it.
        const char* Reason;
    };
    const TCase cases[] = {
        {"init_resultat 1", "unknown setting 'init_resultat'"},
        {"init_result", "expected a number for init_result, got ''"},
        {"init_result 1 2", "expected a number for init_result, got '1 2'"},
        {"stderr_noise yes", "expected 0 or 1 for stderr_noise, got 'yes'"},
        {"page_text a\\qb", "unknown escape \\q"},
        {"page_text trailing\\", "a text ends in a lone backslash"},
        {"word 1 2 3", "missing the bottom edge"},
        {"word 1 2 3 4 high - - x", "expected a number for the confidence, got 'high'"},
        {"word 1 2 3 4 50 - X x", "unknown beginnings 'X'"},
        {"word 1 2 3 4 50 - - 0123456789012345678901234567890123456789012345678901234567890123",
         "the word's text longer than 63 bytes"},
    };
    TSession s;
    const TTempFolder scratch;
    const std::string script = scratch.File("script.txt");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        WriteFile(script, "init_result 7\nword 1 2 3 4 50 - - ok\n" + std::string(c.Line) + "\n");
        EXPECT_EQ(ApplyScript(s, script), script + ":3: " + c.Reason);
        // Nothing of the file applies, not even its good lines.
        EXPECT_EQ(s.Fakes.Tesseract().init_result, 0);
        EXPECT_EQ(s.Fakes.Tesseract().word_count, 0);
    }
    // With a file that cannot be opened there is no line to name, so the message goes straight
    // from the path to the system's reason.
    EXPECT_EQ(ApplyScript(s, scratch.File("missing.txt")),
              scratch.File("missing.txt") + ": cannot open: No such file or directory");
}

TEST(FakeTesseract, RepeatsTheScriptedWordsWithoutStoringThem) {
    TSession s;
    s.Fakes.SetWords({
        {"a", TFakeBox{1, 1, 2, 2}, 10.0f, std::nullopt, "", true, true, true},
        {"b", TFakeBox{3, 3, 4, 4}, 20.0f, std::nullopt, "", false, false, false},
        {"c", TFakeBox{5, 5, 6, 6}, 30.0f, std::nullopt, "", false, false, true},
    });
    // Three words repeated 4 times make 12 stops by word. By line the iterator stops at a and c in
    // each round, which makes 8.
    s.Fakes.Tesseract().word_repeat = 4;
    TessBaseAPI* handle = s.ReadyHandle();
    ASSERT_EQ(s.Tess.Recognize(handle, nullptr), 0);

    struct TWalk {
        TessPageIteratorLevel Level;
        const char* Texts;  // of the words the iterator stops at
    };
    const TWalk walks[] = {
        {tesseract::RIL_WORD, "abcabcabcabc"},
        // Moving by line also follows the repeated words' beginnings: a, c, a, c, ...
        {tesseract::RIL_TEXTLINE, "acacacac"},
    };
    for (const TWalk& walk : walks) {
        SCOPED_TRACE(walk.Level);
        std::string texts;
        // Each walk takes a new iterator, since the one before it stands at the end of the page.
        TessResultIterator* iterator = s.Tess.GetIterator(handle);
        do {
            char* text = s.Tess.IteratorText(iterator, tesseract::RIL_WORD);
            // Every scripted word here has a text, so null is not checked for; a word with a null
            // text would break this line.
            texts += text;
            s.Tess.DeleteText(text);
        } while (s.Tess.IteratorNext(iterator, walk.Level));
        s.Tess.DeleteIterator(iterator);
        EXPECT_EQ(texts, walk.Texts);
    }

    s.Tess.DeleteAPI(handle);
    EXPECT_TRUE(s.Fakes.AllReleased());
}

// The text a child's standard stream holds: under Windows the C runtime writes line ends in
// text mode, as CR LF.
std::string StreamText(const std::string& Lines) {
    // Elsewhere the bytes arrive as the child wrote them. Under Windows "a\n" is expected as
    // "a\r\n".
    if (!kWindows) {
        return Lines;
    }
    std::string text;
    for (const char c : Lines) {
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return text;
}

TEST(FakeLibraries, PrintTheirNoiseOnBothStandardStreamsOnlyWhenAsked) {
    // The lines follow the order of the probe's calls: Init2, Recognize, then the failing
    // pixReadMem. Both streams get one line per call.
    const std::string out =
        "fake tesseract: TessBaseAPIInit2 says hello on standard output\n"
        "fake tesseract: TessBaseAPIRecognize says hello on standard output\n"
        "fake leptonica: pixReadMem failed, says standard output\n";
    const std::string err =
        "fake tesseract: TessBaseAPIInit2 complains on standard error\n"
        "fake tesseract: TessBaseAPIRecognize complains on standard error\n"
        "Error in pixReadMem: Unknown format: no pix returned\n";
    struct TCase {
        const char* Name;
        std::vector<std::string> Arguments;  // "noisy": through the control blocks
        const char* Environment;             // FAKE_TESSERACT_STDERR and FAKE_LEPTONICA_STDERR
        bool Noisy;
    };
    const TCase cases[] = {
        {"not asked", {}, "0", false},
        {"asked through the control blocks", {"noisy"}, "0", true},
        {"asked by the environment", {}, "1", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProcessOptions options;
        // Both variables are given in every case, "0" included, so that a value set where the
        // tests run cannot make the quiet case noisy.
        options.Environment = {{"FAKE_TESSERACT_STDERR", c.Environment},
                               {"FAKE_LEPTONICA_STDERR", c.Environment}};
        const TProcessResult result = RunProcess(VANTOR_FAKE_NOISE_PROBE, c.Arguments, options);
        // The probe exits 1 when one of its calls answers unexpectedly, so this also shows that
        // printing noise leaves the results unchanged.
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Stdout, c.Noisy ? StreamText(out) : "");
        EXPECT_EQ(result.Stderr, c.Noisy ? StreamText(err) : "");
    }
}

TEST(FakeLeptonica, ReadsTheHeaderOfItsFormat) {
    TSession s;
    const auto readHeader = s.Lept.ReadHeader;
    struct TCase {
        std::string Bytes;
        // Leptonica's convention, the reverse of a bool: 0 is success and 1 is failure.
        l_ok Result;
        std::vector<l_int32> Header;  // format, width, height, bits per sample, samples, cmap
    };
    const TCase cases[] = {
        {FakeImageText(40, 30), 0, {0, 40, 30, 8, 1, 0}},
        {"GIF89a", 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        // Starts at -1 so that the zeros expected for the refused bytes prove that the fake wrote
        // them. With a vector of zeros, outputs left untouched would pass unnoticed.
        std::vector<l_int32> header(6, -1);
        EXPECT_EQ(
            readHeader(reinterpret_cast<const l_uint8*>(c.Bytes.data()), c.Bytes.size(), &header[0],
                       &header[1], &header[2], &header[3], &header[4], &header[5]),
            c.Result);
        EXPECT_EQ(header, c.Header);
    }
    // Every output is optional.
    const std::string bytes = FakeImageText(7, 9);
    l_int32 width = 0;
    EXPECT_EQ(readHeader(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), nullptr,
                         &width, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(width, 7);
    // Two calls from the loop and the one with a single output; the refused read counts too. No
    // image is alive afterwards, because reading a header creates none.
    EXPECT_EQ(s.Fakes.Leptonica().read_header_calls, 3);
    EXPECT_EQ(s.Fakes.Leptonica().live_images, 0);
}

}  // namespace
}  // namespace vantor::test
