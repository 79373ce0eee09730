// SPDX-License-Identifier: Apache-2.0
// The engine against the installed Tesseract and Leptonica where only the ELF loader can
// tell: libraries unloaded with the engine, and what the library and the tool link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/real/elf_dynamic.h"
#include "tests/real/real_support.h"
#include "tests/support/loaded_library.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr std::int32_t kDPI = 300;

// An engine on copies of both libraries in fresh folders, so that no other handle in this
// process holds them and RTLD_NOLOAD shows whether they are still mapped. Leptonica sits in a
// folder of its own: a Tesseract loaded from the same folder binds to it and keeps it loaded.
class RealUnloading : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(RuntimeTesseract(), Tesseract());
        std::filesystem::copy_file(RuntimeLeptonica(), Leptonica());
    }

    std::string Tesseract() const { return (FDir / VANTOR_TOOL_TESSERACT_FILE).string(); }
    std::string Leptonica() const { return (FLeptonicaDir / VANTOR_TOOL_LEPTONICA_FILE).string(); }

    // Loads both libraries through an engine, checks they are mapped, destroys the engine.
    void UseEngineAndDestroyIt() {
        TTesseractEngine engine(Tesseract(), Leptonica());
        engine.Initialize(RuntimeTessdata(), "eng", TTessEngineMode::temLSTM);
        engine.LoadFile(PagePath("phototest"), kDPI);
        ASSERT_TRUE(IsLibraryLoaded(Tesseract()));
        ASSERT_TRUE(IsLibraryLoaded(Leptonica()));
    }

    TTempFolder FDir;
    TTempFolder FLeptonicaDir;
};

TEST_F(RealUnloading, DestroyingTheEngineUnloadsLeptonica) {
    UseEngineAndDestroyIt();
    EXPECT_FALSE(IsLibraryLoaded(Leptonica()));
}

TEST_F(RealUnloading, DestroyingTheEngineUnloadsTesseract) {
    const TElfDynamic elf = ReadElfDynamic(Tesseract());
    if (elf.NoDelete || elf.DefinesUniqueSymbols) {
        GTEST_SKIP() << "this libtesseract is marked NODELETE or defines GNU unique symbols; "
                        "glibc keeps such a library mapped after its last dlclose, so its "
                        "unloading cannot be observed";
    }
    UseEngineAndDestroyIt();
    EXPECT_FALSE(IsLibraryLoaded(Tesseract()));
}

// ---- Linkage ----

TEST(RealLinkage, NeitherLibraryNorToolLinksTesseractOrLeptonica) {
    for (const std::string file : {VANTOR_SHARED_LIBRARY, VANTOR_TOOL_PATH}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> needed = ReadElfDynamic(file).Needed;
        // The C library is always there; without it an empty list would prove nothing.
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        for (const std::string& name : needed) {
            EXPECT_EQ(name.find("tesseract"), std::string::npos) << name;
            EXPECT_EQ(name.find("lept"), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace vantor::test
