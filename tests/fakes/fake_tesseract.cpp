// SPDX-License-Identifier: Apache-2.0
// The fake Tesseract: every C entry point of native/tesseract_entry_points.inc except
// TessVersion (fake_tesseract_version.cpp), defined with the prototypes of <tesseract/capi.h>
// so that a signature drifting from the installed header fails to compile. The header's
// opaque handle types stand for the fake's own objects (TApi, TIterator, TMonitor); callers
// only ever pass them back.
//
// The behaviour is scripted, and calls are recorded, through the FakeTesseract control block
// (fake_control.h). The comment above each entry point gives its call-log line. A process
// that cannot reach the control block scripts the fake with a file named by
// FAKE_TESSERACT_SCRIPT, applied when the fake is first used.
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_control.h"
#include "tests/fakes/fake_frame.h"
#include "tests/fakes/fake_tesseract_internal.h"

namespace vantor::fakes {
namespace {

using TClock = std::chrono::steady_clock;

// Behind TessBaseAPI*.
struct TApi {
    // Replaced whenever the handle's results become invalid; an iterator is valid only while
    // the handle still has the generation it was made with.
    std::uint64_t Generation = 0;
    bool Initialized = false;
    bool HasImage = false;
    // The width of the image it was given last.
    int ImageWidth = 0;
    int ImageHeight = 0;
    // TessBaseAPIRecognize runs on this handle (outside the fake's lock).
    bool Recognizing = false;
    // What the last TessBaseAPIInit2 was given as languages.
    std::string Languages;
    // "lstm_choice_mode" was last set to a value other than "0".
    bool Choices = false;
    // The last TessBaseAPISetInputName; nullopt for none.
    std::optional<std::string> InputName;
    // The values of the variables set by TessBaseAPIInit4 and TessBaseAPISetVariable.
    std::map<std::string, std::string> Values;
};

// Behind TessResultRenderer*: writes "<base>.<extension>" as Tesseract's renderers do, one
// line per call (fake_control.h).
struct TRenderer {
    std::FILE* File = nullptr;
    std::string Extension;
    int Pages = 0;
};

// Behind TessResultIterator* and, the very same object, TessPageIterator*.
struct TIterator {
    const TApi* Api = nullptr;
    std::uint64_t Generation = 0;
    int Index = 0;
    // The symbol of the word at Index.
    int Symbol = 0;
};

// Behind TessChoiceIterator*.
struct TChoices {
    std::vector<std::pair<std::string, float>> Items;
    std::size_t At = 0;
};

// Behind ETEXT_DESC*.
struct TMonitor {
    TessCancelFunc Cancel = nullptr;
    void* CancelThis = nullptr;
    std::optional<TClock::time_point> Deadline;
    // Written by TessBaseAPIRecognize outside the lock.
    std::atomic<int> Progress{0};
};

struct TState : TFakeFrame<FakeTesseract> {
    // Generations are unique across handles, so a stale iterator can never match a new handle
    // that happens to reuse its handle's address.
    std::uint64_t NextGeneration = 1;
    THandles<TApi> Apis{Block.live_apis, Block.frame.invalid_calls};
    THandles<TIterator> Iterators{Block.live_iterators, Block.frame.invalid_calls};
    THandles<TMonitor> Monitors{Block.live_monitors, Block.frame.invalid_calls};
    THandles<char> Texts{Block.live_texts, Block.frame.invalid_calls};
    THandles<char*> TextArrays{Block.live_text_arrays, Block.frame.invalid_calls};
    THandles<TChoices> Choices{Block.live_choice_iterators, Block.frame.invalid_calls};
    THandles<TRenderer> Renderers{Block.live_renderers, Block.frame.invalid_calls};

    TState() : TFakeFrame("FAKE_TESSERACT_STDERR") {
        Reset();
        ApplyEnvironment();
    }

    // The caller holds Lock (or is the constructor).
    void Reset() {
        ResetFrame();
        Block.init_mode = -1;
        Block.cancel_result = -1;
        Block.deadline_result = -1;
        Apis.Forget();
        Iterators.Forget();
        Monitors.Forget();
        Texts.Forget();
        TextArrays.Forget();
        Choices.Forget();
        Renderers.Forget();
    }

