// SPDX-License-Identifier: Apache-2.0
// The control blocks of the fake Tesseract and Leptonica libraries that the tests load in
// place of the real ones.
//
// Each fake library keeps one process-wide control block, returned by its exported
// FakeTesseractControl() / FakeLeptonicaControl(). Both blocks begin with the same frame
// (FakeFrameControl: the call log, quiet, noise, misuse), then hold what is the fake's own. A
// test writes the fields marked "script" before it hands the fake's path to the engine, and
// reads the fields marked "record" and the call log afterwards. FakeTesseractReset() /
// FakeLeptonicaReset() restore the defaults named here, disconnect the log sink, close the log
// file and forget every handle the fake handed out (without freeing it: a leaking test must
// not turn into a double free in the next one).
//
// The blocks hold plain data only (fixed buffers, no library types), so they mean the same on
// both sides of the dlopen boundary. Texts that do not fit their buffer are the scripting
// code's error; tests/support offers checked setters.
//
// Threading: each fake serialises its own entry points with one lock. The fakes write "record"
// fields while a call runs; a test reads them once the engine call that caused them returned.
//
// Every call into a fake appends one line to the call log: the function's name, then the
// arguments that matter, separated by single spaces (pointer values never appear; a null
// pointer where one is optional appears as "null", a null text argument as "(null)"). The
// lines are listed next to each entry point in fake_tesseract.cpp and fake_leptonica.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Receives every call-log line of a fake, in call order, while the fake's lock is held. `Line`
// is valid for the duration of the call only.
typedef void (*FakeLogSink)(void* Context, const char* Line);

enum {
    FAKE_LOG_LINES = 1024,
    FAKE_LOG_LINE_CAPACITY = 160,
    FAKE_PAGE_TEXT_CAPACITY = 1024,
    FAKE_WORD_TEXT_CAPACITY = 64,
    FAKE_FONT_NAME_CAPACITY = 32,
    FAKE_MAX_WORDS = 64,
    FAKE_NAME_CAPACITY = 64,
    FAKE_VALUE_CAPACITY = 256,
    FAKE_PATH_CAPACITY = 512,
    FAKE_MAX_VARIABLES = 32,
};

// How the last TessBaseAPIRecognize ended.
enum FakeRecognizeOutcome {
    FAKE_RECOGNIZE_NOT_RUN = 0,
    // Ran to the end and returned `recognize_result`.
    FAKE_RECOGNIZE_COMPLETED = 1,
    // The monitor's cancel function answered true; returned `cancel_result`.
    FAKE_RECOGNIZE_CANCELLED = 2,
    // The monitor's deadline passed; returned `deadline_result`.
    FAKE_RECOGNIZE_DEADLINE = 3,
    // Refused at once with -1, as Tesseract does: invalid handle or monitor, no successful
    // TessBaseAPIInit2, or no image since creation or the last TessBaseAPIClear.
    FAKE_RECOGNIZE_REFUSED = 4,
};

// A plain (own) call log, used while no sink is connected. Lines longer than
// FAKE_LOG_LINE_CAPACITY - 1 are cut; lines past FAKE_LOG_LINES are dropped and counted.
struct FakeCallLog {
    int count;
    int dropped;
    char lines[FAKE_LOG_LINES][FAKE_LOG_LINE_CAPACITY];
};

// What both fakes' control blocks begin with. Defaults are zero / false / empty.
struct FakeFrameControl {
    // ---- Wiring. When `log_sink` is set every line goes to it alone, else to `own_log`.
    FakeLogSink log_sink;
    void* log_context;

    // ---- Script.
    // When not empty, every call-log line is also appended to this file (one line each,
    // flushed at once), whether or not a sink is connected: the call log of a fake loaded by
    // another process.
    char log_file[FAKE_PATH_CAPACITY];
    // For benchmarks and long runs: no call log of any kind (nor, in the fake Tesseract, image
    // checksums), so that what remains to be measured is the caller.
    bool quiet;
    // The fake prints a line to standard output and one to standard error where the real
    // library prints its diagnostics (see each fake). Also set by a non-empty
    // FAKE_TESSERACT_STDERR / FAKE_LEPTONICA_STDERR other than "0".
    bool stderr_noise;

    // ---- Record.
    // Calls that passed a null, foreign or already released object where a live one was
    // needed (the delete functions accept null), and the fake's other kinds of misuse.
    int invalid_calls;
    FakeCallLog own_log;
};

