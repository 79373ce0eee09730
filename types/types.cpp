// SPDX-License-Identifier: Apache-2.0
#include "vantor/ocr/types.h"

namespace vantor::ocr {

// Builds option and region values through factory functions, and gives the cancellation token an
// out-of-line destructor and a progress callback that does nothing unless overridden.
TOcrOptions TOcrOptions::Default() {
    return TOcrOptions{};
}

TOcrRegion TOcrRegion::Create(const std::string& AName, const TRect& ABounds,
                              const TOcrOptions& AOptions) {
    return TOcrRegion{AName, ABounds, AOptions};
}

IOcrCancellation::~IOcrCancellation() = default;

void IOcrCancellation::ProgressChanged(std::int32_t /*Percent*/) {}

}  // namespace vantor::ocr
