// SPDX-License-Identifier: Apache-2.0
// The engines' operations, each handed to the front the engine owns.
#include <memory>
#include <utility>

#include "engine/core/engine_front.h"
#include "vantor/ocr/ocr_engine.h"

namespace vantor::ocr {

// Gives the public engine classes their operations by passing each call to the one front held in
// FFront, set at construction and used by every method. Nothing is checked, locked or cached here:
// arguments go on as given, and results and exceptions come back as the front produces them.
// FFront is dereferenced without a test, so the constructor needs a front that is not null.
TOcrEngineBase::TOcrEngineBase(std::unique_ptr<TEngineFront> Front) : FFront(std::move(Front)) {}

// Defaulted in this file because deleting the front through its unique_ptr needs the complete
// TEngineFront, which engine_front.h supplies.
TOcrEngineBase::~TOcrEngineBase() = default;

// With try_lock and unlock, these lower-case names meet the standard Lockable requirements, so
// std::unique_lock or std::scoped_lock can hold an engine across several calls.
void TOcrEngineBase::lock() {
    FFront->lock();
}
bool TOcrEngineBase::try_lock() {
    return FFront->try_lock();
}
void TOcrEngineBase::unlock() {
    FFront->unlock();
}
void TOcrEngineBase::Initialize(const TOcrSettings& Settings) {
    FFront->Initialize(Settings);
}
// Since this is noexcept, an exception leaving the front's Close would end the process through
// std::terminate.
void TOcrEngineBase::Close() noexcept {
    FFront->Close();
}
void TOcrEngineBase::ClearImage() noexcept {
    FFront->ClearImage();
}
void TOcrEngineBase::SetVariable(const std::string& Name, const std::string& Value) {
    FFront->SetVariable(Name, Value);
}
std::string TOcrEngineBase::Version() {
    return FFront->Version();
}
std::vector<std::string> TOcrEngineBase::LoadedLanguages() {
    return FFront->LoadedLanguages();
}
// A const unique_ptr still yields a non-const front, so the compiler does not stop a const method
// here from calling one that changes the front.
std::string TOcrEngineBase::LastDiagnostics() const {
    return FFront->LastDiagnostics();
}
bool TOcrEngineBase::Initialized() const noexcept {
    return FFront->Initialized();
}
std::int32_t TOcrEngineBase::ImageWidth() const noexcept {
    return FFront->ImageWidth();
}
std::int32_t TOcrEngineBase::ImageHeight() const noexcept {
    return FFront->ImageHeight();
}
std::int32_t TOcrEngineBase::PageCount() const noexcept {
    return FFront->PageCount();
}
std::int32_t TOcrEngineBase::ImageResolution() const noexcept {
    return FFront->ImageResolution();
}
// Five neighbouring std::int32_t arguments convert silently if swapped; keep their order the same
// as the front's.
void TOcrEngineBase::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                std::int32_t Height, std::int32_t BytesPerPixel,
                                std::int32_t Stride, std::int32_t DPI) {
    FFront->LoadPixels(Pixels, Width, Height, BytesPerPixel, Stride, DPI);
}
void TOcrEngineBase::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                      std::int32_t Page) {
    FFront->LoadEncodedImage(Bytes, DPI, Page);
}
// Bytes keeps its type on the way, so overload resolution picks the front's TKeptBytes version and
// the owner is not lost to a plain span.
void TOcrEngineBase::LoadEncodedImage(const TKeptBytes& Bytes, std::int32_t DPI,
                                      std::int32_t Page) {
    FFront->LoadEncodedImage(Bytes, DPI, Page);
}
void TOcrEngineBase::LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page) {
    FFront->LoadFile(FileName, DPI, Page);
}
void TOcrEngineBase::LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page) {
    FFront->LoadStream(Stream, DPI, Page);
}
// The token is taken by value and moved on, which hands over the caller's share without another
// reference count change.
TOcrResult TOcrEngineBase::Recognize(const TOcrOptions& Options,
                                     std::shared_ptr<IOcrCancellation> Cancellation) {
    return FFront->Recognize(Options, std::move(Cancellation));
}
TOcrResult TOcrEngineBase::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                                           std::shared_ptr<IOcrCancellation> Cancellation) {
    return FFront->RecognizeRegion(Region, Options, std::move(Cancellation));
}
std::vector<TOcrResult> TOcrEngineBase::RecognizeRegions(
    const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) {
    return FFront->RecognizeRegions(Regions, std::move(Cancellation));
}
TOcrResult TOcrEngineBase::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                         std::int32_t DPI,
                                         std::shared_ptr<IOcrCancellation> Cancellation) {
    return FFront->RecognizeFile(FileName, Options, DPI, std::move(Cancellation));
}
TOcrOrientation TOcrEngineBase::DetectOrientation() {
    return FFront->DetectOrientation();
}
void TOcrEngineBase::RotateImage(std::int32_t Degrees) {
    FFront->RotateImage(Degrees);
}
float TOcrEngineBase::DeskewImage() {
    return FFront->DeskewImage();
}
void TOcrEngineBase::BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                                   const std::string& ImageName) {
    FFront->BeginDocument(Formats, ImageName);
}
std::vector<TOcrDocument> TOcrEngineBase::EndDocument() {
    return FFront->EndDocument();
}
// Works without BeginDocument: it renders the recognised page directly, and PDF is not among its
// formats.
std::vector<TOcrDocument> TOcrEngineBase::RenderDocumentPage(
    const std::vector<TOcrDocumentFormat>& Formats, std::int32_t Page,
    const std::string& ImageName) {
    return FFront->RenderDocumentPage(Formats, Page, ImageName);
}

}  // namespace vantor::ocr
