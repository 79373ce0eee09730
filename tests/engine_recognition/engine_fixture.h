// The harness of the image-loading and recognition tests: the fake libraries, one engine over
// them, and the check after every test that each native object the engine obtained was
// released again (texts, iterators and monitors at once, the recogniser and images with the
// engine).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expect_throw.h"
#include "fake_images.h"
#include "fake_libraries.h"
#include "floating_point.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {

using TLog = std::vector<std::string>;

// The exception class a table row expects; ExpectError maps it to ExpectThrowMessage.
enum class TError {
    Tesseract,
    LibraryError,
    Cancelled,
    Timeout,
    Argument,
    OutOfRange,
    Nil,
    FileNotFound,
    Read,
};

template <class F>
void ExpectError(TError Kind, F&& Call, std::string_view Message,
                 std::source_location Where = std::source_location::current()) {
    switch (Kind) {
        case TError::Tesseract:
            return ExpectThrowMessage<ocr::ETesseractError>(Call, Message, Where);
        case TError::LibraryError:
            return ExpectThrowMessage<ocr::ETesseractLibraryError>(Call, Message, Where);
        case TError::Cancelled:
            return ExpectThrowMessage<ocr::ETesseractCancelled>(Call, Message, Where);
        case TError::Timeout:
            return ExpectThrowMessage<ocr::ETesseractTimeout>(Call, Message, Where);
        case TError::Argument:
            return ExpectThrowMessage<ocr::EArgumentException>(Call, Message, Where);
        case TError::OutOfRange:
            return ExpectThrowMessage<ocr::EArgumentOutOfRangeException>(Call, Message, Where);
        case TError::Nil:
            return ExpectThrowMessage<ocr::EArgumentNilException>(Call, Message, Where);
        case TError::FileNotFound:
            return ExpectThrowMessage<ocr::EFileNotFoundException>(Call, Message, Where);
        case TError::Read:
            return ExpectThrowMessage<ocr::EReadError>(Call, Message, Where);
    }
    ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line())) << "unknown error kind";
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TTempFolder {
  public:
    TTempFolder() {
        static std::atomic<int> counter{0};
        FPath =
            std::filesystem::temp_directory_path() /
            ("vantor-recognition-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }
    std::string File(std::string_view Name) const { return (FPath / Name).string(); }

  private:
    std::filesystem::path FPath;
};

// A caller's floating-point exception mask that differs from the all-masked state the engine
// works under: the denormal-operand exception unmasked, as a host application may have it.
inline std::uint32_t CallerMask() {
    return platform::AllFloatingPointExceptionsMasked() & ~std::uint32_t{0x0100};
}

// Sets CallerMask() for its lifetime; when it ends, stores the mask it finds into `Seen` and
// gives the thread its previous mask back. Placed inside the call under test, it sees the mask
// that the engine left behind, whether the call returned or threw.
class TCallerMask {
  public:
    explicit TCallerMask(std::uint32_t& Seen)
        : FSeen(Seen), FSaved(platform::FloatingPointExceptionMask()) {
        platform::SetFloatingPointExceptionMask(CallerMask());
    }
    ~TCallerMask() {
        FSeen = platform::FloatingPointExceptionMask();
        platform::SetFloatingPointExceptionMask(FSaved);
    }
    TCallerMask(const TCallerMask&) = delete;
    TCallerMask& operator=(const TCallerMask&) = delete;

  private:
    std::uint32_t& FSeen;
    std::uint32_t FSaved;
};

// A cancellation token that answers false to its first `FalseAnswers` queries and then true,
// or with `Throws` raises std::runtime_error("token failed") from then on. Counts queries.
class TScriptedToken final : public ocr::IOcrCancellation {
  public:
    explicit TScriptedToken(int FalseAnswers, bool Throws = false)
        : FFalseAnswers(FalseAnswers), FThrows(Throws) {}

    bool IsCancellationRequested() override {
        if (Queries++ < FFalseAnswers) {
            return false;
        }
        if (FThrows) {
            throw std::runtime_error("token failed");
        }
        return true;
    }

    std::atomic<int> Queries{0};

  private:
    int FFalseAnswers;
    bool FThrows;
};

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

class TEngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (Engine) {
            const FakeTesseract& tesseract = Fakes.Tesseract();
            EXPECT_EQ(tesseract.live_texts, 0) << "texts left while the engine lives";
            EXPECT_EQ(tesseract.live_iterators, 0) << "iterators left while the engine lives";
            EXPECT_EQ(tesseract.live_monitors, 0) << "monitors left while the engine lives";
            EXPECT_EQ(tesseract.live_apis, Engine->Initialized() ? 1 : 0);
            Engine.reset();
        }
        EXPECT_TRUE(Fakes.AllReleased());
    }

    // Replaces the engine by one that takes Leptonica from `LeptonicaPath`.
    void UseLeptonica(const std::string& LeptonicaPath) {
        Engine = std::make_unique<ocr::TTesseractEngine>(Fakes.TesseractPath(), LeptonicaPath);
    }

    void Initialize() {
        Engine->Initialize(std::filesystem::temp_directory_path().string(), "eng",
                           ocr::TTessEngineMode::temLSTM);
        Fakes.ClearLog();
    }

    void LoadGray(std::int32_t Width, std::int32_t Height) {
        const std::vector<std::uint8_t> pixels =
            Pattern(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
        Engine->LoadPixels(pixels, Width, Height, 1, Width);
        Fakes.ClearLog();
    }

    void LoadEncoded(std::int32_t Width, std::int32_t Height) {
        Engine->LoadEncodedImage(FakeImageBytes(Width, Height));
        Fakes.ClearLog();
    }

    // An initialised engine holding a Gray8 image of the given size, and an empty log.
    void Prepare(std::int32_t Width = 40, std::int32_t Height = 30) {
        Initialize();
        LoadGray(Width, Height);
    }

    TFakeLibraries Fakes;  // outlives the engine
    std::unique_ptr<ocr::TTesseractEngine> Engine =
        std::make_unique<ocr::TTesseractEngine>(Fakes.TesseractPath(), Fakes.LeptonicaPath());
};

}  // namespace vantor::test

namespace vantor::ocr {

// Readable failure output for results and words.
inline void PrintTo(const TRect& Rect, std::ostream* Out) {
    *Out << "(" << Rect.Left << ", " << Rect.Top << ", " << Rect.Right << ", " << Rect.Bottom
         << ")";
}

inline void PrintTo(const TOcrWord& Word, std::ostream* Out) {
    *Out << "{\"" << Word.Text << "\" conf " << Word.Confidence << " pt " << Word.FontPointSize
         << " box ";
    PrintTo(Word.Bounds, Out);
    *Out << " block " << Word.BlockIndex << " par " << Word.ParagraphIndex << " line "
         << Word.LineIndex << "}";
}

}  // namespace vantor::ocr
