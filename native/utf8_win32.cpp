// SPDX-License-Identifier: Apache-2.0
// A Windows path is UTF-8 here; the library takes it as UTF-8.
#include "native/utf8.h"

namespace vantor::native {

std::vector<char> NativePathZ(std::string_view Path) {
    return StringToUtf8Z(Path);
}

}  // namespace vantor::native
