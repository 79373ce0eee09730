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
    // The words and the page's structure (blocks, paragraphs, lines).
    bool CollectWords = true;
    // Each word's symbols (with CollectWords).
    bool CollectSymbols = false;
    // Each symbol's alternatives (with CollectSymbols). Sets Tesseract's "lstm_choice_mode" to
    // 2 for the recognition (and back to 0 for the next one that does not ask).
    bool CollectChoices = false;
    // Adds the recognised image as a page to the document begun with BeginDocument.
    bool AddToDocument = false;

    // The starting values above; the same as a value-initialised record.
    static TOcrOptions Default();

    friend bool operator==(const TOcrOptions&, const TOcrOptions&) = default;
};

// A baseline from its left end to its right end, in image pixels.
struct TOcrBaseline {
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
    std::int32_t X2 = 0;
    std::int32_t Y2 = 0;

    friend bool operator==(const TOcrBaseline&, const TOcrBaseline&) = default;
};

// Tesseract's block types; the ordinal is Tesseract's own number.
enum class TOcrBlockType : std::uint8_t {
    btUnknown = 0,
    btFlowingText = 1,
    btHeadingText = 2,
    btPulloutText = 3,
    btEquation = 4,
    btInlineEquation = 5,
    btTable = 6,
    btVerticalText = 7,
    btCaptionText = 8,
    btFlowingImage = 9,
    btHeadingImage = 10,
    btPulloutImage = 11,
    btHorizontalLine = 12,
    btVerticalLine = 13,
    btNoise = 14,
};

// Tesseract's paragraph justifications; the ordinal is Tesseract's own number.
enum class TOcrJustification : std::uint8_t {
    jUnknown = 0,
    jLeft = 1,
    jCenter = 2,
    jRight = 3,
};

// The page's structure: every block, paragraph and line that Tesseract's result passes, in
// reading order. A word's BlockIndex, ParagraphIndex and LineIndex index these lists.
struct TOcrBlock {
    TRect Bounds;
    TOcrBlockType Type = TOcrBlockType::btUnknown;

    friend bool operator==(const TOcrBlock&, const TOcrBlock&) = default;
};

struct TOcrParagraph {
    TRect Bounds;
    std::int32_t BlockIndex = 0;
    TOcrJustification Justification = TOcrJustification::jUnknown;
    bool IsListItem = false;
    std::int32_t FirstLineIndent = 0;  // in pixels, as Tesseract measures it

    friend bool operator==(const TOcrParagraph&, const TOcrParagraph&) = default;
};

struct TOcrLine {
    TRect Bounds;
    TOcrBaseline Baseline;
    std::int32_t BlockIndex = 0;
    std::int32_t ParagraphIndex = 0;

    friend bool operator==(const TOcrLine&, const TOcrLine&) = default;
};

// An alternative Tesseract considered for a symbol.
struct TOcrChoice {
    std::string Text;
    float Confidence = 0.0F;

    friend bool operator==(const TOcrChoice&, const TOcrChoice&) = default;
};

// One symbol of a word (a character, as Tesseract segments them).
struct TOcrSymbol {
    std::string Text;
    float Confidence = 0.0F;
    TRect Bounds;
    std::vector<TOcrChoice> Choices;  // empty unless CollectChoices was set

    friend bool operator==(const TOcrSymbol&, const TOcrSymbol&) = default;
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
    TOcrBaseline Baseline;
    bool IsFromDictionary = false;
    std::vector<TOcrSymbol> Symbols;  // empty unless CollectSymbols was set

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
    // With CollectWords: the structure the words' indices refer to; boxes and baselines in
    // the whole image's pixels.
    std::vector<TOcrBlock> Blocks;
    std::vector<TOcrParagraph> Paragraphs;
    std::vector<TOcrLine> Lines;

    friend bool operator==(const TOcrResult&, const TOcrResult&) = default;
};

// The documents Tesseract's renderers write.
enum class TOcrDocumentFormat : std::uint8_t {
    dfText = 0,  // plain text, pages separated by a form feed
    dfHOCR = 1,  // hOCR (XHTML)
    dfALTO = 2,  // ALTO XML
    dfTSV = 3,   // tab-separated rows of pages, blocks, paragraphs, lines and words
    dfPDF = 4,   // a searchable PDF: the page image with invisible text over it
};

// A document rendered by Tesseract, byte for byte as its renderer writes it.
struct TOcrDocument {
    TOcrDocumentFormat Format = TOcrDocumentFormat::dfText;
    std::string Bytes;

    friend bool operator==(const TOcrDocument&, const TOcrDocument&) = default;
};

// The orientation and script Tesseract detects on a page (its "osd" data).
struct TOcrOrientation {
    // How the page is turned: 0, 90, 180 or 270 degrees, counter-clockwise.
    std::int32_t Degrees = 0;
    // The clockwise rotation, in degrees, that makes the page upright.
    std::int32_t Rotate = 0;
    float OrientationConfidence = 0.0F;
    std::string Script;  // "Latin", "Cyrillic", ...
    float ScriptConfidence = 0.0F;

    friend bool operator==(const TOcrOrientation&, const TOcrOrientation&) = default;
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
    // Tesseract's progress through the recognition, in percent, on the recognising thread:
    // rising, at most every 10 ms while words are recognised (the layout analysis before
    // them reports none), and 100 once a recognition succeeded. Through an isolated engine
    // it arrives from the worker while the call waits. An exception it throws counts as a
    // request to stop, as one from IsCancellationRequested does; a report that returns after
    // the call's deadline ends the call with ETesseractTimeout. Does nothing unless
    // overridden.
    virtual void ProgressChanged(std::int32_t Percent);

  protected:
    IOcrCancellation() = default;
    IOcrCancellation(const IOcrCancellation&) = default;
    IOcrCancellation& operator=(const IOcrCancellation&) = default;
};

}  // namespace vantor::ocr