    // Scripting from outside the process, once. A script that cannot be applied ends the
    // process at once: a run on defaults would only fail later, and less clearly.
    void ApplyEnvironment() {
        const char* script = std::getenv("FAKE_TESSERACT_SCRIPT");
        if (!script || script[0] == '\0') {
            return;
        }
        std::string error;
        if (!ApplyScript(script, Block, error)) {
            std::fprintf(stderr, "fake tesseract: FAKE_TESSERACT_SCRIPT: %s\n", error.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
};

TState& TheState() {
    static TState state;
    return state;
}

// The real library's habit of printing diagnostics: one line on each standard stream.
void Noise(const TState& State, const char* Function) {
    State.Noise("fake tesseract: " + std::string(Function) + " says hello on standard output",
                "fake tesseract: " + std::string(Function) + " complains on standard error");
}

// A live handle for a call that changes, reads or deletes what TessBaseAPIRecognize works
// on: while a recognition runs on the handle, the call counts as misuse (and still acts).
TApi* FindIdleApi(TState& State, const void* Handle) {
    TApi* api = State.Apis.Find(Handle);
    if (api && api->Recognizing) {
        ++State.Block.frame.invalid_calls;
    }
    return api;
}

// The languages the handle reports as loaded (see FakeTesseract::script_loaded_languages).
std::vector<std::string> LoadedLanguages(const TState& State, const TApi& Api) {
    const bool scripted = State.Block.script_loaded_languages;
    const std::string list = scripted ? State.Block.loaded_languages : Api.Languages;
    std::vector<std::string> languages;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t plus = std::min(list.find('+', start), list.size());
        const std::string item = list.substr(start, plus - start);
        if (!item.empty() && (scripted || item[0] != '~')) {
            languages.push_back(item);
        }
        start = plus + 1;
    }
    return languages;
}

// A live iterator whose handle has not been invalidated since the iterator was made.
const TIterator* UsableIterator(TState& State, const TIterator* Iterator) {
    if (!State.Iterators.Contains(Iterator) || !State.Apis.Contains(Iterator->Api) ||
        Iterator->Api->Generation != Iterator->Generation) {
        ++State.Block.frame.invalid_calls;
        return nullptr;
    }
    return Iterator;
}

const TIterator* UsableIterator(TState& State, const TessResultIterator* Handle) {
    return UsableIterator(State, reinterpret_cast<const TIterator*>(Handle));
}

const TIterator* UsableIterator(TState& State, const TessPageIterator* Handle) {
    return UsableIterator(State, reinterpret_cast<const TIterator*>(Handle));
}

void Invalidate(TState& State, TApi& Api) {
    Api.Generation = State.NextGeneration++;
}

// The words stored in the control block.
int ScriptedWordCount(const TState& State) {
    return std::clamp(State.Block.word_count, 0, static_cast<int>(FAKE_MAX_WORDS));
}

// The positions the iterators walk: the scripted words, word_repeat times over when set.
int WordCount(const TState& State) {
    const long long count =
        static_cast<long long>(ScriptedWordCount(State)) * std::max(State.Block.word_repeat, 1);
    return static_cast<int>(std::min<long long>(count, INT_MAX));
}

// The word at a position below WordCount.
const FakeWord& WordAt(const TState& State, int Index) {
    return State.Block.words[Index % ScriptedWordCount(State)];
}

// The word under the iterator, or null past the last one.
const FakeWord* CurrentWord(const TState& State, const TIterator& Iterator) {
    if (Iterator.Index >= WordCount(State)) {
        return nullptr;
    }
    return &WordAt(State, Iterator.Index);
}

bool BeginsAt(const FakeWord& Word, int Level) {
    switch (Level) {
        case 0:
            return Word.begins_block;
        case 1:
            return Word.begins_paragraph;
        case 2:
            return Word.begins_line;
        default:
            return true;
    }
}

// The UTF-8 characters of a word's text.
std::vector<std::string> Symbols(const FakeWord& Word) {
    std::vector<std::string> symbols;
    const std::string text = Word.text;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        symbols.push_back(text.substr(at, next - at));
        at = next;
    }
    return symbols;
}

// The box of the element of `Level` that begins at the iterator's word: at the word and symbol
// levels the word's (a symbol's share of it), above them the union of the element's words.
bool ElementBox(const TState& State, const TIterator& Iterator, int Level, int (&Box)[4]) {
    const FakeWord* word = CurrentWord(State, Iterator);
    if (!word) {
        return false;
    }
    if (Level >= 3) {
        if (!word->has_box) {
            return false;
        }
        Box[0] = word->left;
        Box[1] = word->top;
        Box[2] = word->right;
        Box[3] = word->bottom;
        const int count = static_cast<int>(Symbols(*word).size());
        if (Level == 4 && count > 0) {
            const int share = (word->right - word->left) / count;
            Box[0] = word->left + share * Iterator.Symbol;
            Box[2] = Iterator.Symbol + 1 == count ? word->right : Box[0] + share;
        }
        return true;
    }
    bool found = false;
    const int count = WordCount(State);
    for (int index = Iterator.Index; index < count; ++index) {
        const FakeWord& member = WordAt(State, index);
        if (index > Iterator.Index && BeginsAt(member, Level)) {
            break;
        }
        if (!member.has_box) {
            continue;
        }
        const int values[] = {member.left, member.top, member.right, member.bottom};
        for (int i = 0; i < 4; ++i) {
            Box[i] = !found  ? values[i]
                     : i < 2 ? std::min(Box[i], values[i])
                             : std::max(Box[i], values[i]);
        }
        found = true;
    }
    return found;
}

// A malloc'd copy of `Text` that TessDeleteText releases.
char* NewText(TState& State, const char* Text) {
    const std::size_t size = std::strlen(Text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (!copy) {
        return nullptr;
    }
    std::memcpy(copy, Text, size);
    return State.Texts.Add(copy);
}

std::string WithNull(std::string Line, const void* Pointer) {
    if (!Pointer) {
        Line += " null";
    }
    return Line;
}

// What one TessBaseAPIRecognize was scripted to do, copied so that it runs without the lock.
struct TRecognition {
    int SleepMs = 0;
    int Polls = 0;
    int Result = 0;
    int CancelResult = -1;
    int DeadlineResult = -1;
    TessCancelFunc Cancel = nullptr;
    void* CancelThis = nullptr;
    std::optional<TClock::time_point> Deadline;
    std::atomic<int>* Progress = nullptr;
};

// Tesseract's rule: a deadline has passed once the clock is beyond it.
bool Passed(const std::optional<TClock::time_point>& Deadline) {
    return Deadline && TClock::now() > *Deadline;
}

// Sleeps `Ms` milliseconds; false as soon as the deadline has passed (checked at once, then
// every 10 ms at most).
bool SleepWatching(int Ms, const std::optional<TClock::time_point>& Deadline) {
    const auto end = TClock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
        if (Passed(Deadline)) {
            return false;
        }
        const auto now = TClock::now();
        if (now >= end) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<TClock::duration>(end - now, std::chrono::milliseconds(10)));
    }
}

int Run(const TRecognition& Recognition, int& CancelCalls, int& Outcome) {
    const int sleepMs = std::max(Recognition.SleepMs, 0);
    const int polls = std::max(Recognition.Polls, 0);
    const int rounds = std::max(polls, 1);
    for (int round = 0; round < rounds; ++round) {
        const int share = sleepMs / rounds + (round == 0 ? sleepMs % rounds : 0);
        if (!SleepWatching(share, Recognition.Deadline)) {
            Outcome = FAKE_RECOGNIZE_DEADLINE;
            return Recognition.DeadlineResult;
        }
        if (round < polls && Recognition.Progress) {
            Recognition.Progress->store(100 * (round + 1) / (polls + 1));
        }
        if (round < polls && Recognition.Cancel) {
            ++CancelCalls;
            if (Recognition.Cancel(Recognition.CancelThis, round)) {
                Outcome = FAKE_RECOGNIZE_CANCELLED;
                return Recognition.CancelResult;
            }
        }
    }
    Outcome = FAKE_RECOGNIZE_COMPLETED;
    return Recognition.Result;
}

}  // namespace

void LogTesseractCall(const std::string& Line) {
    const auto lock = TheState().Enter(Line);
}

}  // namespace vantor::fakes

using namespace vantor::fakes;

extern "C" FAKE_EXPORT FakeTesseract* FakeTesseractControl() {
    return &TheState().Block;
}

extern "C" FAKE_EXPORT void FakeTesseractReset() {
    TState& state = TheState();
    const std::lock_guard lock(state.Lock);
    state.Reset();
}

extern "C" FAKE_EXPORT bool FakeTesseractApplyScript(const char* Path, char* Error,
                                                     std::size_t ErrorCapacity) {
    TState& state = TheState();
    const std::lock_guard lock(state.Lock);
    std::string error;
    if (ApplyScript(Path ? Path : "", state.Block, error)) {
        return true;
    }
    if (Error && ErrorCapacity > 0) {
        const std::size_t length = std::min(error.size(), ErrorCapacity - 1);
        std::memcpy(Error, error.data(), length);
        Error[length] = '\0';
    }
    return false;
}

// "TessDeleteText", or "TessDeleteText null".
extern "C" FAKE_EXPORT void TessDeleteText(const char* Text) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessDeleteText", Text); });
    if (Text) {
        std::free(state.Texts.Remove(Text));
    }
}

namespace vantor::fakes {
namespace {

// Logs "environment <name>=<value>" or "environment <name> unset" for each of the names.
void LogEnvironment(const std::string& Names) {
    std::size_t at = 0;
    while (at < Names.size()) {
        const std::size_t end = std::min(Names.find(' ', at), Names.size());
        const std::string name = Names.substr(at, end - at);
        at = end + 1;
        if (!name.empty()) {
            const char* value = std::getenv(name.c_str());
            LogTesseractCall("environment " + name +
                             (value ? "=" + std::string(value) : std::string(" unset")));
        }
    }
}

}  // namespace
}  // namespace vantor::fakes

// "TessBaseAPICreate", then a line for each variable of log_environment.
extern "C" FAKE_EXPORT TessBaseAPI* TessBaseAPICreate() {
    TState& state = TheState();
    std::string names;
    {
        const auto lock = state.Enter("TessBaseAPICreate");
        names = state.Block.log_environment;
    }
    LogEnvironment(names);
    const std::lock_guard lock(state.Lock);
    if (state.Block.create_returns_null) {
        return nullptr;
    }
    auto* api = new TApi;
    api->Generation = state.NextGeneration++;
    return reinterpret_cast<TessBaseAPI*>(state.Apis.Add(api));
}

