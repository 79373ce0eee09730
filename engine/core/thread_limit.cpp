// SPDX-License-Identifier: Apache-2.0
// Limiting the threads of Tesseract's OpenMP runtime.
#include <string>

#include "native/library_names.h"
#include "os/environment.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

bool LimitTesseractThreads(unsigned MaxThreads) {
    std::string existing;
    if (platform::GetEnvironment("OMP_THREAD_LIMIT", existing) ||
        platform::GetEnvironment("OMP_NUM_THREADS", existing)) {
        return false;
    }
    // The runtime reads its settings once, when it is loaded; later changes have no effect.
    if (native::IsThreadRuntimeLoaded()) {
        return false;
    }
    return platform::SetEnvironment("OMP_THREAD_LIMIT",
                                    std::to_string(MaxThreads == 0 ? 1 : MaxThreads));
}

}  // namespace vantor::ocr
