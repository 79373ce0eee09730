// SPDX-License-Identifier: Apache-2.0
// Reads what the dynamic loader will see in a 64-bit ELF file, without running the loader.
#pragma once

#include <string>
#include <vector>

namespace vantor::test {

struct TElfDynamic {
    std::vector<std::string> Needed;  // the DT_NEEDED names, in file order
    bool NoDelete = false;            // DF_1_NODELETE is set
    // The file defines a STB_GNU_UNIQUE symbol: glibc then keeps it loaded for good once a
    // reference binds to that symbol, whatever dlclose is called.
    bool DefinesUniqueSymbols = false;
};

// Raises std::runtime_error for a file that is not a readable 64-bit ELF file with a
// dynamic section.
TElfDynamic ReadElfDynamic(const std::string& File);

}  // namespace vantor::test
