// SPDX-License-Identifier: Apache-2.0
// A POSIX path is its bytes: it reaches the library unchanged.
#include "native/utf8.h"

namespace vantor::native {

std::vector<char> NativePathZ(std::string_view Path) {
    return StringToBytesZ(Path);
}

}  // namespace vantor::native