// "TessBaseAPIDelete", or "TessBaseAPIDelete null".
extern "C" FAKE_EXPORT void TessBaseAPIDelete(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessBaseAPIDelete", Handle); });
    if (Handle) {
        if (state.Apis.Contains(Handle)) {
            FindIdleApi(state, Handle);
        }
        delete state.Apis.Remove(Handle);
    }
}

namespace {

// Whether the fake knows a variable of that name: every name but the scripted
// reject_variable.
bool KnowsVariable(const FakeTesseract& Control, const char* Name) {
    return Control.reject_variable[0] == '\0' || std::strcmp(Name, Control.reject_variable) != 0;
}

// Sets a variable the fake knows on the handle. The lock is held.
void SetOn(TApi& Api, const char* Name, const char* Value) {
    if (std::strcmp(Name, "lstm_choice_mode") == 0) {
        Api.Choices = std::strcmp(Value, "0") != 0;
    }
    Api.Values[Name] = Value;
}

// What TessBaseAPIInit2 and TessBaseAPIInit4 share: records the arguments and initialises the
// handle as scripted. The lock is held.
int InitHandle(TState& State, TessBaseAPI* Handle, const char* Datapath, const char* Language,
               TessOcrEngineMode Oem,
               const std::vector<std::pair<const char*, const char*>>& Vars) {
    TApi* api = FindIdleApi(State, Handle);
    if (!api) {
        return -1;
    }
    FakeTesseract& control = State.Block;
    control.init_datapath_null = Datapath == nullptr;
    CopyText(control.init_datapath, Datapath);
    control.init_language_null = Language == nullptr;
    CopyText(control.init_language, Language);
    control.init_mode = static_cast<int>(Oem);
    api->Languages = Language ? Language : "";
    api->Values.clear();
    api->Choices = false;
    Invalidate(State, *api);
    api->Initialized = control.init_result == 0;
    // As Tesseract, which skips a variable it does not know with a warning.
    for (const auto& [name, value] : Vars) {
        if (name && value && KnowsVariable(control, name)) {
            SetOn(*api, name, value);
        }
    }
    if (control.init_hang_ms > 0) {
        // Holds the fake's lock: nothing else happens in the fake meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(control.init_hang_ms));
    }
    return control.init_result;
}

}  // namespace

// "TessBaseAPIInit2 <datapath> <language> <oem>".
extern "C" FAKE_EXPORT int TessBaseAPIInit2(TessBaseAPI* Handle, const char* Datapath,
                                            const char* Language, TessOcrEngineMode Oem) {
    TState& state = TheState();
    const auto lock = state.Enter(
        [&] { return LogLine("TessBaseAPIInit2", Datapath, Language, static_cast<int>(Oem)); });
    Noise(state, "TessBaseAPIInit2");
    return InitHandle(state, Handle, Datapath, Language, Oem, {});
}

// "TessBaseAPIInit4 <datapath> <language> <oem> configs[ <file>...] vars[ <name>=<value>...]
// <set_only_non_debug_params>". The configuration files are not read.
extern "C" FAKE_EXPORT int TessBaseAPIInit4(TessBaseAPI* Handle, const char* Datapath,
                                            const char* Language, TessOcrEngineMode Oem,
                                            char** Configs, int ConfigsSize, char** VarsVec,
                                            char** VarsValues, size_t VarsVecSize,
                                            BOOL SetOnlyNonDebugParams) {
    std::vector<std::pair<const char*, const char*>> vars;
    for (size_t i = 0; VarsVec && VarsValues && i < VarsVecSize; ++i) {
        vars.emplace_back(VarsVec[i], VarsValues[i]);
    }
    TState& state = TheState();
    const auto lock = state.Enter([&] {
        std::string line = LogLine("TessBaseAPIInit4", Datapath, Language, static_cast<int>(Oem));
        line += " configs";
        for (int i = 0; Configs && i < ConfigsSize; ++i) {
            line += ' ' + LogArgument(Configs[i]);
        }
        line += " vars";
        for (const auto& [name, value] : vars) {
            line += ' ' + LogArgument(name) + '=' + LogArgument(value);
        }
        return line + ' ' + LogArgument(SetOnlyNonDebugParams);
    });
    Noise(state, "TessBaseAPIInit4");
    return InitHandle(state, Handle, Datapath, Language, Oem, vars);
}

// "TessBaseAPISetVariable <name> <value>".
extern "C" FAKE_EXPORT BOOL TessBaseAPISetVariable(TessBaseAPI* Handle, const char* Name,
                                                   const char* Value) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPISetVariable", Name, Value); });
    FakeTesseract& control = state.Block;
    TApi* api = FindIdleApi(state, Handle);
    if (!api || !Name || !Value || !KnowsVariable(control, Name)) {
        return FALSE;
    }
    SetOn(*api, Name, Value);
    if (control.variable_count >= 0 && control.variable_count < FAKE_MAX_VARIABLES) {
        FakeVariable& record = control.variables[control.variable_count];
        CopyText(record.name, Name);
        CopyText(record.value, Value);
    }
    ++control.variable_count;
    return TRUE;
}

namespace {

// The value of a variable the fake knows, "" when never set; null for one it does not know or
// an unknown handle. The lock is held.
const std::string* KnownValue(TState& State, const TessBaseAPI* Handle, const char* Name) {
    TApi* api = State.Apis.Find(Handle);
    if (!api || !Name || !KnowsVariable(State.Block, Name)) {
        return nullptr;
    }
    return &api->Values[Name];
}

}  // namespace

// "TessBaseAPIGetIntVariable <name>": any variable the fake knows, as a number.
extern "C" FAKE_EXPORT BOOL TessBaseAPIGetIntVariable(const TessBaseAPI* Handle, const char* Name,
                                                      int* Value) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetIntVariable", Name); });
    const std::string* known = KnownValue(state, Handle, Name);
    if (known && Value) {
        *Value = std::atoi(known->c_str());
    }
    return known ? TRUE : FALSE;
}

// "TessBaseAPIGetBoolVariable <name>": any variable the fake knows, true unless "" or "0".
extern "C" FAKE_EXPORT BOOL TessBaseAPIGetBoolVariable(const TessBaseAPI* Handle, const char* Name,
                                                       BOOL* Value) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetBoolVariable", Name); });
    const std::string* known = KnownValue(state, Handle, Name);
    if (known && Value) {
        *Value = !known->empty() && *known != "0" ? TRUE : FALSE;
    }
    return known ? TRUE : FALSE;
}

// "TessBaseAPIGetDoubleVariable <name>": any variable the fake knows, as a number.
extern "C" FAKE_EXPORT BOOL TessBaseAPIGetDoubleVariable(const TessBaseAPI* Handle,
                                                         const char* Name, double* Value) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetDoubleVariable", Name); });
    const std::string* known = KnownValue(state, Handle, Name);
    if (known && Value) {
        *Value = std::atof(known->c_str());
    }
    return known ? TRUE : FALSE;
}

// "TessBaseAPIGetStringVariable <name>": any variable the fake knows, its value valid until
// the variable changes.
extern "C" FAKE_EXPORT const char* TessBaseAPIGetStringVariable(const TessBaseAPI* Handle,
                                                                const char* Name) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetStringVariable", Name); });
    const std::string* known = KnownValue(state, Handle, Name);
    return known ? known->c_str() : nullptr;
}

