// SPDX-License-Identifier: Apache-2.0
// The TIFF walk of kept bytes, done once per process: EncodedPageCount and every in-process
// load of the same kept bytes take the same walk while those bytes live, so counting a file's
// pages and then loading each of them walks its directories once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/image_header.h"
#include "vantor/ocr/ocr_engine.h"

namespace vantor::ocr {

// ReadTiffPages(Bytes), with no pages for bytes that are no classic TIFF file: the walk made
// before for the same `Owner` when it is one of the last few walked, otherwise a new one.
// `Owner` is not null, owns `Bytes` and they do not change while it lives (kept bytes, or a
// worker's mapping of their shared copy). Thread-safe; the walk runs outside the lock, so two
// threads may walk the same new bytes at once.
std::shared_ptr<const TTiffPages> KeptTiffPages(std::span<const std::uint8_t> Bytes,
                                                const std::shared_ptr<const void>& Owner);

}  // namespace vantor::ocr
