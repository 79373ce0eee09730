// SPDX-License-Identifier: Apache-2.0
// Images in the fake Leptonica's format: the ASCII text "FAKEPIX <width> <height>", which its
// pixReadMem decodes to an image of that size (either may be 0 or negative).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace vantor::test {

inline std::string FakeImageText(std::int32_t Width, std::int32_t Height) {
    return "FAKEPIX " + std::to_string(Width) + " " + std::to_string(Height);
}

inline std::vector<std::uint8_t> FakeImageBytes(std::int32_t Width, std::int32_t Height) {
    const std::string text = FakeImageText(Width, Height);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Writes a fake-format image file, replacing `File`; std::runtime_error when it cannot.
inline void WriteFakeImageFile(const std::filesystem::path& File, std::int32_t Width,
                               std::int32_t Height) {
    WriteFile(File, FakeImageText(Width, Height));
}

}  // namespace vantor::test