// One word of the scripted page, as the result and page iterators report it.
struct FakeWord {
    // TessResultIteratorGetUTF8Text answers null when set, otherwise a copy of `text` (which
    // may be empty).
    bool text_null;
    char text[FAKE_WORD_TEXT_CAPACITY];
    // TessPageIteratorBoundingBox answers TRUE and writes the box when set; otherwise it answers
    // FALSE and writes nothing.
    bool has_box;
    int left, top, right, bottom;
    // TessResultIteratorConfidence, at any level.
    float confidence;
    // TessResultIteratorWordFontAttributes writes `point_size` to *pointsize, 0 to *font_id and
    // false to every flag when set; otherwise it writes nothing. It returns `font_name`, or null
    // when that is empty.
    bool has_point_size;
    int point_size;
    char font_name[FAKE_FONT_NAME_CAPACITY];
    // TessPageIteratorIsAtBeginningOf for levels 0 (block), 1 (paragraph) and 2 (line); levels
    // 3 (word) and 4 (symbol) answer TRUE on any word.
    bool begins_block;
    bool begins_paragraph;
    bool begins_line;
    // TessResultIteratorWordIsFromDictionary.
    bool in_dictionary;
    // TessPageIteratorBlockType and TessPageIteratorParagraphInfo on this word (the block's
    // and the paragraph's first word is the one that counts); is_crown is always FALSE.
    int block_type;
    int justification;
    bool list_item;
    int first_line_indent;
};

// One accepted TessBaseAPISetVariable.
struct FakeVariable {
    char name[FAKE_NAME_CAPACITY];
    char value[FAKE_VALUE_CAPACITY];
};

struct FakeTesseract {
    // Noise: TessBaseAPIInit2 and TessBaseAPIRecognize print a line on each standard stream.
    // Misuse also counts the use of an iterator after its handle was cleared, re-initialised,
    // given a new image or rectangle, recognised again or deleted, and calls that change, read
    // or delete a handle while TessBaseAPIRecognize runs on it (from its cancel function,
    // say), where the real library would crash.
    FakeFrameControl frame;

    // ---- Script. Defaults are zero / false / empty unless stated.
    // TessBaseAPICreate answers null.
    bool create_returns_null;
    // Returned by TessBaseAPIInit2; 0 marks the handle initialised.
    int init_result;
    // The one variable name the fake does not know, as Tesseract knows no misspelt one:
    // TessBaseAPISetVariable answers FALSE for it, TessBaseAPIInit4 skips it and the
    // TessBaseAPIGet*Variable calls find nothing. Empty: the fake knows every name.
    char reject_variable[FAKE_NAME_CAPACITY];
    // Returned by TessBaseAPIRecognize when it runs to the end.
    int recognize_result;
    // TessBaseAPIRecognize takes this long; split evenly between the cancel polls, and watched
    // against the monitor's deadline every 10 ms at most.
    int recognize_sleep_ms;
    // TessBaseAPIRecognize calls the monitor's cancel function this many times, as
    // cancel(cancel_this, k) for k = 0, 1, ..., each after its share of the sleep and after
    // the deadline check, and stops at the first true answer.
    int cancel_polls;
    // Returned when the cancel function answered true. Default -1.
    int cancel_result;
    // Returned when the monitor's deadline passed. Default -1.
    int deadline_result;
    // TessMonitorCreate answers null.
    bool monitor_create_returns_null;
    // TessBaseAPIGetUTF8Text answers null when set, else a copy of `page_text`.
    bool page_text_null;
    char page_text[FAKE_PAGE_TEXT_CAPACITY];
    // TessBaseAPIMeanTextConf.
    int mean_confidence;
    // TessBaseAPIGetIterator answers null.
    bool iterator_returns_null;
    // Tesseract's copy of every image it is given fails, as when memory runs out:
    // TessBaseAPIGetInputImage answers null.
    bool image_copy_fails;
    // The page walked by every result iterator, which starts at words[0].
    int word_count;
    FakeWord words[FAKE_MAX_WORDS];

