// SPDX-License-Identifier: Apache-2.0
#include "native/library_names.h"

namespace vantor::native {

// Supplies the fixed .so names to look for, versioned names before unversioned ones.
std::vector<std::string> TesseractCandidateNames() {
    return {"libtesseract.so.5", "libtesseract.so"};
}

std::vector<std::string> LeptonicaCandidateNames() {
    return {"libleptonica.so.6", "liblept.so.5", "libleptonica.so", "liblept.so"};
}

std::span<const char* const> ThreadRuntimeNames() noexcept {
    // Static storage keeps the array alive after the span over it is returned.
    static constexpr const char* kNames[] = {"libgomp.so.1"};
    return kNames;
}

}  // namespace vantor::native
