// SPDX-License-Identifier: Apache-2.0
// The fixture of the tests that run one engine on the fake libraries: the fakes, one engine
// over them, a temporary folder with an empty tessdata, and the check after every test that
// each native object the engine obtained was released again (texts, iterators and monitors at
// once, the recogniser and images with the engine). The engine runs the fakes in this process;
// a table's fixture (TOnBothBackEnds) runs each row on the isolated engine too, whose worker
// loads the fakes in its own process and logs their calls to a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <utility>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/record_printers.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {

using TLog = std::vector<std::string>;

// The engine's exception classes by short names, for table rows (see ExpectThrowMessage).
inline const std::type_index kTesseractError = typeid(ocr::ETesseractError);
inline const std::type_index kLibraryError = typeid(ocr::ETesseractLibraryError);
inline const std::type_index kCancelled = typeid(ocr::ETesseractCancelled);
inline const std::type_index kTimeout = typeid(ocr::ETesseractTimeout);
inline const std::type_index kArgumentError = typeid(ocr::EArgumentException);
inline const std::type_index kOutOfRange = typeid(ocr::EArgumentOutOfRangeException);
inline const std::type_index kNilArgument = typeid(ocr::EArgumentNilException);
inline const std::type_index kFileNotFound = typeid(ocr::EFileNotFoundException);
inline const std::type_index kReadError = typeid(ocr::EReadError);

// A scripted word for the fake's page, built by named steps; everything not set keeps the
// defaults of TFakeWordScript (no box, no point size, beginning nothing).
struct TWord : TFakeWordScript {
    explicit TWord(std::optional<std::string> AText, std::optional<TFakeBox> ABox = std::nullopt) {
        Text = std::move(AText);
        Box = ABox;
    }
    TWord& Begins(bool Block, bool Paragraph, bool Line) {
        BeginsBlock = Block;
        BeginsParagraph = Paragraph;
        BeginsLine = Line;
        return *this;
    }
    TWord& Scored(float AConfidence) {
        Confidence = AConfidence;
        return *this;
    }
    TWord& Points(int Size) {
        PointSize = Size;
        return *this;
    }
    TWord& Font(std::string Name) {
        FontName = std::move(Name);
        return *this;
    }
    TWord& FromDictionary() {
        InDictionary = true;
        return *this;
    }
    // The block's type and the paragraph's layout, as Tesseract numbers them.
    TWord& Layout(int ABlockType, int AJustification, bool AListItem, int AIndent) {
        BlockType = ABlockType;
        Justification = AJustification;
        ListItem = AListItem;
        FirstLineIndent = AIndent;
        return *this;
    }
};

