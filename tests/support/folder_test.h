// SPDX-License-Identifier: Apache-2.0
// A GoogleTest fixture whose tests run in a fresh folder of their own, which is also the
// current directory while a test runs, so that relative names are exercised; both are undone
// afterwards. For the file layers of the library and the tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace vantor::test {

class TFolderTest : public testing::Test {
  protected:
    void SetUp() override { FInTemp = std::make_unique<TCurrentDirectory>(FTemp.Path()); }
    void TearDown() override { FInTemp.reset(); }

    // The folder's path has no links in it, as the current directory is reported.
    std::string At(const std::string& Relative) const { return FTemp.File(Relative); }

    void Write(const std::string& Relative, const std::vector<std::uint8_t>& Bytes) const {
        WriteFile(At(Relative), std::string(Bytes.begin(), Bytes.end()));
    }

    void Write(const std::string& Relative, const std::string& Text) const {
        WriteFile(At(Relative), Text);
    }

    std::vector<std::uint8_t> Read(const std::string& Relative) const {
        const std::string content = ReadFile(At(Relative));
        return {content.begin(), content.end()};
    }

    std::set<std::string> Entries(const std::string& Relative) const {
        return FolderEntries(At(Relative));
    }

    const TTempFolder FTemp{"vantor-unit"};
    const std::string FDir = FTemp.Path().string();

  private:
    std::unique_ptr<TCurrentDirectory> FInTemp;
};

// The bytes of `Text`.
inline std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return {Text.begin(), Text.end()};
}

// Every byte value once, from 255 down to 0.
inline std::vector<std::uint8_t> AllByteValues() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
    }
    return bytes;
}

}  // namespace vantor::test
