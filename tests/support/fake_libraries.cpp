// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fake_libraries.h"

#include <algorithm>
#include <atomic>
#include <locale>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "os/modules.h"

namespace vantor::test {
namespace {

// Loads the two fake libraries, scripts them through their control blocks and joins their logs
// into one. Construction opens both modules, claims GActive, fetches the control and reset
// functions, resets both fakes and only then installs Collect as their log sink. Lines logged by
// either fake reach Collect, which appends them under FLogLock and wakes WaitForLine. The
// scripting methods write the control blocks without that lock, so a test scripts a fake before
// another thread calls it.
std::atomic<bool> GActive{false};

}  // namespace

// Through the library's own loader, so that the fakes load the same way on every platform.
TLoadedModule::TLoadedModule(std::string Path) : FPath(std::move(Path)) {
    std::string error;
    FHandle = platform::OpenModule(FPath, /*rooted=*/true, error);
    if (!FHandle) {
        throw std::runtime_error("cannot load " + FPath + ": " +
                                 (error.empty() ? std::string("unknown error") : error));
    }
}

TLoadedModule::~TLoadedModule() {
    // A constructor that throws never leads here, so FHandle is always an open module.
    platform::CloseModule(FHandle);
}

void* TLoadedModule::Symbol(const char* Name) const {
    return platform::ModuleSymbol(FHandle, Name);
}

void* TLoadedModule::RequireSymbol(const char* Name) const {
    void* address = Symbol(Name);
    if (!address) {
        throw std::runtime_error(FPath + " does not export " + Name);
    }
    return address;
}

TFakeLibraries::TFakeLibraries(std::string TesseractPath, std::string LeptonicaPath)
    : FTesseractModule(std::move(TesseractPath)), FLeptonicaModule(std::move(LeptonicaPath)) {
    // exchange tests and claims the flag in one step, so two threads cannot both pass. The loser
    // throws outside the try below, which leaves the flag with its owner.
    if (GActive.exchange(true)) {
        throw std::logic_error("only one TFakeLibraries may exist at a time");
    }
    try {
        FTesseract = FTesseractModule.Require<FakeTesseractControlFn>("FakeTesseractControl")();
        FResetTesseract = FTesseractModule.Require<FakeResetFn>("FakeTesseractReset");
        FLeptonica = FLeptonicaModule.Require<FakeLeptonicaControlFn>("FakeLeptonicaControl")();
        FResetLeptonica = FLeptonicaModule.Require<FakeResetFn>("FakeLeptonicaReset");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the claim is given up here;
        // otherwise every later TFakeLibraries in the process would be refused.
        GActive = false;
        throw;
    }
    // Resetting comes before the sinks are set because a reset also disconnects the log.
    FResetTesseract();
    FResetLeptonica();
    FTesseract->frame.log_context = this;
    FTesseract->frame.log_sink = &Collect;
    FLeptonica->frame.log_context = this;
    FLeptonica->frame.log_sink = &Collect;
}

TFakeLibraries::~TFakeLibraries() {
    // The reset functions live inside the modules, which the member destructors unload only after
    // this body. Resetting here also detaches Collect before FLog and its mutex are destroyed.
    FResetTesseract();
    FResetLeptonica();
    GActive = false;
}

void TFakeLibraries::Collect(void* Context, const char* Line) {
    auto* self = static_cast<TFakeLibraries*>(Context);
    {
        std::lock_guard lock(self->FLogLock);
        self->FLog.emplace_back(Line);
    }
    // Notifying after the lock is released lets a woken waiter take it at once.
    self->FLogGrew.notify_all();
}

void TFakeLibraries::SetPageText(std::optional<std::string_view> Text) {
    // SetText throws before it writes anything, so a text that is too long leaves both the old
    // text and the old null flag in place.
    SetText(FTesseract->page_text, Text.value_or(std::string_view()));
    FTesseract->page_text_null = !Text.has_value();
}

std::string ScriptText(std::string_view Text) {
    std::string result;
    for (const char c : Text) {
        switch (c) {
            case '\\':
                // Doubling the backslash keeps escapes unambiguous: a line feed becomes the two
                // characters \n, while a backslash followed by n becomes the three characters \\n.
                result += "\\\\";
                break;
            case '\r':
                result += "\\r";
                break;
            case '\n':
                result += "\\n";
                break;
            default:
                result += c;
        }
    }
    return result;
}

std::string ScriptOf(const std::vector<TFakeWordScript>& Words) {
    std::ostringstream script;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever global
    // locale a test has set.
    script.imbue(std::locale::classic());
    for (const TFakeWordScript& word : Words) {
        if (!word.Text) {
            throw std::invalid_argument("a script cannot give a word a null text");
        }
        script << "word ";
        if (word.Box) {
            script << word.Box->Left << ' ' << word.Box->Top << ' ' << word.Box->Right << ' '
                   << word.Box->Bottom;
        } else {
            // Four dashes, one for each side, keep the number of fields the same with or without a
            // box.
            script << "- - - -";
        }
        script << ' ' << word.Confidence << ' ';
        if (word.PointSize) {
            script << *word.PointSize;
        } else {
            script << '-';
        }
        std::string begins;
        begins += word.BeginsBlock ? "B" : "";
        begins += word.BeginsParagraph ? "P" : "";
        begins += word.BeginsLine ? "L" : "";
        begins += word.InDictionary ? "D" : "";
        // The text goes last and keeps its spaces. Box 1 2 3 4, confidence 90.5, no point size,
        // BeginsLine and the text "a b" give "word 1 2 3 4 90.5 - L a b".
        script << ' ' << (begins.empty() ? "-" : begins) << ' ' << ScriptText(*word.Text) << '\n';
        script << "layout " << word.BlockType << ' ' << word.Justification << ' '
               << (word.ListItem ? 1 : 0) << ' ' << word.FirstLineIndent << '\n';
    }
    return script.str();
}

void TFakeLibraries::SetWords(const std::vector<TFakeWordScript>& Words) {
    // Checked before the first write, so a page that is too long changes nothing; exactly
    // FAKE_MAX_WORDS words still fit.
    if (Words.size() > FAKE_MAX_WORDS) {
        throw std::length_error("a fake page holds at most " + std::to_string(FAKE_MAX_WORDS) +
                                " words");
    }
    for (std::size_t i = 0; i < Words.size(); ++i) {
        const TFakeWordScript& script = Words[i];
        FakeWord& word = FTesseract->words[i];
        // Clearing the slot first keeps values of an earlier script, such as the sides of a box,
        // from showing through where this word sets none.
        word = FakeWord{};
        word.text_null = !script.Text.has_value();
        SetText(word.text, script.Text.value_or(std::string()));
        word.has_box = script.Box.has_value();
        if (script.Box) {
            word.left = script.Box->Left;
            word.top = script.Box->Top;
            word.right = script.Box->Right;
            word.bottom = script.Box->Bottom;
        }
        word.confidence = script.Confidence;
        word.has_point_size = script.PointSize.has_value();
        word.point_size = script.PointSize.value_or(0);
        SetText(word.font_name, script.FontName);
        word.begins_block = script.BeginsBlock;
        word.begins_paragraph = script.BeginsParagraph;
        word.begins_line = script.BeginsLine;
        word.in_dictionary = script.InDictionary;
        word.block_type = script.BlockType;
        word.justification = script.Justification;
        word.list_item = script.ListItem;
        word.first_line_indent = script.FirstLineIndent;
    }
    // Slots beyond the new count keep their old contents; the count alone ends the page.
    FTesseract->word_count = static_cast<int>(Words.size());
}

void TFakeLibraries::RejectVariable(std::string_view Name) {
    SetText(FTesseract->reject_variable, Name);
}

std::vector<std::string> TFakeLibraries::Log() const {
    std::lock_guard lock(FLogLock);
    return FLog;
}

void TFakeLibraries::ClearLog() {
    std::lock_guard lock(FLogLock);
    FLog.clear();
}

bool TFakeLibraries::WaitForLine(std::string_view Line, std::chrono::milliseconds Timeout) const {
    std::unique_lock lock(FLogLock);
    // The predicate is tested before waiting, so a line already in the log answers true at once,
    // and again after each wake-up and at the timeout.
    return FLogGrew.wait_for(
        lock, Timeout, [&] { return std::find(FLog.begin(), FLog.end(), Line) != FLog.end(); });
}

::testing::AssertionResult TFakeLibraries::AllReleased() const {
    const std::pair<const char*, int> counts[] = {
        {"live TessBaseAPI handles", FTesseract->live_apis},
        {"live Tesseract texts", FTesseract->live_texts},
        {"live result iterators", FTesseract->live_iterators},
        {"live monitors", FTesseract->live_monitors},
        {"live language arrays", FTesseract->live_text_arrays},
        {"live choice iterators", FTesseract->live_choice_iterators},
        {"live renderers", FTesseract->live_renderers},
        {"invalid Tesseract calls", FTesseract->frame.invalid_calls},
        {"live Leptonica images", FLeptonica->live_images},
        {"invalid Leptonica calls", FLeptonica->frame.invalid_calls},
    };
    std::string problems;
    for (const auto& [what, count] : counts) {
        // Negative counts are reported too. One live monitor and two invalid Tesseract calls read
        // "live monitors: 1, invalid Tesseract calls: 2".
        if (count != 0) {
            problems +=
                (problems.empty() ? "" : ", ") + std::string(what) + ": " + std::to_string(count);
        }
    }
    if (problems.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << problems;
}

}  // namespace vantor::test
