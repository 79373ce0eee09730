// SPDX-License-Identifier: Apache-2.0
#include "native/native_tables.h"

#include <string_view>

#include "native/library_names.h"
#include "native/utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::native {

namespace {

// Stores the address of `Symbol` into `Field`, typed by the header's prototype.
template <class Function>
void Bind(const TNativeModule& Module, Function& Field, const char* Symbol) {
    static_assert(sizeof(Function) == sizeof(void*));
    Field = reinterpret_cast<Function>(Module.Symbol(Symbol));
}

constexpr std::string_view kVersionSymbol = "TessVersion";

}  // namespace

const std::vector<std::string>& TesseractCandidates() {
    static const std::vector<std::string> names = TesseractCandidateNames();
    return names;
}

const std::vector<std::string>& LeptonicaCandidates() {
    static const std::vector<std::string> names = LeptonicaCandidateNames();
    return names;
}

TTesseractAPI::TTesseractAPI(const std::string& LibraryName)
    : FModule(std::make_unique<TNativeModule>(LibraryName, TesseractCandidates())) {
    // The version comes first, so a library of another major version is reported as such
    // even when it also lacks entry points.
    Bind(*FModule, Version, kVersionSymbol.data());
    CheckVersion();
#define VANTOR_TESSERACT_ENTRY(field, symbol)  \
    if constexpr (#symbol != kVersionSymbol) { \
        Bind(*FModule, field, #symbol);        \
    }
#include "native/tesseract_entry_points.inc"
#undef VANTOR_TESSERACT_ENTRY
}

TTesseractAPI::~TTesseractAPI() = default;

void TTesseractAPI::CheckVersion() const {
    if (!Utf8ZToString(Version()).starts_with("5.")) {
        throw ocr::ETesseractLibraryError("This binding requires Tesseract 5.x; found " +
                                          Utf8ZToString(Version()));
    }
}

TLeptonicaAPI::TLeptonicaAPI(const std::string& LibraryName)
    : FModule(std::make_unique<TNativeModule>(LibraryName, LeptonicaCandidates())) {
#define VANTOR_LEPTONICA_ENTRY(field, symbol) Bind(*FModule, field, #symbol);
#include "native/leptonica_entry_points.inc"
#undef VANTOR_LEPTONICA_ENTRY
}

TLeptonicaAPI::~TLeptonicaAPI() = default;

}  // namespace vantor::native