    // ---- Record.
    // The last TessBaseAPIInit2's or TessBaseAPIInit4's folder, languages and mode; init_mode
    // is -1 before the first one.
    bool init_datapath_null;
    char init_datapath[FAKE_PATH_CAPACITY];
    bool init_language_null;
    char init_language[FAKE_NAME_CAPACITY];
    int init_mode;
    // Accepted TessBaseAPISetVariable calls, in order; later ones past the capacity are counted
    // in variable_count but not stored.
    int variable_count;
    FakeVariable variables[FAKE_MAX_VARIABLES];
    // Calls of the monitor's cancel function during the last TessBaseAPIRecognize.
    int cancel_calls;
    // A FakeRecognizeOutcome.
    int recognize_outcome;
    // FakeChecksum of the height * bytes_per_line bytes of the last TessBaseAPISetImage; 0
    // when it had no data or no rows.
    std::uint32_t image_checksum;
    // image_checksum as the last TessBaseAPIRecognize found it: the pixels it recognised.
    std::uint32_t recognized_checksum;
    // Objects handed out and not yet released.
    int live_apis;
    int live_texts;
    int live_iterators;
    int live_monitors;

    // ---- Script, continued.
    // When > 0 the iterators walk the scripted words this many times over, so that a page of
    // word_count * word_repeat words costs no more memory than word_count words.
    int word_repeat;
    // TessBaseAPIGetLoadedLanguagesAsVector answers the languages in `loaded_languages`
    // ("+"-separated; empty: none) when set. Otherwise it answers the languages that the
    // handle's last TessBaseAPIInit2 was given, as if each had loaded: split at "+", without
    // empty items and without those excluded by a leading "~".
    bool script_loaded_languages;
    char loaded_languages[FAKE_NAME_CAPACITY];

    // ---- Record, continued.
    // Arrays from TessBaseAPIGetLoadedLanguagesAsVector not yet released by
    // TessDeleteTextArray.
    int live_text_arrays;
    // Choice iterators not yet released by TessChoiceIteratorDelete.
    int live_choice_iterators;
    // Renderers not yet released by TessDeleteResultRenderer.
    int live_renderers;

    // ---- Script, continued.
    // TessResultRendererAddImage answers FALSE.
    bool render_fails;
    // TessResultRendererEndDocument writes nothing and answers TRUE: a renderer whose last
    // write was lost.
    bool render_end_lost;
    // TessResultRendererAddImage writes this many bytes more after each page's line, the
    // byte at offset i of the page being 'a' + i % 26: a document as large as a test needs.
    int render_page_bytes;

    // ---- Script, continued: the failures of the real library that no return code shows.
    // TessBaseAPIRecognize, once it has accepted its arguments and before anything else,
    // prints `fault_message` and a line break on standard error (when not empty), sleeps
    // `hang_ms` without asking the monitor (as page layout analysis does), allocates and
    // fills `allocate_mb` megabytes with operator new (whose std::bad_alloc leaves the call),
    // then ends the process: by `fault_signal` when > 0 (11 is an access violation,
    // 6 calls abort(), others are raised) or with exit code `fault_exit` when > 0.
    int hang_ms;
    int allocate_mb;
    int fault_signal;
    int fault_exit;
    char fault_message[FAKE_VALUE_CAPACITY];
    // TessBaseAPIInit2 takes this long.
    int init_hang_ms;
    // When > 0, the failures above strike only an image this many pixels wide.
    int fault_width;
    // Names of environment variables, separated by spaces: TessBaseAPICreate logs a line
    // "environment <name>=<value>", or "environment <name> unset", for each after its own, so
    // that a test reads the environment of the process that loaded the fake.
    char log_environment[FAKE_NAME_CAPACITY];
    // When not empty, a renderer's extension ("hocr"): TessResultRendererBeginDocument of
    // such a renderer, whose file is open by then, fails as TessBaseAPIRecognize's failures
    // above do (fault_message, hang_ms, allocate_mb, fault_signal, fault_exit), whatever
    // fault_width says.
    char begin_fault_format[FAKE_NAME_CAPACITY];
};

struct FakeLeptonica {
    // Noise: pixReadMem prints a line on each standard stream when it fails to decode, as
    // Leptonica's error messages do.
    FakeFrameControl frame;

    // ---- Script.
    // pixClipRectangle returns null.
    int clip_returns_null;
    // pixReadMem and pixReadMemFromMultipageTiff take this long before they decode, holding
    // the fake's lock and asking nothing, as a large image's decoding does. Set from
    // FAKE_LEPTONICA_DECODE_MS when the fake is loaded (for a worker's fake).
    int decode_sleep_ms;

