// SPDX-License-Identifier: Apache-2.0
// Languages: those a tessdata folder offers, and those an engine loaded (both back ends).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"

namespace vantor::test {
namespace {

using TNames = std::vector<std::string>;

TEST(Languages, AFolderOffersItsTrainedDataFiles) {
    const TTempFolder temp("vantor-languages");
    const std::filesystem::path tessdata = temp.Folder("tessdata");
    // Only a name with something before a final ".traineddata" counts: "notes.traineddata.txt" and
    // the bare ".traineddata" must drop out. The files are written eng, osd, deu but expected as
    // deu, eng, osd, so the result is sorted.
    for (const char* file : {"eng.traineddata", "osd.traineddata", "deu.traineddata", "pdf.ttf",
                             "notes.traineddata.txt", ".traineddata"}) {
        WriteFile(tessdata / file, "x");
    }
    // A matching name is not enough, as a directory must not be offered as a language.
    std::filesystem::create_directory(tessdata / "old.traineddata");
    EXPECT_EQ(ocr::OfferedLanguages(tessdata.string()), (TNames{"deu", "eng", "osd"}));
    // An existing folder without languages gives an empty list, while a missing one throws.
    EXPECT_EQ(ocr::OfferedLanguages(temp.Folder("empty").string()), TNames{});
    ExpectThrowMessage<ocr::EDirectoryNotFoundException>(
        [&] { ocr::OfferedLanguages((temp / "missing").string()); },
        "Tessdata directory not found: " + (temp / "missing").string());
    // A blank path is rejected as an argument error, not reported as a missing directory.
    ExpectThrowMessage<ocr::EArgumentException>([&] { ocr::OfferedLanguages(" "); },
                                                "An explicit tessdata directory is required");
}

class LoadedLanguages : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override { UseBackEnd(GetParam()); }
};

TEST_P(LoadedLanguages, AreTheRecognisersOwn) {
    EXPECT_EQ(Engine->LoadedLanguages(), TNames{});
    // The "~" prefix tells Tesseract not to load that language, so three requested entries leave
    // two loaded.
    Engine->Initialize(Tessdata.string(), "deu+~fra+eng", ocr::TTessEngineMode::temLSTM);
    EXPECT_EQ(Engine->LoadedLanguages(), (TNames{"deu", "eng"}));
    Engine->Close();
    EXPECT_EQ(Engine->LoadedLanguages(), TNames{});
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, LoadedLanguages, BothBackEnds(), TBackEndName());

}  // namespace
}  // namespace vantor::test
