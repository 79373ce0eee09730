// SPDX-License-Identifier: Apache-2.0
// The public engines' operations, each forwarded to the front the engine owns (FFront), so
// that what the front holds never shows in an installed header. Expanded once per engine, in
// the file that defines its constructor.
#pragma once

#include <memory>
#include <utility>

#include "engine/core/engine_front.h"

// Defines every operation of IOcrEngine for `Engine`, a class with a member
// `std::unique_ptr<TEngineFront> FFront`.
#define VANTOR_OCR_FORWARD_TO_FRONT(Engine)                                                       \
    void Engine::lock() {                                                                         \
        FFront->lock();                                                                           \
    }                                                                                             \
    bool Engine::try_lock() {                                                                     \
        return FFront->try_lock();                                                                \
    }                                                                                             \
    void Engine::unlock() {                                                                       \
        FFront->unlock();                                                                         \
    }                                                                                             \
    void Engine::Initialize(const TOcrSettings& Settings) {                                       \
        FFront->Initialize(Settings);                                                             \
    }                                                                                             \
    void Engine::Close() noexcept {                                                               \
        FFront->Close();                                                                          \
    }                                                                                             \
    void Engine::ClearImage() noexcept {                                                          \
        FFront->ClearImage();                                                                     \
    }                                                                                             \
    void Engine::SetVariable(const std::string& Name, const std::string& Value) {                 \
        FFront->SetVariable(Name, Value);                                                         \
    }                                                                                             \
    std::string Engine::Version() {                                                               \
        return FFront->Version();                                                                 \
    }                                                                                             \
    std::vector<std::string> Engine::LoadedLanguages() {                                          \
        return FFront->LoadedLanguages();                                                         \
    }                                                                                             \
    std::string Engine::LastDiagnostics() const {                                                 \
        return FFront->LastDiagnostics();                                                         \
    }                                                                                             \
    bool Engine::Initialized() const noexcept {                                                   \
        return FFront->Initialized();                                                             \
    }                                                                                             \
    std::int32_t Engine::ImageWidth() const noexcept {                                            \
        return FFront->ImageWidth();                                                              \
    }                                                                                             \
    std::int32_t Engine::ImageHeight() const noexcept {                                           \
        return FFront->ImageHeight();                                                             \
    }                                                                                             \
    std::int32_t Engine::PageCount() const noexcept {                                             \
        return FFront->PageCount();                                                               \
    }                                                                                             \
    std::int32_t Engine::ImageResolution() const noexcept {                                       \
        return FFront->ImageResolution();                                                         \
    }                                                                                             \
    void Engine::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,             \
                            std::int32_t Height, std::int32_t BytesPerPixel, std::int32_t Stride, \
                            std::int32_t DPI) {                                                   \
        FFront->LoadPixels(Pixels, Width, Height, BytesPerPixel, Stride, DPI);                    \
    }                                                                                             \
    void Engine::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,          \
                                  std::int32_t Page) {                                            \
        FFront->LoadEncodedImage(Bytes, DPI, Page);                                               \
    }                                                                                             \
    void Engine::LoadEncodedImage(const TKeptBytes& Bytes, std::int32_t DPI, std::int32_t Page) { \
        FFront->LoadEncodedImage(Bytes, DPI, Page);                                               \
    }                                                                                             \
    void Engine::LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page) {     \
        FFront->LoadFile(FileName, DPI, Page);                                                    \
    }                                                                                             \
    void Engine::LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page) {          \
        FFront->LoadStream(Stream, DPI, Page);                                                    \
    }                                                                                             \
    TOcrResult Engine::Recognize(const TOcrOptions& Options,                                      \
                                 std::shared_ptr<IOcrCancellation> Cancellation) {                \
        return FFront->Recognize(Options, std::move(Cancellation));                               \
    }                                                                                             \
    TOcrResult Engine::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,           \
                                       std::shared_ptr<IOcrCancellation> Cancellation) {          \
        return FFront->RecognizeRegion(Region, Options, std::move(Cancellation));                 \
    }                                                                                             \
    std::vector<TOcrResult> Engine::RecognizeRegions(                                             \
        const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) { \
        return FFront->RecognizeRegions(Regions, std::move(Cancellation));                        \
    }                                                                                             \
    TOcrResult Engine::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,     \
                                     std::int32_t DPI,                                            \
                                     std::shared_ptr<IOcrCancellation> Cancellation) {            \
        return FFront->RecognizeFile(FileName, Options, DPI, std::move(Cancellation));            \
    }                                                                                             \
    TOcrOrientation Engine::DetectOrientation() {                                                 \
        return FFront->DetectOrientation();                                                       \
    }                                                                                             \
    void Engine::RotateImage(std::int32_t Degrees) {                                              \
        FFront->RotateImage(Degrees);                                                             \
    }                                                                                             \
    float Engine::DeskewImage() {                                                                 \
        return FFront->DeskewImage();                                                             \
    }                                                                                             \
    void Engine::BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,                    \
                               const std::string& ImageName) {                                    \
        FFront->BeginDocument(Formats, ImageName);                                                \
    }                                                                                             \
    std::vector<TOcrDocument> Engine::EndDocument() {                                             \
        return FFront->EndDocument();                                                             \
    }
