// SPDX-License-Identifier: Apache-2.0
// The audit log of a run over many files: one JSON object a line per file, so that a run
// can be checked and resumed by a script.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/render_batch.h"

namespace vantor::tool {

// The status a file's line gives it.
enum class TLoggedStatus { Succeeded, Failed, Skipped };

// `{"file":"scan.tif","status":"ok","pages":2,"seconds":1.234,"error":null}` and a line
// feed; status "ok", "failed" or "skipped". The pages turned upright before recognition, where
// there are any, follow as `"turned":[[3,180]]` (page from 1, clockwise degrees). A name that
// is not valid UTF-8 is written with U+FFFD in place of each invalid sequence, so that every
// line is JSON.
std::string LogLine(std::string_view File, TLoggedStatus Status, std::int32_t Pages, double Seconds,
                    std::string_view Error,
                    const std::vector<std::pair<std::int32_t, std::int32_t>>& Turned = {});

// `Text` as a JSON string, quotes included.
std::string JsonString(std::string_view Text);

}  // namespace vantor::tool