// "TessBaseAPISetPageSegMode <mode>".
extern "C" FAKE_EXPORT void TessBaseAPISetPageSegMode(TessBaseAPI* Handle, TessPageSegMode Mode) {
    TState& state = TheState();
    const auto lock =
        state.Enter([&] { return LogLine("TessBaseAPISetPageSegMode", static_cast<int>(Mode)); });
    FindIdleApi(state, Handle);
}

// "TessBaseAPISetImage <width> <height> <bytes_per_pixel> <bytes_per_line>", with " null"
// appended when there is no pixel data.
extern "C" FAKE_EXPORT void TessBaseAPISetImage(TessBaseAPI* Handle, const unsigned char* Imagedata,
                                                int Width, int Height, int BytesPerPixel,
                                                int BytesPerLine) {
    TState& state = TheState();
    const auto lock = state.Enter([&] {
        return WithNull(LogLine("TessBaseAPISetImage", Width, Height, BytesPerPixel, BytesPerLine),
                        Imagedata);
    });
    TApi* api = FindIdleApi(state, Handle);
    if (!api) {
        return;
    }
    state.Block.image_checksum =
        !state.Block.frame.quiet && Imagedata && Height > 0 && BytesPerLine > 0
            ? FakeChecksum(Imagedata, static_cast<std::size_t>(Height) *
                                          static_cast<std::size_t>(BytesPerLine))
            : 0;
    Invalidate(state, *api);
    api->HasImage = true;
    api->ImageWidth = Width;
    api->ImageHeight = Height;
}

// "TessBaseAPISetImage2 <width> <height>" as the image reports them, or
// "TessBaseAPISetImage2 null".
extern "C" FAKE_EXPORT void TessBaseAPISetImage2(TessBaseAPI* Handle, struct Pix* Image) {
    TState& state = TheState();
    const auto lock = state.Enter([&] {
        return Image ? LogLine("TessBaseAPISetImage2", static_cast<l_int32>(Image->w),
                               static_cast<l_int32>(Image->h))
                     : std::string("TessBaseAPISetImage2 null");
    });
    TApi* api = FindIdleApi(state, Handle);
    if (!api) {
        return;
    }
    Invalidate(state, *api);
    api->HasImage = Image != nullptr;
    api->ImageWidth = Image ? static_cast<int>(Image->w) : 0;
    api->ImageHeight = Image ? static_cast<int>(Image->h) : 0;
}

// "TessBaseAPIGetInputImage". Tesseract's copy of the image it was given, which the fake does
// not make: a placeholder that only tells there is one. A copy that failed is told on standard
// error as Leptonica tells it.
extern "C" FAKE_EXPORT struct Pix* TessBaseAPIGetInputImage(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessBaseAPIGetInputImage");
    static Pix placeholder{};
    const TApi* api = FindIdleApi(state, Handle);
    if (!api || !api->HasImage) {
        return nullptr;
    }
    if (state.Block.image_copy_fails) {
        std::fprintf(stderr, "Error in pixCopy: pixdata_malloc fail for data\n");
        std::fflush(stderr);
        return nullptr;
    }
    return &placeholder;
}

// "TessBaseAPISetSourceResolution <ppi>".
extern "C" FAKE_EXPORT void TessBaseAPISetSourceResolution(TessBaseAPI* Handle, int Ppi) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPISetSourceResolution", Ppi); });
    FindIdleApi(state, Handle);
}

// "TessBaseAPISetRectangle <left> <top> <width> <height>".
extern "C" FAKE_EXPORT void TessBaseAPISetRectangle(TessBaseAPI* Handle, int Left, int Top,
                                                    int Width, int Height) {
    TState& state = TheState();
    const auto lock =
        state.Enter([&] { return LogLine("TessBaseAPISetRectangle", Left, Top, Width, Height); });
    if (TApi* api = FindIdleApi(state, Handle)) {
        Invalidate(state, *api);
    }
}

namespace {

// What TessBaseAPIRecognize does before it recognises (FakeTesseract::fault_message and the
// fields after it).
struct TFault {
    std::string Message;
    int HangMs = 0;
    int AllocateMb = 0;
    int Signal = 0;
    int Exit = 0;
};

// Ends the process as an access violation does in a program without handlers of its own, not
// with a sanitizer's report and exit code. AddressSanitizer keeps its handler against
// signal() and sigaction(), so on Linux the kernel is asked directly; elsewhere a write to an
// unmapped page below the first 64 KiB (not null, which UndefinedBehaviorSanitizer would
// report instead).
[[noreturn]] void AccessViolation() {
#if defined(__linux__)
    struct {
        void (*Handler)(int);
        unsigned long Flags;
        void (*Restorer)();
        unsigned long Mask;
    } standard{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, SIGSEGV, &standard, nullptr, sizeof standard.Mask);
    ::raise(SIGSEGV);
#else
    volatile int* volatile unmapped = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *unmapped = 1;
#endif
    std::abort();
}

void Misbehave(const TFault& Fault) {
    if (!Fault.Message.empty()) {
        std::fprintf(stderr, "%s\n", Fault.Message.c_str());
        std::fflush(stderr);
    }
    if (Fault.HangMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(Fault.HangMs));
    }
    if (Fault.AllocateMb > 0) {
        const std::vector<char> memory(static_cast<std::size_t>(Fault.AllocateMb) << 20, 1);
        [[maybe_unused]] volatile char touched = memory.back();
    }
    // The numbers as POSIX gives them, also where the C runtime numbers its signals otherwise.
    constexpr int kAccessViolation = 11;
    constexpr int kAbort = 6;
    if (Fault.Signal == kAccessViolation) {
        AccessViolation();
    } else if (Fault.Signal == kAbort) {
        std::abort();
    } else if (Fault.Signal > 0) {
        std::raise(Fault.Signal);
    }
    if (Fault.Exit > 0) {
        std::_Exit(Fault.Exit);
    }
}

}  // namespace

// "TessBaseAPIRecognize", or "TessBaseAPIRecognize null" without a monitor. Runs outside the
// lock, so that the cancel function and other threads may call into the fake meanwhile.
extern "C" FAKE_EXPORT int TessBaseAPIRecognize(TessBaseAPI* Handle, ETEXT_DESC* Monitor) {
    TState& state = TheState();
    auto lock = state.Enter([&] { return WithNull("TessBaseAPIRecognize", Monitor); });
    Noise(state, "TessBaseAPIRecognize");
    FakeTesseract& control = state.Block;
    control.cancel_calls = 0;
    control.recognized_checksum = control.image_checksum;
    TApi* api = FindIdleApi(state, Handle);
    TMonitor* watcher = api && Monitor ? state.Monitors.Find(Monitor) : nullptr;
    if (!api || (Monitor && !watcher) || !api->Initialized || !api->HasImage) {
        control.recognize_outcome = FAKE_RECOGNIZE_REFUSED;
        return -1;
    }
    Invalidate(state, *api);
    api->Recognizing = true;
    TRecognition recognition;
    recognition.SleepMs = control.recognize_sleep_ms;
    recognition.Polls = control.cancel_polls;
    recognition.Result = control.recognize_result;
    recognition.CancelResult = control.cancel_result;
    recognition.DeadlineResult = control.deadline_result;
    if (watcher) {
        recognition.Cancel = watcher->Cancel;
        recognition.CancelThis = watcher->CancelThis;
        recognition.Deadline = watcher->Deadline;
        recognition.Progress = &watcher->Progress;
        watcher->Progress = 0;
    }
    const TFault fault = control.fault_width <= 0 || control.fault_width == api->ImageWidth
                             ? TFault{control.fault_message, control.hang_ms, control.allocate_mb,
                                      control.fault_signal, control.fault_exit}
                             : TFault{};
    lock.unlock();
    Misbehave(fault);
    int cancelCalls = 0;
    int outcome = FAKE_RECOGNIZE_NOT_RUN;
    const int result = Run(recognition, cancelCalls, outcome);
    lock.lock();
    // Deleted meanwhile (counted as misuse then), the handle is gone.
    if (state.Apis.Contains(Handle)) {
        api->Recognizing = false;
    }
    state.Block.cancel_calls = cancelCalls;
    state.Block.recognize_outcome = outcome;
    return result;
}

