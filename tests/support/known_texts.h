// SPDX-License-Identifier: Apache-2.0
// Texts that several suites check, written once: the library's messages that more than one
// suite expects, and the fixed bytes of the tool's word-list file. The short names of the
// exception classes are in expect_throw.h.
#pragma once

#include <string>

namespace vantor::test {

// A recognition started from inside the engine's own cancel callback.
inline const std::string kEngineBusyMessage =
    "The engine is busy with a recognition on this thread";

// The byte-order mark that opens every word-list file: all a page without words writes.
inline const std::string kWordListBom = "\xEF\xBB\xBF";

}  // namespace vantor::test
