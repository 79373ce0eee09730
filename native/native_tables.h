// SPDX-License-Identifier: Apache-2.0
// The Tesseract and Leptonica entry-point tables. Field types come from the installed C
// headers, so a prototype can never be copied wrong, and nothing here links either library.
#pragma once

#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <memory>
#include <string>
#include <vector>

#include "native/native_module.h"

namespace vantor::native {

// Candidate library names tried, in order, when the caller names none.
const std::vector<std::string>& TesseractCandidates();
const std::vector<std::string>& LeptonicaCandidates();

// The Tesseract 5 entry points. Exists only complete: every field resolved, the library's
// version 5.x. Destroying the table unloads the library.
class TTesseractAPI final {
  public:
    // Loads `LibraryName` (or the first loadable candidate when it is empty), checks that its
    // version text begins with "5." and resolves every entry point. On failure nothing stays
    // loaded and ETesseractLibraryError (or a name error) propagates.
    explicit TTesseractAPI(const std::string& LibraryName);
    ~TTesseractAPI();

    TTesseractAPI(const TTesseractAPI&) = delete;
    TTesseractAPI& operator=(const TTesseractAPI&) = delete;

    const TNativeModule& Module() const noexcept { return *FModule; }

  private:
    std::unique_ptr<TNativeModule> FModule;

  public:
#define VANTOR_TESSERACT_ENTRY(field, symbol) decltype(&::symbol) field = nullptr;
#include "native/tesseract_entry_points.inc"
#undef VANTOR_TESSERACT_ENTRY

  private:
    void CheckVersion() const;
};

// Owns a text returned by Tesseract and releases it with TessDeleteText.
struct TextDeleter {
    const TTesseractAPI* API;
    void operator()(char* Text) const noexcept { API->DeleteText(Text); }
};
using NativeText = std::unique_ptr<char, TextDeleter>;

// Owns a result iterator and releases it, with its page-iterator view.
struct IteratorDeleter {
    const TTesseractAPI* API;
    void operator()(TessResultIterator* Iterator) const noexcept { API->DeleteIterator(Iterator); }
};
using NativeIterator = std::unique_ptr<TessResultIterator, IteratorDeleter>;

// Owns a recognition monitor and releases it with TessMonitorDelete.
struct MonitorDeleter {
    const TTesseractAPI* API;
    void operator()(ETEXT_DESC* Monitor) const noexcept { API->DeleteMonitor(Monitor); }
};
using NativeMonitor = std::unique_ptr<ETEXT_DESC, MonitorDeleter>;

// Owns a null-terminated array of texts (the loaded languages) and releases it, with its
// texts, through TessDeleteTextArray.
struct TextArrayDeleter {
    const TTesseractAPI* API;
    void operator()(char** Texts) const noexcept { API->DeleteTextArray(Texts); }
};
using NativeTextArray = std::unique_ptr<char*, TextArrayDeleter>;

// The Leptonica entry points; no version check.
class TLeptonicaAPI final {
  public:
    explicit TLeptonicaAPI(const std::string& LibraryName);
    ~TLeptonicaAPI();

    TLeptonicaAPI(const TLeptonicaAPI&) = delete;
    TLeptonicaAPI& operator=(const TLeptonicaAPI&) = delete;

  private:
    std::unique_ptr<TNativeModule> FModule;

  public:
#define VANTOR_LEPTONICA_ENTRY(field, symbol) decltype(&::symbol) field = nullptr;
#include "native/leptonica_entry_points.inc"
#undef VANTOR_LEPTONICA_ENTRY
};

}  // namespace vantor::native
