// SPDX-License-Identifier: Apache-2.0
#include "os/worker_process.h"

#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

std::string DescribeWorkerExit(const TWorkerExit& Exit) {
    // Known is checked first: a status nobody here observed leaves Code at 0, which would read as
    // "exit code 0".
    return Exit.Known ? DescribeObservedExit(Exit)
                      : "its exit status was collected elsewhere in this program";
}

// Code is an errno value on POSIX, a GetLastError value on Windows; callers capture it before
// cleanup can overwrite it.
void ThrowCannotStartWorker(const std::string& Program, int Code) {
    throw ocr::ETesseractLibraryError("Cannot start the OCR worker " + Program + ": " +
                                      SystemErrorText(Code));
}

}  // namespace vantor::platform
