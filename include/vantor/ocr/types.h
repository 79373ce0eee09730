// SPDX-License-Identifier: Apache-2.0
// The OCR vocabulary shared by the engine and its callers: options, results, regions,
// the two Tesseract mode enumerations and the cancellation token.
//
// Strings are UTF-8. Records are plain values: copying one copies every field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantor/ocr/export.h"

namespace vantor::ocr {

// A rectangle in image pixels, origin top-left; Right and Bottom are exclusive.
// All four fields 0 stands for the whole image wherever the engine accepts a region.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Tesseract's engine modes; the ordinal is Tesseract's own number.
enum class TTessEngineMode : std::uint8_t {
    temLegacy = 0,
    temLSTM = 1,
    temCombined = 2,
    temDefault = 3,
};

// Tesseract's page segmentation modes; the ordinal is Tesseract's own number.
enum class TTessPageSegMode : std::uint8_t {
    psmOSDOnly = 0,
    psmAutoOSD = 1,
    psmAutoOnly = 2,
    psmAuto = 3,
    psmSingleColumn = 4,
    psmVerticalBlock = 5,
    psmSingleBlock = 6,
    psmSingleLine = 7,
    psmSingleWord = 8,
    psmCircleWord = 9,
    psmSingleCharacter = 10,
    psmSparseText = 11,
    psmSparseTextOSD = 12,
    psmRawLine = 13,
};

// Options of one recognition. A record made by `TOcrOptions options;`, `TOcrOptions{}` or
// Default() holds the usual starting values: psmAuto, empty lists, no deadline, words.
struct VANTOR_OCR_API TOcrOptions {
    TTessPageSegMode PageSegMode = TTessPageSegMode::psmAuto;
    std::string CharacterWhitelist;  // "tessedit_char_whitelist", set on every recognition
    std::string CharacterBlacklist;  // "tessedit_char_blacklist", set on every recognition
    std::int32_t TimeoutMS = 0;      // 0: no deadline; negative values are refused
    bool CollectWords = true;

    // The starting values above; the same as a value-initialised record.
    static TOcrOptions Default();

    friend bool operator==(const TOcrOptions&, const TOcrOptions&) = default;
};

// One recognised word.
struct TOcrWord {
    std::string Text;  // never empty in a result
    float Confidence = 0.0F;
    std::int32_t FontPointSize = 0;   // 0 when Tesseract reports none
    TRect Bounds;                     // exactly as Tesseract reports it
    std::int32_t BlockIndex = 0;      // indices count from 0 over the whole rectangle,
    std::int32_t ParagraphIndex = 0;  // in reading order, without restarting per block
    std::int32_t LineIndex = 0;

    friend bool operator==(const TOcrWord&, const TOcrWord&) = default;
};

// The result of one recognition.
struct TOcrResult {
    std::string Name;  // the region's name in a batch; empty otherwise
    std::string Text;  // the rectangle's whole text, line breaks included
    std::int32_t Confidence = 0;
    TRect Bounds;                 // the rectangle recognised; the whole image for (0, 0, 0, 0)
    std::vector<TOcrWord> Words;  // empty unless CollectWords was set
    std::int64_t ElapsedMS = 0;

    friend bool operator==(const TOcrResult&, const TOcrResult&) = default;
};

// A named rectangle with its own options, for RecognizeRegions.
struct VANTOR_OCR_API TOcrRegion {
    std::string Name;
    TRect Bounds;
    TOcrOptions Options;

    static TOcrRegion Create(const std::string& AName, const TRect& ABounds,
                             const TOcrOptions& AOptions);

    friend bool operator==(const TOcrRegion&, const TOcrRegion&) = default;
};

// A caller's cancellation token, passed to recognition as a std::shared_ptr (null: none).
// The engine asks it on the recognising thread, before and after recognition and from
// inside Tesseract while it runs; making a state set by another thread visible is the
// token's own business (an std::atomic<bool> does it).
class VANTOR_OCR_API IOcrCancellation {
  public:
    virtual ~IOcrCancellation();
    virtual bool IsCancellationRequested() = 0;

  protected:
    IOcrCancellation() = default;
    IOcrCancellation(const IOcrCancellation&) = default;
    IOcrCancellation& operator=(const IOcrCancellation&) = default;
};

}  // namespace vantor::ocr
