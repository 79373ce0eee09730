// SPDX-License-Identifier: Apache-2.0
// Checks of call logs read from a fake in another process, a line per call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantor::test {

// Whether `Lines` holds `Expected` in this order, other lines allowed in between.
inline ::testing::AssertionResult HoldsInOrder(const std::vector<std::string>& Lines,
                                               const std::vector<std::string>& Expected) {
    auto next = Lines.begin();
    for (const std::string& line : Expected) {
        next = std::find(next, Lines.end(), line);
        if (next == Lines.end()) {
            std::string all;
            for (const std::string& seen : Lines) {
                all += "\n  \"" + seen + "\"";
            }
            return ::testing::AssertionFailure()
                   << "missing, or out of order: \"" << line << "\"; the log:" << all;
        }
        ++next;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vantor::test
