// SPDX-License-Identifier: Apache-2.0
// The messages between an isolated engine and its worker process.
//
// A frame is an 8-byte length (of what follows, native byte order: both ends run on one
// machine) and a kind byte, then the kind's fields: integers in native byte order, floats as
// their bits, texts and byte strings as an 8-byte length and the bytes. The worker speaks
// first (THello); then the engine sends one request at a time and reads frames until the
// request's TDone or TFailed. Only TCancel may be sent while a request is under way.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vantor/ocr/types.h"

namespace vantor::ocr::protocol {

// "VOCW": what the worker's first frame begins with.
inline constexpr std::uint32_t kMagic = 0x57434f56;
// Raised with every change of a message's fields; a worker of another version is refused.
inline constexpr std::uint32_t kVersion = 1;
// The largest frame either end accepts: an image of the largest size the engine loads,
// with room for the fields around it.
inline constexpr std::uint64_t kMaxFrame = (std::uint64_t{1} << 31) + 4096;

enum class TKind : std::uint8_t {
    // Worker to engine.
    Hello = 1,          // magic, version
    Done = 2,           // state, then what the request returns
    Failed = 3,         // state, error kind, message
    RegionStarted = 4,  // index of the region of a batch that begins now
    // Engine to worker.
    Open = 10,  // library name, Leptonica name: the first request
    Initialize = 11,
    SetVariable = 12,
    Close = 13,
    ClearImage = 14,
    Version = 15,
    LoadPixels = 16,
    LoadEncoded = 17,
    Recognize = 18,
    RecognizeRegions = 19,
    Cancel = 20,  // sequence number of the recognition to stop
};

// The line a worker prints on its standard error, where the engine finds it, when an
// allocation failed; it ends then.
inline constexpr std::string_view kOutOfMemoryLine = "vantor-ocr-worker: out of memory";

// What every reply carries of the worker's engine, for the properties read without a call.
struct TState {
    bool Initialized = false;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t PageCount = 0;
};

// The class of an exception that crossed the channel: Exception, every class of
// exceptions.inc in its order, and std::bad_alloc.
using TErrorKind = std::uint8_t;
inline constexpr TErrorKind kBadAlloc = 255;
// The kind of the exception being handled (call only inside a catch block).
TErrorKind CurrentErrorKind() noexcept;
// Raises the exception of `Kind` with `Message`; an unknown kind raises ETesseractError.
[[noreturn]] void ThrowError(TErrorKind Kind, const std::string& Message);

// Builds one frame.
class TWriter final {
  public:
    explicit TWriter(TKind Kind);

    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T> TWriter& Put(T Value) {
        const auto at = FBytes.size();
        FBytes.resize(at + sizeof Value);
        std::memcpy(FBytes.data() + at, &Value, sizeof Value);
        return *this;
    }
    TWriter& Put(std::span<const std::uint8_t> Bytes);
    TWriter& Put(const std::string& Text);
    TWriter& Put(const TRect& Rect);
    TWriter& Put(const TOcrOptions& Options);
    TWriter& Put(const TOcrResult& Result);
    TWriter& Put(const TState& State);

    // The frame, its length filled in.
    std::vector<std::uint8_t>& Frame();

  private:
    std::vector<std::uint8_t> FBytes;
};

// Reads the fields of one frame (without its length); raises ETesseractError on a frame that
// ends early.
class TReader final {
  public:
    explicit TReader(std::span<const std::uint8_t> Frame);

    TKind Kind() const noexcept { return FKind; }

    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T> T Get() {
        T value;
        std::memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    std::span<const std::uint8_t> Bytes();
    std::string Text();
    TRect Rect();
    TOcrOptions Options();
    TOcrResult Result();
    TState State();

  private:
    const std::uint8_t* Take(std::uint64_t Size);

    std::span<const std::uint8_t> FRest;
    TKind FKind;
};

}  // namespace vantor::ocr::protocol