// Tesseract does not count a page where the layout found nothing as recognised: the page's
// text and mean confidence run the whole analysis again. The fake's scripted page has found
// nothing when it has no words; the log line says when the analysis would run again.
namespace {
std::string RereadLine(const TState& State, const char* Name) {
    return WordCount(State) == 0 ? std::string(Name) + " (analysis again)" : std::string(Name);
}
}  // namespace

// "TessBaseAPIGetUTF8Text", with " (analysis again)" on a page without words.
extern "C" FAKE_EXPORT char* TessBaseAPIGetUTF8Text(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return RereadLine(state, "TessBaseAPIGetUTF8Text"); });
    if (!FindIdleApi(state, Handle) || state.Block.page_text_null) {
        return nullptr;
    }
    return NewText(state, state.Block.page_text);
}

// "TessBaseAPIMeanTextConf", with " (analysis again)" on a page without words.
extern "C" FAKE_EXPORT int TessBaseAPIMeanTextConf(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return RereadLine(state, "TessBaseAPIMeanTextConf"); });
    return FindIdleApi(state, Handle) ? state.Block.mean_confidence : 0;
}

// "TessBaseAPIClear". Drops the image, as Tesseract does.
extern "C" FAKE_EXPORT void TessBaseAPIClear(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessBaseAPIClear");
    if (TApi* api = FindIdleApi(state, Handle)) {
        Invalidate(state, *api);
        api->HasImage = false;
    }
}

// "TessBaseAPIGetIterator". The iterator starts at the first scripted word.
extern "C" FAKE_EXPORT TessResultIterator* TessBaseAPIGetIterator(TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessBaseAPIGetIterator");
    TApi* api = FindIdleApi(state, Handle);
    if (!api || state.Block.iterator_returns_null) {
        return nullptr;
    }
    auto* iterator = new TIterator{api, api->Generation, 0};
    return reinterpret_cast<TessResultIterator*>(state.Iterators.Add(iterator));
}

// "TessResultIteratorDelete", or "TessResultIteratorDelete null". An iterator may be deleted
// after its handle was invalidated.
extern "C" FAKE_EXPORT void TessResultIteratorDelete(TessResultIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessResultIteratorDelete", Handle); });
    if (Handle) {
        delete state.Iterators.Remove(Handle);
    }
}

// "TessResultIteratorNext <level>". Moves to the next word that begins an element of `Level`
// (the next word at level 3, the next symbol or word at level 4); FALSE once past the last
// word.
extern "C" FAKE_EXPORT BOOL TessResultIteratorNext(TessResultIterator* Handle,
                                                   TessPageIteratorLevel Level) {
    TState& state = TheState();
    const int depth = static_cast<int>(Level);
    const auto lock = state.Enter([&] { return LogLine("TessResultIteratorNext", depth); });
    if (!UsableIterator(state, Handle)) {
        return FALSE;
    }
    auto* iterator = reinterpret_cast<TIterator*>(Handle);
    const int count = WordCount(state);
    if (iterator->Index >= count) {
        return FALSE;
    }
    if (depth == 4 &&
        iterator->Symbol + 1 < static_cast<int>(Symbols(WordAt(state, iterator->Index)).size())) {
        ++iterator->Symbol;
        return TRUE;
    }
    iterator->Symbol = 0;
    ++iterator->Index;
    while (iterator->Index < count && !BeginsAt(WordAt(state, iterator->Index), depth)) {
        ++iterator->Index;
    }
    return iterator->Index < count ? TRUE : FALSE;
}

// "TessResultIteratorGetUTF8Text <level>". The current word's text at every level but the
// symbol's, where it is the current symbol.
extern "C" FAKE_EXPORT char* TessResultIteratorGetUTF8Text(const TessResultIterator* Handle,
                                                           TessPageIteratorLevel Level) {
    TState& state = TheState();
    const auto lock = state.Enter(
        [&] { return LogLine("TessResultIteratorGetUTF8Text", static_cast<int>(Level)); });
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    if (!word || word->text_null) {
        return nullptr;
    }
    if (Level == 4) {
        const std::vector<std::string> symbols = Symbols(*word);
        return NewText(state, iterator->Symbol < static_cast<int>(symbols.size())
                                  ? symbols[static_cast<std::size_t>(iterator->Symbol)].c_str()
                                  : "");
    }
    return NewText(state, word->text);
}

// "TessResultIteratorConfidence <level>". The current word's confidence at every level.
extern "C" FAKE_EXPORT float TessResultIteratorConfidence(const TessResultIterator* Handle,
                                                          TessPageIteratorLevel Level) {
    TState& state = TheState();
    const auto lock = state.Enter(
        [&] { return LogLine("TessResultIteratorConfidence", static_cast<int>(Level)); });
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    return word ? word->confidence : 0.0f;
}

// "TessResultIteratorWordFontAttributes". The font name returned lives in the control block.
extern "C" FAKE_EXPORT const char* TessResultIteratorWordFontAttributes(
    const TessResultIterator* Handle, BOOL* IsBold, BOOL* IsItalic, BOOL* IsUnderlined,
    BOOL* IsMonospace, BOOL* IsSerif, BOOL* IsSmallcaps, int* Pointsize, int* FontId) {
    TState& state = TheState();
    const auto lock = state.Enter("TessResultIteratorWordFontAttributes");
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    if (!word) {
        return nullptr;
    }
    if (word->has_point_size) {
        for (BOOL* flag : {IsBold, IsItalic, IsUnderlined, IsMonospace, IsSerif, IsSmallcaps}) {
            if (flag) {
                *flag = FALSE;
            }
        }
        if (Pointsize) {
            *Pointsize = word->point_size;
        }
        if (FontId) {
            *FontId = 0;
        }
    }
    return word->font_name[0] != '\0' ? word->font_name : nullptr;
}

// "TessResultIteratorGetPageIterator". The page view is the result iterator itself: it
// follows every Next and dies with TessResultIteratorDelete.
extern "C" FAKE_EXPORT TessPageIterator* TessResultIteratorGetPageIterator(
    TessResultIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessResultIteratorGetPageIterator");
    if (!UsableIterator(state, Handle)) {
        return nullptr;
    }
    return reinterpret_cast<TessPageIterator*>(Handle);
}

