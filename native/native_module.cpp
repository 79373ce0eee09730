// SPDX-License-Identifier: Apache-2.0
#include "native/native_module.h"

#include "native/rooted_name.h"
#include "native/utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::native {

// Opens one library by name, keeps its handle for the object's lifetime and looks up exports
// through it. The constructor either ends with an open handle or throws, so Symbol can use the
// handle without checking it.
TNativeModule::TNativeModule(const std::string& ExplicitName,
                             const std::vector<std::string>& Candidates) {
    std::string failures;
    if (!ExplicitName.empty()) {
        TryLoad(ExplicitName, failures);
    } else {
        for (const std::string& candidate : Candidates) {
            if (TryLoad(candidate, failures)) {
                break;
            }
        }
    }
    // Null here means that no attempt succeeded; with an empty candidate list the message carries
    // no attempt lines.
    if (FHandle == nullptr) {
        throw ocr::ETesseractLibraryError(
            "Cannot load native OCR library. Check architecture and dependencies.\r\n" + failures);
    }
}

TNativeModule::~TNativeModule() {
    if (FHandle != nullptr) {
        platform::CloseModule(FHandle);
    }
}

bool TNativeModule::TryLoad(const std::string& Name, std::string& Failures) {
    // An invalid name throws here, which ends the constructor at once instead of moving on to the
    // next candidate.
    const bool rooted = IsRootedLibraryName(Name);
    std::string error;
    FHandle = platform::OpenModule(Name, rooted, error);
    if (FHandle == nullptr) {
        Failures += Name + ": " + error + "\r\n";
        return false;
    }
    FName = Name;
    return true;
}

void* TNativeModule::Symbol(const std::string& Name) const {
    const std::vector<char> symbol = StringToUtf8Z(Name);
    void* address = platform::ModuleSymbol(FHandle, symbol.data());
    if (address == nullptr) {
        throw ocr::ETesseractLibraryError("Missing C API export " + Name + " in " + FName);
    }
    return address;
}

}  // namespace vantor::native
