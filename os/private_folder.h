// SPDX-License-Identifier: Apache-2.0
// A folder of the process's own for files a native library insists on writing: made new under
// the system's temporary folder, readable and writable by this user alone, removed with
// everything in it when its owner goes.
#pragma once

#include <string>

namespace vantor::platform {

class TPrivateFolder final {
  public:
    // Raises ETesseractError "Cannot create a temporary folder: <system text>".
    TPrivateFolder();
    ~TPrivateFolder();

    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // The folder's full path (UTF-8 on Windows), without a trailing separator.
    const std::string& Path() const noexcept { return FPath; }

  private:
    std::string FPath;
};

}  // namespace vantor::platform