// "TessPageIteratorBoundingBox <level>". The element's box (fake_control.h); at the block
// level, words without a box still stand in a block (of no size).
extern "C" FAKE_EXPORT BOOL TessPageIteratorBoundingBox(const TessPageIterator* Handle,
                                                        TessPageIteratorLevel Level, int* Left,
                                                        int* Top, int* Right, int* Bottom) {
    TState& state = TheState();
    const auto lock = state.Enter(
        [&] { return LogLine("TessPageIteratorBoundingBox", static_cast<int>(Level)); });
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    int values[4] = {0, 0, 0, 0};
    if (!word || (!ElementBox(state, *iterator, static_cast<int>(Level), values) && Level != 0)) {
        return FALSE;
    }
    int* targets[] = {Left, Top, Right, Bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        if (targets[i]) {
            *targets[i] = values[i];
        }
    }
    return TRUE;
}

// "TessPageIteratorIsAtBeginningOf <level>".
extern "C" FAKE_EXPORT BOOL TessPageIteratorIsAtBeginningOf(const TessPageIterator* Handle,
                                                            TessPageIteratorLevel Level) {
    TState& state = TheState();
    const int depth = static_cast<int>(Level);
    const auto lock =
        state.Enter([&] { return LogLine("TessPageIteratorIsAtBeginningOf", depth); });
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    return word && BeginsAt(*word, depth) ? TRUE : FALSE;
}

// "TessPageIteratorIsAtFinalElement <level> <element>". Whether the next element of `Element`
// begins a new one of `Level`.
extern "C" FAKE_EXPORT BOOL TessPageIteratorIsAtFinalElement(const TessPageIterator* Handle,
                                                             TessPageIteratorLevel Level,
                                                             TessPageIteratorLevel Element) {
    TState& state = TheState();
    const auto lock = state.Enter([&] {
        return LogLine("TessPageIteratorIsAtFinalElement", static_cast<int>(Level),
                       static_cast<int>(Element));
    });
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    if (!word) {
        return TRUE;
    }
    if (Element == 4 && iterator->Symbol + 1 < static_cast<int>(Symbols(*word).size())) {
        return FALSE;
    }
    const int next = iterator->Index + 1;
    return next >= WordCount(state) || BeginsAt(WordAt(state, next), static_cast<int>(Level))
               ? TRUE
               : FALSE;
}

// "TessPageIteratorBlockType".
extern "C" FAKE_EXPORT TessPolyBlockType TessPageIteratorBlockType(const TessPageIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessPageIteratorBlockType");
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    return static_cast<TessPolyBlockType>(word ? word->block_type : 0);
}

// "TessPageIteratorBaseline <level>". FALSE where the element has no box.
extern "C" FAKE_EXPORT BOOL TessPageIteratorBaseline(const TessPageIterator* Handle,
                                                     TessPageIteratorLevel Level, int* X1, int* Y1,
                                                     int* X2, int* Y2) {
    TState& state = TheState();
    const auto lock =
        state.Enter([&] { return LogLine("TessPageIteratorBaseline", static_cast<int>(Level)); });
    const TIterator* iterator = UsableIterator(state, Handle);
    int box[4] = {0, 0, 0, 0};
    if (!iterator || !ElementBox(state, *iterator, static_cast<int>(Level), box)) {
        return FALSE;
    }
    const int values[] = {box[0], box[3] - 2, box[2], box[3] - 2};
    int* targets[] = {X1, Y1, X2, Y2};
    for (std::size_t i = 0; i < 4; ++i) {
        if (targets[i]) {
            *targets[i] = values[i];
        }
    }
    return TRUE;
}

// "TessPageIteratorParagraphInfo".
extern "C" FAKE_EXPORT void TessPageIteratorParagraphInfo(TessPageIterator* Handle,
                                                          TessParagraphJustification* Justification,
                                                          BOOL* IsListItem, BOOL* IsCrown,
                                                          int* FirstLineIndent) {
    TState& state = TheState();
    const auto lock = state.Enter("TessPageIteratorParagraphInfo");
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    if (!word) {
        return;
    }
    if (Justification) {
        *Justification = static_cast<TessParagraphJustification>(word->justification);
    }
    if (IsListItem) {
        *IsListItem = word->list_item ? TRUE : FALSE;
    }
    if (IsCrown) {
        *IsCrown = FALSE;
    }
    if (FirstLineIndent) {
        *FirstLineIndent = word->first_line_indent;
    }
}

// "TessResultIteratorWordIsFromDictionary".
extern "C" FAKE_EXPORT BOOL
TessResultIteratorWordIsFromDictionary(const TessResultIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessResultIteratorWordIsFromDictionary");
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    return word && word->in_dictionary ? TRUE : FALSE;
}

// "TessResultIteratorGetChoiceIterator". The current symbol's choices (fake_control.h).
extern "C" FAKE_EXPORT TessChoiceIterator* TessResultIteratorGetChoiceIterator(
    const TessResultIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessResultIteratorGetChoiceIterator");
    const TIterator* iterator = UsableIterator(state, Handle);
    const FakeWord* word = iterator ? CurrentWord(state, *iterator) : nullptr;
    if (!word) {
        return nullptr;
    }
    const std::vector<std::string> symbols = Symbols(*word);
    if (iterator->Symbol >= static_cast<int>(symbols.size())) {
        return nullptr;
    }
    auto* choices = new TChoices;
    choices->Items.emplace_back(symbols[static_cast<std::size_t>(iterator->Symbol)],
                                word->confidence);
    if (iterator->Api->Choices) {
        choices->Items.emplace_back("~", word->confidence / 2);
    }
    return reinterpret_cast<TessChoiceIterator*>(state.Choices.Add(choices));
}

// "TessChoiceIteratorDelete", or "TessChoiceIteratorDelete null".
extern "C" FAKE_EXPORT void TessChoiceIteratorDelete(TessChoiceIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessChoiceIteratorDelete", Handle); });
    if (Handle) {
        delete state.Choices.Remove(reinterpret_cast<TChoices*>(Handle));
    }
}

// "TessChoiceIteratorNext".
extern "C" FAKE_EXPORT BOOL TessChoiceIteratorNext(TessChoiceIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessChoiceIteratorNext");
    auto* choices = reinterpret_cast<TChoices*>(Handle);
    if (!state.Choices.Contains(choices)) {
        ++state.Block.frame.invalid_calls;
        return FALSE;
    }
    if (choices->At + 1 >= choices->Items.size()) {
        return FALSE;
    }
    ++choices->At;
    return TRUE;
}

// "TessChoiceIteratorGetUTF8Text". The text belongs to the choice iterator.
extern "C" FAKE_EXPORT const char* TessChoiceIteratorGetUTF8Text(const TessChoiceIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessChoiceIteratorGetUTF8Text");
    const auto* choices = reinterpret_cast<const TChoices*>(Handle);
    if (!state.Choices.Contains(choices)) {
        ++state.Block.frame.invalid_calls;
        return nullptr;
    }
    return choices->Items[choices->At].first.c_str();
}

// "TessChoiceIteratorConfidence".
extern "C" FAKE_EXPORT float TessChoiceIteratorConfidence(const TessChoiceIterator* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessChoiceIteratorConfidence");
    const auto* choices = reinterpret_cast<const TChoices*>(Handle);
    if (!state.Choices.Contains(choices)) {
        ++state.Block.frame.invalid_calls;
        return 0.0F;
    }
    return choices->Items[choices->At].second;
}

