// SPDX-License-Identifier: Apache-2.0
// Symbol visibility of the vantor-ocr shared library.
#pragma once

#if defined(VANTOR_OCR_STATIC)
#define VANTOR_OCR_API
#elif defined(_WIN32)
#if defined(VANTOR_OCR_BUILDING)
#define VANTOR_OCR_API __declspec(dllexport)
#else
#define VANTOR_OCR_API __declspec(dllimport)
#endif
#else
#define VANTOR_OCR_API __attribute__((visibility("default")))
#endif
