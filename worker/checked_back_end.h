// SPDX-License-Identifier: Apache-2.0
// The worker's guard in front of its back end. The engine's front checks every call before a
// request leaves, but the worker takes no request on trust: a request that breaks what the
// back end may assume (an engine initialised, an image held, arguments the front accepts) is
// refused with the exception and message the front gives, before the back end sees it.
#pragma once

#include <memory>

#include "engine/core/engine_back_end.h"

namespace vantor::worker {

// Makes the back end that `Inner` is, with every call checked against the back end's
// preconditions (engine/core/engine_back_end.h) first.
std::unique_ptr<ocr::TEngineBackEnd> CheckedBackEnd(std::unique_ptr<ocr::TEngineBackEnd> Inner);

}  // namespace vantor::worker