// "TessBaseAPISetInputName <name>", or "TessBaseAPISetInputName null".
extern "C" FAKE_EXPORT void TessBaseAPISetInputName(TessBaseAPI* Handle, const char* Name) {
    TState& state = TheState();
    const auto lock = state.Enter([&] {
        return Name ? LogLine("TessBaseAPISetInputName", Name) : "TessBaseAPISetInputName null";
    });
    TApi* api = FindIdleApi(state, Handle);
    if (api) {
        api->InputName = Name ? std::optional<std::string>(Name) : std::nullopt;
    }
}

namespace {
TessResultRenderer* NewRenderer(TState& State, const char* Base, const char* Extension) {
    if (!Base) {
        ++State.Block.frame.invalid_calls;
        return nullptr;
    }
    const std::string path = std::string(Base) + "." + Extension;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return nullptr;
    }
    auto* renderer = new TRenderer{file, Extension, 0};
    return reinterpret_cast<TessResultRenderer*>(State.Renderers.Add(renderer));
}

TRenderer* UsableRenderer(TState& State, TessResultRenderer* Handle) {
    auto* renderer = reinterpret_cast<TRenderer*>(Handle);
    if (!State.Renderers.Contains(renderer)) {
        ++State.Block.frame.invalid_calls;
        return nullptr;
    }
    return renderer;
}

// "<function> <extension>" of a renderer's call; "?" for an unknown renderer (whose use
// UsableRenderer then counts as misuse).
std::string RendererLine(const TState& State, const char* Function, const void* Handle) {
    const auto* renderer = static_cast<const TRenderer*>(Handle);
    return LogLine(Function,
                   State.Renderers.Contains(Handle) ? renderer->Extension : std::string("?"));
}

bool Write(TRenderer& Renderer, const std::string& Line) {
    return std::fputs(Line.c_str(), Renderer.File) >= 0 && std::fflush(Renderer.File) == 0;
}
}  // namespace

// "TessTextRendererCreate", and the same for the other formats; the file's path does not
// appear (it is a temporary one).
extern "C" FAKE_EXPORT TessResultRenderer* TessTextRendererCreate(const char* Outputbase) {
    TState& state = TheState();
    const auto lock = state.Enter("TessTextRendererCreate");
    return NewRenderer(state, Outputbase, "txt");
}
extern "C" FAKE_EXPORT TessResultRenderer* TessHOcrRendererCreate(const char* Outputbase) {
    TState& state = TheState();
    const auto lock = state.Enter("TessHOcrRendererCreate");
    return NewRenderer(state, Outputbase, "hocr");
}
extern "C" FAKE_EXPORT TessResultRenderer* TessAltoRendererCreate(const char* Outputbase) {
    TState& state = TheState();
    const auto lock = state.Enter("TessAltoRendererCreate");
    return NewRenderer(state, Outputbase, "xml");
}
extern "C" FAKE_EXPORT TessResultRenderer* TessTsvRendererCreate(const char* Outputbase) {
    TState& state = TheState();
    const auto lock = state.Enter("TessTsvRendererCreate");
    return NewRenderer(state, Outputbase, "tsv");
}
// "TessPDFRendererCreate <text only>"; the font's folder is written into the file.
extern "C" FAKE_EXPORT TessResultRenderer* TessPDFRendererCreate(const char* Outputbase,
                                                                 const char* Datadir,
                                                                 BOOL Textonly) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessPDFRendererCreate", Textonly); });
    TessResultRenderer* handle = NewRenderer(state, Outputbase, "pdf");
    if (handle) {
        Write(*reinterpret_cast<TRenderer*>(handle),
              std::string("fonts ") + (Datadir ? Datadir : "(null)") + "\n");
    }
    return handle;
}

// "TessDeleteResultRenderer", or "TessDeleteResultRenderer null". Closes the file.
extern "C" FAKE_EXPORT void TessDeleteResultRenderer(TessResultRenderer* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessDeleteResultRenderer", Handle); });
    if (Handle) {
        TRenderer* renderer = state.Renderers.Remove(Handle);
        if (renderer) {
            std::fclose(renderer->File);
            delete renderer;
        }
    }
}

// "TessResultRendererBeginDocument <extension>"; writes "begin <title>".
extern "C" FAKE_EXPORT BOOL TessResultRendererBeginDocument(TessResultRenderer* Handle,
                                                            const char* Title) {
    TState& state = TheState();
    auto lock =
        state.Enter([&] { return RendererLine(state, "TessResultRendererBeginDocument", Handle); });
    TRenderer* renderer = UsableRenderer(state, Handle);
    const FakeTesseract& control = state.Block;
    if (renderer && control.begin_fault_format[0] != '\0' &&
        renderer->Extension == control.begin_fault_format) {
        const TFault fault{control.fault_message, control.hang_ms, control.allocate_mb,
                           control.fault_signal, control.fault_exit};
        lock.unlock();
        Misbehave(fault);
        lock.lock();
    }
    return renderer && Title && Write(*renderer, std::string("begin ") + Title + "\n") ? TRUE
                                                                                       : FALSE;
}

namespace {
// What the renderers but text's write for a page, and their getters answer: "page <number>
// <input name or (none)> <width> <words>", the page's number from 0, and the recogniser's
// image width and word count; nullopt when `render_fails` (saying why on standard error where
// noise is on, as Leptonica does), or without a recognised image. The lock is held.
std::optional<std::string> PageLine(TState& State, const TApi* Api, int Page) {
    if (!Api || !Api->HasImage || State.Block.render_fails) {
        if (State.Block.render_fails) {
            State.Noise("fake tesseract: the page is not rendered",
                        "Error in pixWriteMemJpeg: No space left on device");
        }
        return std::nullopt;
    }
    std::string line = "page " + std::to_string(Page) + " " + Api->InputName.value_or("(none)") +
                       " " + std::to_string(Api->ImageWidth) + " " +
                       std::to_string(WordCount(State)) + "\n";
    for (int i = 0; i < State.Block.render_page_bytes; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    return line;
}

// A page's getter: its PageLine as a text of the fake's. The lock is held.
char* PageText(TState& State, const TessBaseAPI* Handle, int Page) {
    const std::optional<std::string> line = PageLine(State, FindIdleApi(State, Handle), Page);
    return line ? NewText(State, line->c_str()) : nullptr;
}
}  // namespace

// "TessResultRendererAddImage <extension>"; writes the page's PageLine, and for text, as
// Tesseract's text renderer does, the page text (`page_text`) after the variable
// "page_separator" on every page but the first. FALSE without a page line or page text.
extern "C" FAKE_EXPORT BOOL TessResultRendererAddImage(TessResultRenderer* Handle,
                                                       TessBaseAPI* Api) {
    TState& state = TheState();
    const auto lock =
        state.Enter([&] { return RendererLine(state, "TessResultRendererAddImage", Handle); });
    TRenderer* renderer = UsableRenderer(state, Handle);
    TApi* api = FindIdleApi(state, Api);
    if (!renderer) {
        return FALSE;
    }
    const int page = renderer->Pages++;
    if (renderer->Extension == "txt") {
        if (!api || !api->HasImage || state.Block.page_text_null) {
            return FALSE;
        }
        const std::string separator = page > 0 ? api->Values["page_separator"] : "";
        return Write(*renderer, separator + state.Block.page_text) ? TRUE : FALSE;
    }
    const std::optional<std::string> line = PageLine(state, api, page);
    return line && Write(*renderer, *line) ? TRUE : FALSE;
}

// "TessBaseAPIGetHOCRText <page>", and the same for ALTO and TSV: the page's PageLine.
extern "C" FAKE_EXPORT char* TessBaseAPIGetHOCRText(TessBaseAPI* Handle, int PageNumber) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetHOCRText", PageNumber); });
    return PageText(state, Handle, PageNumber);
}
extern "C" FAKE_EXPORT char* TessBaseAPIGetAltoText(TessBaseAPI* Handle, int PageNumber) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetAltoText", PageNumber); });
    return PageText(state, Handle, PageNumber);
}
extern "C" FAKE_EXPORT char* TessBaseAPIGetTsvText(TessBaseAPI* Handle, int PageNumber) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessBaseAPIGetTsvText", PageNumber); });
    return PageText(state, Handle, PageNumber);
}

