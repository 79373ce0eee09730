// SPDX-License-Identifier: Apache-2.0
#include "native/library_names.h"

namespace vantor::native {

// Supplies the fixed DLL names to look for; these carry version numbers, so one library needs
// several.
std::vector<std::string> TesseractCandidateNames() {
    return {"libtesseract-5.dll", "tesseract55.dll", "tesseract50.dll"};
}

std::vector<std::string> LeptonicaCandidateNames() {
    return {"leptonica-1.85.0.dll", "leptonica-1.84.1.dll", "leptonica-1.82.0.dll",
            "liblept-5.dll"};
}

std::span<const char* const> ThreadRuntimeNames() noexcept {
    // Static, because the returned span only points at this array and would dangle otherwise.
    static constexpr const char* kNames[] = {"vcomp140.dll", "libgomp-1.dll"};
    return kNames;
}

}  // namespace vantor::native
