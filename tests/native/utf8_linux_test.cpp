// SPDX-License-Identifier: Apache-2.0
// How a POSIX path reaches a native library: its own bytes, whatever they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/utf8.h"
#include "tests/support/expect_throw.h"
#include "vantor/ocr/errors.h"

namespace {

using namespace std::string_literals;
using namespace vantor::ocr;
using vantor::native::NativePathZ;
using vantor::test::ExpectThrowMessage;

TEST(NativePath, KeepsThePathsBytesAndRefusesNul) {
    const std::string odd = "/tmp/tess\xFF\xC3(data/\xE2\x82";
    const std::vector<char> z = NativePathZ(odd);
    EXPECT_EQ(std::string(z.data(), z.size()), odd + '\0');
    ExpectThrowMessage<EArgumentException>([] { NativePathZ("a\0b"s); },
                                           "A native string cannot contain a null character");
}

}  // namespace