// "TessResultRendererEndDocument <extension>"; writes "end", then for hOCR, ALTO and PDF the
// real renderer's last line ("</html>", "</alto>", "%%EOF"), so that the document ends as
// the format must. Nothing with `render_end_lost`.
extern "C" FAKE_EXPORT BOOL TessResultRendererEndDocument(TessResultRenderer* Handle) {
    TState& state = TheState();
    const auto lock =
        state.Enter([&] { return RendererLine(state, "TessResultRendererEndDocument", Handle); });
    TRenderer* renderer = UsableRenderer(state, Handle);
    if (!renderer) {
        return FALSE;
    }
    if (state.Block.render_end_lost) {
        return TRUE;
    }
    const std::string& extension = renderer->Extension;
    const std::string last = extension == "hocr"  ? "</html>\n"
                             : extension == "xml" ? "</alto>\n"
                             : extension == "pdf" ? "%%EOF\n"
                                                  : "";
    return Write(*renderer, "end\n" + last) ? TRUE : FALSE;
}

// "TessBaseAPIDetectOrientationScript". Only a handle initialised with "osd" and holding an
// image detects: a page wider than high is turned by 270 degrees (Rotate 90), any other is
// upright; the script is "Latin" (confidences 3.5 and 1.25).
extern "C" FAKE_EXPORT BOOL TessBaseAPIDetectOrientationScript(TessBaseAPI* Handle, int* OrientDeg,
                                                               float* OrientConf,
                                                               const char** ScriptName,
                                                               float* ScriptConf) {
    TState& state = TheState();
    const auto lock = state.Enter("TessBaseAPIDetectOrientationScript");
    TApi* api = FindIdleApi(state, Handle);
    if (!api || !api->Initialized || api->Languages != "osd" || !api->HasImage) {
        return FALSE;
    }
    const bool turned = api->ImageWidth > api->ImageHeight;
    if (OrientDeg) {
        *OrientDeg = turned ? 270 : 0;
    }
    if (OrientConf) {
        *OrientConf = 3.5F;
    }
    if (ScriptName) {
        *ScriptName = "Latin";
    }
    if (ScriptConf) {
        *ScriptConf = 1.25F;
    }
    return TRUE;
}

// "TessMonitorCreate".
extern "C" FAKE_EXPORT ETEXT_DESC* TessMonitorCreate() {
    TState& state = TheState();
    const auto lock = state.Enter("TessMonitorCreate");
    if (state.Block.monitor_create_returns_null) {
        return nullptr;
    }
    return reinterpret_cast<ETEXT_DESC*>(state.Monitors.Add(new TMonitor));
}

// "TessMonitorDelete", or "TessMonitorDelete null".
extern "C" FAKE_EXPORT void TessMonitorDelete(ETEXT_DESC* Monitor) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessMonitorDelete", Monitor); });
    if (Monitor) {
        delete state.Monitors.Remove(Monitor);
    }
}

// "TessMonitorSetCancelFunc", or "TessMonitorSetCancelFunc null" for a null function.
extern "C" FAKE_EXPORT void TessMonitorSetCancelFunc(ETEXT_DESC* Monitor,
                                                     TessCancelFunc CancelFunc) {
    TState& state = TheState();
    const auto lock =
        state.Enter(CancelFunc ? "TessMonitorSetCancelFunc" : "TessMonitorSetCancelFunc null");
    if (TMonitor* watcher = state.Monitors.Find(Monitor)) {
        watcher->Cancel = CancelFunc;
    }
}

// Not logged: the engine reads it at every cancel poll. Before each poll k of n the fake's
// recognition sets it to 100 (k + 1) / (n + 1).
extern "C" FAKE_EXPORT int TessMonitorGetProgress(ETEXT_DESC* Monitor) {
    TState& state = TheState();
    const std::lock_guard lock(state.Lock);
    const TMonitor* watcher = state.Monitors.Find(Monitor);
    return watcher ? watcher->Progress.load() : 0;
}

// "TessMonitorSetCancelThis", or "TessMonitorSetCancelThis null" for a null context.
extern "C" FAKE_EXPORT void TessMonitorSetCancelThis(ETEXT_DESC* Monitor, void* CancelThis) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessMonitorSetCancelThis", CancelThis); });
    if (TMonitor* watcher = state.Monitors.Find(Monitor)) {
        watcher->CancelThis = CancelThis;
    }
}

// "TessMonitorSetDeadlineMSecs <deadline>". As in Tesseract the deadline counts from this
// call, and a value <= 0 leaves the monitor as it was.
extern "C" FAKE_EXPORT void TessMonitorSetDeadlineMSecs(ETEXT_DESC* Monitor, int Deadline) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("TessMonitorSetDeadlineMSecs", Deadline); });
    TMonitor* watcher = state.Monitors.Find(Monitor);
    if (watcher && Deadline > 0) {
        watcher->Deadline = TClock::now() + std::chrono::milliseconds(Deadline);
    }
}

// "TessBaseAPIGetLoadedLanguagesAsVector". A malloc'd NULL-terminated array of malloc'd
// texts, released by TessDeleteTextArray.
extern "C" FAKE_EXPORT char** TessBaseAPIGetLoadedLanguagesAsVector(const TessBaseAPI* Handle) {
    TState& state = TheState();
    const auto lock = state.Enter("TessBaseAPIGetLoadedLanguagesAsVector");
    const TApi* api = FindIdleApi(state, Handle);
    const std::vector<std::string> languages =
        api ? LoadedLanguages(state, *api) : std::vector<std::string>();
    auto** array = static_cast<char**>(std::calloc(languages.size() + 1, sizeof(char*)));
    if (!array) {
        return nullptr;
    }
    for (std::size_t i = 0; i < languages.size(); ++i) {
        array[i] = static_cast<char*>(std::malloc(languages[i].size() + 1));
        if (array[i]) {
            std::memcpy(array[i], languages[i].c_str(), languages[i].size() + 1);
        }
    }
    return state.TextArrays.Add(array);
}

// "TessDeleteTextArray", or "TessDeleteTextArray null".
extern "C" FAKE_EXPORT void TessDeleteTextArray(char** Arr) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return WithNull("TessDeleteTextArray", Arr); });
    if (!Arr || !state.TextArrays.Remove(Arr)) {
        return;
    }
    for (char** text = Arr; *text != nullptr; ++text) {
        std::free(*text);
    }
    std::free(Arr);
}
