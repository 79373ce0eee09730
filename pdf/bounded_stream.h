// SPDX-License-Identifier: Apache-2.0
// A stream's data decoded by the PDF library with a bound: the decoding stops, and raises,
// as soon as the output passes the bound, so a small stream that claims to expand to
// gigabytes allocates no more than the bound.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>

namespace vantor::pdf {

struct TBoundedData {
    std::string Data;
    // False when a filter failed part way (damaged data): Data holds what came out before.
    bool Complete = true;
};

// Decodes Flate, LZW, RunLength, ASCII hex and ASCII 85 (with predictors) of `Stream`.
// Raises EPdfError `Refusal` when the output would pass `Limit` bytes; data with a filter the
// library does not decode at that level comes out as it is stored.
TBoundedData DecodeBounded(QPDFObjectHandle Stream, std::size_t Limit, const std::string& Refusal);

}  // namespace vantor::pdf