    // ---- Record.
    // Images made by pixReadMem, pixReadMemFromMultipageTiff, pixClipRectangle, pixCreate and
    // pixFindSkewAndDeskew and not yet destroyed (a clone counts with its image).
    int live_images;
    // Boxes made by boxCreate and not yet destroyed.
    int live_boxes;
    // Calls of pixReadHeaderMem.
    int read_header_calls;

    // ---- Script: the skew finder (pixFindSkewAndDeskew).
    // It finds a skew it trusts and returns a straightened copy of the image's size; otherwise
    // (the default) it returns the image itself, as Leptonica's clone.
    int skew_found;
    // The angle it answers, in degrees, found or not.
    float skew_angle;
    // It fails and returns null.
    int deskew_returns_null;

    // ---- Record: the image the skew finder was last given.
    // Its depth, and FakeChecksum over its pixel words as they lie in memory (wpl * h words);
    // 0 for an image without pixels (all but pixCreate's).
    int deskew_depth;
    std::uint32_t deskew_checksum;
};

FakeTesseract* FakeTesseractControl(void);
void FakeTesseractReset(void);
FakeLeptonica* FakeLeptonicaControl(void);
void FakeLeptonicaReset(void);

// Applies a script file to the fake Tesseract's control block, on top of what it holds (each
// "word" line appends a word). Answers true; on a bad file answers false, changes nothing and
// writes the reason ("<path>:<line>: <what>") to `Error`, cut to `ErrorCapacity` bytes.
//
// The fake applies the file named by FAKE_TESSERACT_SCRIPT by itself, once, when the library
// is first used (a bad file then aborts the process with the reason on standard error), so a
// program that loads the fake can be scripted from the environment. FakeTesseractReset does
// not apply it again.
//
// One setting per line; blank lines and lines starting with '#' are ignored. Numbers are
// decimal, flags 0 or 1, texts the rest of the line with the escapes \\ \r \n \t:
//   create_returns_null <flag>            init_result <int>
//   reject_variable <text>                recognize_result <int>
//   recognize_sleep_ms <int>              cancel_polls <int>
//   cancel_result <int>                   deadline_result <int>
//   monitor_create_returns_null <flag>    page_text_null <flag>
//   page_text <text>                      mean_confidence <int>
//   iterator_returns_null <flag>          word_repeat <int>
//   image_copy_fails <flag>
//   stderr_noise <flag>                   log_file <text>
//   loaded_languages <text>               (sets script_loaded_languages too)
//   hang_ms <int>                         allocate_mb <int>
//   fault_signal <int>                    fault_exit <int>
//   fault_message <text>                  init_hang_ms <int>
//   fault_width <int>                     render_fails <flag>
//   render_end_lost <flag>
//   log_environment <text>                begin_fault_format <text>
//   word <left> <top> <right> <bottom> <confidence> <point size> <begins> <text>
//   layout <block type> <justification> <list item flag> <first line indent>  (the last word)
// A word's box is four integers, or "- - - -" for none; its confidence a float; its point
// size an integer or "-" for none; <begins> any of the letters B (block), P (paragraph) and
// L (line), or "-" for none, and D when the word is from the dictionary; its text everything
// after the single space that follows <begins>.
//
// The structure: a block's, paragraph's or line's box is the union of its words' boxes, from
// the word that begins it to the next word that begins one of its level; a baseline runs from
// the box's left to its right, 2 pixels above its bottom. The symbols of a word are its UTF-8
// characters, each an equal share of the word's box (the last takes what is left), with the
// word's confidence. A symbol's choices are the symbol itself at the word's confidence and,
// while the handle's "lstm_choice_mode" is set to a value other than "0", also "~" at half
// that confidence.
bool FakeTesseractApplyScript(const char* Path, char* Error, std::size_t ErrorCapacity);

typedef FakeTesseract* (*FakeTesseractControlFn)(void);
typedef FakeLeptonica* (*FakeLeptonicaControlFn)(void);
typedef void (*FakeResetFn)(void);
typedef bool (*FakeApplyScriptFn)(const char* Path, char* Error, std::size_t ErrorCapacity);

}  // extern "C"

// FNV-1a over `Size` bytes: the fingerprint recorded for TessBaseAPISetImage's pixels.
inline std::uint32_t FakeChecksum(const unsigned char* Data, std::size_t Size) noexcept {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < Size; ++i) {
        hash ^= Data[i];
        hash *= 16777619u;
    }
    return hash;
}