// Gray8 pixels, each row different, so that copying the wrong bytes changes the checksum.
inline std::vector<std::uint8_t> Pattern(std::size_t Size) {
    std::vector<std::uint8_t> bytes(Size);
    for (std::size_t i = 0; i < Size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

inline std::uint32_t Checksum(const std::vector<std::uint8_t>& Bytes, std::size_t Size) {
    return FakeChecksum(Bytes.data(), Size);
}

inline int Count(const TLog& Log, std::string_view Line) {
    int n = 0;
    for (const std::string& line : Log) {
        n += line == Line ? 1 : 0;
    }
    return n;
}

inline bool Contains(const TLog& Log, std::string_view Line) {
    return Count(Log, Line) > 0;
}

// Where an engine runs the fakes.
enum class TBackEnd { InProcess, Isolated };

class TEngineOnFakes : public ::testing::Test {
  protected:
    void TearDown() override {
        if (Engine && !FIsolated) {
            const FakeTesseract& tesseract = Fakes.Tesseract();
            EXPECT_EQ(tesseract.live_texts, 0) << "texts left while the engine lives";
            EXPECT_EQ(tesseract.live_iterators, 0) << "iterators left while the engine lives";
            EXPECT_EQ(tesseract.live_monitors, 0) << "monitors left while the engine lives";
            EXPECT_EQ(tesseract.live_apis, Engine->Initialized() ? 1 : 0);
        }
        Engine.reset();
        EXPECT_TRUE(Fakes.AllReleased());
    }

    // Replaces the engine by one of `Kind`; an isolated one's worker reads `Script` (the
    // fake's script language).
    void UseBackEnd(TBackEnd Kind, const std::string& Script = "") {
        Engine.reset();
        FIsolated.reset();
        if (Kind == TBackEnd::Isolated) {
            FIsolated.emplace(Temp.Folder("isolated"), Script);
            Engine = FIsolated->MakeEngine();
        } else {
            Engine = std::make_unique<ocr::TTesseractEngine>(Fakes.TesseractPath(),
                                                             Fakes.LeptonicaPath());
        }
        FCallsBefore = 0;
    }
    bool Isolated() const { return FIsolated.has_value(); }

    // The fakes' calls since the last ClearCalls, wherever the engine runs them.
    TLog Calls() const {
        if (!FIsolated) {
            return Fakes.Log();
        }
        TLog calls = FIsolated->Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(FCallsBefore, calls.size())));
        return calls;
    }
    void ClearCalls() {
        Fakes.ClearLog();
        if (FIsolated) {
            FCallsBefore = FIsolated->Calls().size();
        }
    }

    // Replaces the engine by an in-process one that takes Leptonica from `LeptonicaPath`.
    void UseLeptonica(const std::string& LeptonicaPath) {
        Engine = std::make_unique<ocr::TTesseractEngine>(Fakes.TesseractPath(), LeptonicaPath);
    }

    // Initialises the engine for "eng" on the empty tessdata and clears the log.
    void Initialize() {
        Engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        ClearCalls();
    }

    void LoadGray(std::int32_t Width, std::int32_t Height) {
        const std::vector<std::uint8_t> pixels =
            Pattern(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
        Engine->LoadPixels(pixels, Width, Height, 1, Width);
        ClearCalls();
    }

    void LoadEncoded(std::int32_t Width, std::int32_t Height) {
        Engine->LoadEncodedImage(FakeImageBytes(Width, Height));
        ClearCalls();
    }

    // An initialised engine holding a Gray8 image of the given size, and an empty log.
    void Prepare(std::int32_t Width = 40, std::int32_t Height = 30) {
        Initialize();
        LoadGray(Width, Height);
    }

    TTempFolder Temp{"vantor-engine"};
    const std::filesystem::path Tessdata = Temp.Folder("tessdata");
    TFakeLibraries Fakes;  // outlives the engine
    std::unique_ptr<ocr::IOcrEngine> Engine =
        std::make_unique<ocr::TTesseractEngine>(Fakes.TesseractPath(), Fakes.LeptonicaPath());

  private:
    std::optional<TIsolatedFakes> FIsolated;
    std::size_t FCallsBefore = 0;
};

// The fixture of a table whose rows run on both engines: each row is a (row, back end) pair.
template <class TRow>
class TOnBothBackEnds : public TEngineOnFakes,
                        public ::testing::WithParamInterface<std::tuple<TRow, TBackEnd>> {
  protected:
    void SetUp() override { UseBackEnd(std::get<1>(this->GetParam()), Script()); }
    // What the isolated engine's worker reads: the script of a row that needs one.
    virtual std::string Script() const { return ""; }
    const TRow& Row() const { return std::get<0>(this->GetParam()); }
};

// The rows of `Rows`, each on both back ends.
template <class TRow, std::size_t N>
auto OnBothBackEnds(const TRow (&Rows)[N]) {
    return ::testing::Combine(::testing::ValuesIn(Rows),
                              ::testing::Values(TBackEnd::InProcess, TBackEnd::Isolated));
}

// Both back ends, for a suite whose parameter is the back end, and its tests' names.
inline auto BothBackEnds() {
    return ::testing::Values(TBackEnd::InProcess, TBackEnd::Isolated);
}
struct TBackEndName {
    template <class TInfo>
    std::string operator()(const TInfo& Info) const {
        return Info.param == TBackEnd::Isolated ? "Isolated" : "InProcess";
    }
};

// A row's test name: its Name, then the back end.
struct TRowOnBackEndName {
    template <class TInfo>
    std::string operator()(const TInfo& Info) const {
        return std::string(std::get<0>(Info.param).Name) +
               (std::get<1>(Info.param) == TBackEnd::Isolated ? "_Isolated" : "_InProcess");
    }
};

}  // namespace vantor::test
