// Out-of-line destructors anchor each class's type information in the library, so an
// exception thrown inside it is caught by type in the host program.
#include "vantor/ocr/errors.h"

namespace vantor::ocr {

Exception::~Exception() = default;
ETesseractError::~ETesseractError() = default;
ETesseractLibraryError::~ETesseractLibraryError() = default;
ETesseractCancelled::~ETesseractCancelled() = default;
ETesseractTimeout::~ETesseractTimeout() = default;
EArgumentException::~EArgumentException() = default;
EArgumentOutOfRangeException::~EArgumentOutOfRangeException() = default;
EArgumentNilException::~EArgumentNilException() = default;
EInOutError::~EInOutError() = default;
EInOutArgumentException::~EInOutArgumentException() = default;
EDirectoryNotFoundException::~EDirectoryNotFoundException() = default;
EFileNotFoundException::~EFileNotFoundException() = default;
EPathTooLongException::~EPathTooLongException() = default;
ENotSupportedException::~ENotSupportedException() = default;
EStreamError::~EStreamError() = default;
EFileStreamError::~EFileStreamError() = default;
EFOpenError::~EFOpenError() = default;
EFCreateError::~EFCreateError() = default;
EReadError::~EReadError() = default;
EWriteError::~EWriteError() = default;

}  // namespace vantor::ocr
