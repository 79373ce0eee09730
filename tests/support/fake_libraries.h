// SPDX-License-Identifier: Apache-2.0
// TFakeLibraries: loads a fake Tesseract and a fake Leptonica (fake_paths.h names every
// variant), resets both, and gathers both call logs into one, so that a test can also check
// the order of calls across the two libraries (TessBaseAPIClear before pixDestroy, say).
//
// The fakes are process-wide: loading the same path again, as the engine will, yields the very
// instance loaded here. A test therefore scripts the fakes through Tesseract() / Leptonica()
// first and then hands TesseractPath() / LeptonicaPath() to the engine. Declare the
// TFakeLibraries before the engine so that it outlives it. One may exist at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fake_paths.h"
#include "tests/fakes/fake_control.h"

namespace vantor::test {

// Copies `Text` into a fixed control-block buffer; std::length_error when it does not fit,
// so that a test never runs on a silently cut script.
template <std::size_t N>
void SetText(char (&Buffer)[N], std::string_view Text) {
    if (Text.size() >= N) {
        throw std::length_error("fake script text longer than " + std::to_string(N - 1) +
                                " bytes: " + std::string(Text));
    }
    if (!Text.empty()) {  // an empty view may carry a null pointer
        std::memcpy(Buffer, Text.data(), Text.size());
    }
    Buffer[Text.size()] = '\0';
}

// A library loaded through the library's own loader (modules.h, as the engine loads), for the
// lifetime of the object. std::runtime_error when it cannot be loaded.
class TLoadedModule {
  public:
    explicit TLoadedModule(std::string Path);
    ~TLoadedModule();
    TLoadedModule(const TLoadedModule&) = delete;
    TLoadedModule& operator=(const TLoadedModule&) = delete;

    const std::string& Path() const noexcept { return FPath; }
    bool Has(const char* Name) const { return Symbol(Name) != nullptr; }
    // The exported function `Name` as `Fn`; null when it is not exported.
    template <class Fn>
    Fn Get(const char* Name) const {
        return reinterpret_cast<Fn>(Symbol(Name));
    }
    // The same, where a missing export is an error: std::runtime_error naming it.
    template <class Fn>
    Fn Require(const char* Name) const {
        return reinterpret_cast<Fn>(RequireSymbol(Name));
    }

  private:
    void* Symbol(const char* Name) const;
    void* RequireSymbol(const char* Name) const;

    std::string FPath;
    void* FHandle = nullptr;
};

struct TFakeBox {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// One word of the fake Tesseract's page (see FakeWord).
struct TFakeWordScript {
    // nullopt: the iterator's text is null.
    std::optional<std::string> Text = std::string();
    // nullopt: TessPageIteratorBoundingBox answers FALSE and writes nothing.
    std::optional<TFakeBox> Box;
    float Confidence = 0.0f;
    // nullopt: TessResultIteratorWordFontAttributes writes nothing.
    std::optional<int> PointSize;
    // Empty: TessResultIteratorWordFontAttributes returns null.
    std::string FontName;
    bool BeginsBlock = false;
    bool BeginsParagraph = false;
    bool BeginsLine = false;
    bool InDictionary = false;
    // Tesseract's numbers, answered on this word.
    int BlockType = 0;
    int Justification = 0;
    bool ListItem = false;
    int FirstLineIndent = 0;
};

// Escapes a text for a line of the fake Tesseract's script (\\, \r and \n).
std::string ScriptText(std::string_view Text);
// The words as lines of the fake Tesseract's script, for a worker's fake.
std::string ScriptOf(const std::vector<TFakeWordScript>& Words);

class TFakeLibraries {
  public:
    // Loads both fakes (TLoadedModule), resets them and connects them to this object's log.
    // std::runtime_error when a fake cannot be loaded or lacks its control functions,
    // std::logic_error while another TFakeLibraries exists.
    explicit TFakeLibraries(std::string TesseractPath = kFakeTesseractPath,
                            std::string LeptonicaPath = kFakeLeptonicaPath);
    // Resets both fakes (which disconnects them from the log) and unloads them.
    ~TFakeLibraries();

    TFakeLibraries(const TFakeLibraries&) = delete;
    TFakeLibraries& operator=(const TFakeLibraries&) = delete;

    FakeTesseract& Tesseract() const noexcept { return *FTesseract; }
    FakeLeptonica& Leptonica() const noexcept { return *FLeptonica; }
    const std::string& TesseractPath() const noexcept { return FTesseractModule.Path(); }
    const std::string& LeptonicaPath() const noexcept { return FLeptonicaModule.Path(); }

    // Checked scripting (std::length_error for texts or pages that do not fit).
    // nullopt makes TessBaseAPIGetUTF8Text answer null.
    void SetPageText(std::optional<std::string_view> Text);
    void SetWords(const std::vector<TFakeWordScript>& Words);
    void RejectVariable(std::string_view Name);

    // Both fakes' calls so far, in call order.
    std::vector<std::string> Log() const;
    void ClearLog();
    // Waits until the log holds exactly `Line`: for tests that act on another thread while a
    // fake call runs. False when `Timeout` passed first.
    bool WaitForLine(std::string_view Line, std::chrono::milliseconds Timeout) const;

    // Success when neither fake has a live handle, text, iterator, monitor or image and no
    // call passed an invalid one; the failure lists every non-zero count.
    ::testing::AssertionResult AllReleased() const;

  private:
    static void Collect(void* Context, const char* Line);

    TLoadedModule FTesseractModule;
    TLoadedModule FLeptonicaModule;
    FakeTesseract* FTesseract = nullptr;
    FakeLeptonica* FLeptonica = nullptr;
    FakeResetFn FResetTesseract = nullptr;
    FakeResetFn FResetLeptonica = nullptr;

    mutable std::mutex FLogLock;
    mutable std::condition_variable FLogGrew;
    std::vector<std::string> FLog;
};

}  // namespace vantor::test
