// The exception classes of vantor-ocr. Each carries only its message; the class tells the
// kind of failure. Exception derives from std::exception, so one handler catches them all.
#pragma once

#include <exception>
#include <string>

#include "vantor/ocr/export.h"

namespace vantor::ocr {

class VANTOR_OCR_API Exception : public std::exception {
  public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

  private:
    std::string FMessage;
};

#define VANTOR_OCR_EXCEPTION(name, base)      \
    class VANTOR_OCR_API name : public base { \
      public:                                 \
        using base::base;                     \
        ~name() override;                     \
    }

// The engine's own failures: use before initialisation or before an image is loaded, a
// Tesseract call that fails or refuses, an image that Leptonica cannot decode.
VANTOR_OCR_EXCEPTION(ETesseractError, Exception);
// A native library that cannot be loaded, lacks an entry point, or is not Tesseract 5.
VANTOR_OCR_EXCEPTION(ETesseractLibraryError, ETesseractError);
// Recognition stopped because the cancellation token asked for it.
VANTOR_OCR_EXCEPTION(ETesseractCancelled, ETesseractError);
// Recognition stopped by its deadline.
VANTOR_OCR_EXCEPTION(ETesseractTimeout, ETesseractError);

// Argument errors.
VANTOR_OCR_EXCEPTION(EArgumentException, Exception);
VANTOR_OCR_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
VANTOR_OCR_EXCEPTION(EArgumentNilException, EArgumentException);

// File and path errors.
VANTOR_OCR_EXCEPTION(EInOutError, Exception);
VANTOR_OCR_EXCEPTION(EInOutArgumentException, EArgumentException);
VANTOR_OCR_EXCEPTION(EDirectoryNotFoundException, EInOutError);
VANTOR_OCR_EXCEPTION(EFileNotFoundException, EInOutError);
VANTOR_OCR_EXCEPTION(EPathTooLongException, EInOutError);
VANTOR_OCR_EXCEPTION(ENotSupportedException, Exception);

// File-stream errors.
VANTOR_OCR_EXCEPTION(EStreamError, Exception);
VANTOR_OCR_EXCEPTION(EFileStreamError, EStreamError);
VANTOR_OCR_EXCEPTION(EFOpenError, EFileStreamError);
VANTOR_OCR_EXCEPTION(EFCreateError, EFileStreamError);
VANTOR_OCR_EXCEPTION(EReadError, EStreamError);
VANTOR_OCR_EXCEPTION(EWriteError, EStreamError);

#undef VANTOR_OCR_EXCEPTION

}  // namespace vantor::ocr
