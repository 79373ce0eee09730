// SPDX-License-Identifier: Apache-2.0
// The failures of the PDF layer. Each carries only its message; all derive from the library's
// Exception, so one handler catches them with the engine's.
#pragma once

#include "vantor/ocr/errors.h"

namespace vantor::pdf {

// A file that is not a PDF, is damaged beyond repair, or holds a page or image that is
// refused (too large, expanding past its bound, a loop).
class EPdfError : public ocr::Exception {
  public:
    using Exception::Exception;
};

// An encrypted file without its password, or with a wrong one.
class EPdfPasswordError : public EPdfError {
  public:
    using EPdfError::EPdfError;
};

// A document that cannot be written as PDF/A: the message names the page and what prevents it.
class EPdfARefused : public EPdfError {
  public:
    using EPdfError::EPdfError;
};

// A page that must be rasterised when no renderer is installed, or the renderer failed.
class ERasteriseError : public EPdfError {
  public:
    using EPdfError::EPdfError;
};

}  // namespace vantor::pdf
