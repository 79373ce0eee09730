// SPDX-License-Identifier: Apache-2.0
// Out-of-line destructors anchor each class's type information in the library, so an
// exception thrown inside it is caught by type in the host program.
#include "vantor/ocr/errors.h"

namespace vantor::ocr {

Exception::~Exception() = default;
#define VANTOR_OCR_EXCEPTION(name, base, id) name::~name() = default;
#include "vantor/ocr/exceptions.inc"
#undef VANTOR_OCR_EXCEPTION

}  // namespace vantor::ocr
