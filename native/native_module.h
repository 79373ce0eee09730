// SPDX-License-Identifier: Apache-2.0
// One loaded shared library and its exports.
#pragma once

#include <string>
#include <vector>

#include "os/modules.h"

namespace vantor::native {

// Owns one loaded library; destroying it unloads the library. Move-only in spirit: neither
// copied nor moved, since entry points taken from it must not outlive it.
class TNativeModule final {
  public:
    // Loads `ExplicitName` alone when it is not empty, otherwise the first loadable of
    // `Candidates`. Raises ETesseractLibraryError "Cannot load native OCR library. ..." with
    // one line per failed attempt, or EInOutArgumentException for an invalid name.
    TNativeModule(const std::string& ExplicitName, const std::vector<std::string>& Candidates);
    ~TNativeModule();

    TNativeModule(const TNativeModule&) = delete;
    TNativeModule& operator=(const TNativeModule&) = delete;

    // The address of the exported C function `Name`; raises ETesseractLibraryError
    // "Missing C API export <Name> in <library>" when there is none.
    void* Symbol(const std::string& Name) const;

    // The name under which the library was loaded, exactly as given to the loader.
    const std::string& Name() const noexcept { return FName; }

  private:
    bool TryLoad(const std::string& Name, std::string& Failures);

    platform::ModuleHandle FHandle = nullptr;
    std::string FName;
};

}  // namespace vantor::native
