// SPDX-License-Identifier: Apache-2.0
// The exception classes of vantor-ocr. Each carries only its message; the class tells the
// kind of failure. Exception derives from std::exception, so one handler catches them all.
#pragma once

#include <exception>
#include <string>

#include "vantor/ocr/export.h"

namespace vantor::ocr {

class VANTOR_OCR_API Exception : public std::exception {
  public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

  private:
    std::string FMessage;
};

#define VANTOR_OCR_EXCEPTION(name, base, id)  \
    class VANTOR_OCR_API name : public base { \
      public:                                 \
        using base::base;                     \
        ~name() override;                     \
    };
#include "vantor/ocr/exceptions.inc"
#undef VANTOR_OCR_EXCEPTION

}  // namespace vantor::ocr
