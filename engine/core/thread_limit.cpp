// SPDX-License-Identifier: Apache-2.0
// Limiting the threads of Tesseract's OpenMP runtime.
#include <string>
#include <vector>

#include "engine/core/engine_internal.h"
#include "native/library_names.h"
#include "os/environment.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

namespace {

// Whether this process's environment already says how many threads OpenMP may start.
bool ThreadsChosen() {
    std::string existing;
    return platform::GetEnvironment("OMP_THREAD_LIMIT", existing) ||
           platform::GetEnvironment("OMP_NUM_THREADS", existing);
}

}  // namespace

bool LimitTesseractThreads(unsigned MaxThreads) {
    if (ThreadsChosen()) {
        return false;
    }
    // The runtime reads its settings once, when it is loaded; later changes have no effect.
    if (native::IsThreadRuntimeLoaded()) {
        return false;
    }
    return platform::SetEnvironment("OMP_THREAD_LIMIT",
                                    std::to_string(MaxThreads == 0 ? 1 : MaxThreads));
}

// A worker serves one page at a time, and pools run one worker per core: OpenMP's default team
// of one thread per core in each would oversubscribe the machine many times over.
std::vector<std::string> WorkerThreadEnvironment() {
    if (ThreadsChosen()) {
        return {};
    }
    return {"OMP_THREAD_LIMIT=1"};
}

}  // namespace vantor::ocr
