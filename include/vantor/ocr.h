// SPDX-License-Identifier: Apache-2.0
// vantor-ocr: OCR with Tesseract 5 and Leptonica, loaded at run time.
#pragma once

#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/json.h"
#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/ocr_pool.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"
