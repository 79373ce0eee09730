// SPDX-License-Identifier: Apache-2.0
// Requests that fuzz_worker_requests found crashing the worker. The worker served each request
// straight from its back end, which assumes what the engine's front checked: a LoadPixels
// before any Initialize reached Tesseract's table before it was loaded (a null pointer), and
// pixels shorter than their stride and height were handed to Tesseract whole. The worker now
// refuses every such request as the front does, with the front's exception and message, and
// serves what follows as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "engine/isolated/worker_replies.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"
#include "worker/worker_service.h"

namespace vantor::test {
namespace {

using namespace vantor::ocr;
using namespace vantor::ocr::isolated;

// A frame as the other end reads it from the channel: the writer's parts, read by ReadFrame.
TFrame Received(TWriter& Writer) {
    std::vector<std::uint8_t> bytes;
    for (const std::span<const std::uint8_t> part : Writer.Parts()) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    std::span<const std::uint8_t> rest(bytes);
    const auto readSome = [&rest](std::uint8_t* Buffer, std::size_t Size) {
        const std::size_t got = std::min(Size, rest.size());
        std::copy_n(rest.begin(), got, Buffer);
        rest = rest.subspan(got);
        return got;
    };
    TFrame frame;
    EXPECT_TRUE(ReadFrame(readSome, frame));
    return frame;
}

#define VANTOR_OCR_EXCEPTION(name, base, id) \
    if (typeid(name) == Class) {             \
        return id;                           \
    }
std::uint16_t IdOf(const std::type_info& Class) {
#include "vantor/ocr/exceptions.inc"
    ADD_FAILURE() << "no id for " << Class.name();
    return 0;
}
#undef VANTOR_OCR_EXCEPTION

// A worker's service on the in-process back end over the fakes, whose replies are read as
// the engine reads them.
class TServedWorker {
  public:
    TServedWorker()
        : FService([this](TWriter& Frame) { FSent.push_back(Received(Frame)); },
                   [this](std::string, std::string) {
                       return std::make_unique<TInProcessBackEnd>(FFakes.TesseractPath(),
                                                                  FFakes.LeptonicaPath());
                   },
                   FCancelled) {}

    // Serves `Request`; the error of its Failed reply, or nothing for Done (whose reply goes to
    // `Done` when given).
    template <class TRequest>
    std::optional<TError> Serve(const TRequest& Request, TReplyOf<TRequest>* Done = nullptr) {
        FSent.clear();
        TWriter writer(kKindOf<TRequest>, ++FSequence);
        writer.Put(Request);
        TFrame frame = Received(writer);
        EXPECT_TRUE(FService.Serve(frame, {}, [] {}));
        EXPECT_EQ(FSent.size(), 1U);
        TEngineState state;
        TReader reply = OpenReply(FSent.back(), FSequence, state);
        if (reply.Kind() == TKind::Done) {
            const auto done = ReadDone<TReplyOf<TRequest>>(reply);
            if (Done != nullptr) {
                *Done = done;
            }
            return std::nullopt;
        }
        return ReadFailure(reply);
    }

    void Initialize() {
        TOcrSettings settings;
        settings.DataPath = FScratch.Folder("tessdata").string();
        settings.Languages = "eng";
        settings.Mode = TTessEngineMode::temLSTM;
        ASSERT_FALSE(Serve(TInitialize{settings}));
    }

  private:
    TFakeLibraries FFakes;
    TTempFolder FScratch;
    std::atomic<std::uint64_t> FCancelled{0};
    std::vector<TFrame> FSent;
    std::uint64_t FSequence = 0;
    vantor::worker::TWorkerService FService;
};

const std::uint8_t kPixels[16] = {};

TEST(WorkerRequests, WhatTheFrontRefusesTheWorkerRefusesAlike) {
    struct TCase {
        const char* Name;
        bool Initialized;  // Initialize before the request
        bool Image;        // and a 4 x 4 gray image
        std::function<std::optional<TError>(TServedWorker&)> Request;
        const std::type_info& Class;
        std::string Message;
    };
    const TPixelImage image{kPixels, 4, 4, 1, 4, 300};
    TPixelImage tooShort = image;
    tooShort.Pixels = std::span(kPixels).first(8);
    TOcrOptions options;
    const TCase cases[] = {
        // the input the fuzzer found: pixels before any Initialize
        {"pixels uninitialised", false, false,
         [&](TServedWorker& W) { return W.Serve(TLoadPixels{image}); }, typeid(ETesseractError),
         kNotInitializedMessage},
        // Stride * Height beyond the bytes that came
        {"pixels too short", true, false,
         [&](TServedWorker& W) { return W.Serve(TLoadPixels{tooShort}); },
         typeid(EArgumentException), "Pixel buffer too short or too large"},
        {"variable uninitialised", false, false,
         [](TServedWorker& W) {
             return W.Serve(TSetVariable{"tessedit_pageseg_mode", "6"});
         },
         typeid(ETesseractError), kNotInitializedMessage},
        {"recognition without image", true, false,
         [&](TServedWorker& W) {
             return W.Serve(TRecognize{false, TRect{}, options});
         },
         typeid(ETesseractError), kNoImageMessage},
        {"orientation without image", true, false,
         [](TServedWorker& W) { return W.Serve(TDetectOrientation{}); }, typeid(ETesseractError),
         kNoImageForOrientationMessage},
        {"turn by 45", true, true, [](TServedWorker& W) { return W.Serve(TRotateImage{45}); },
         typeid(EArgumentOutOfRangeException), "Degrees must be 0, 90, 180 or 270: 45"},
        // a turn by 0, which the front leaves undone, still needs an image
        {"turn by 0 without image", true, false,
         [](TServedWorker& W) { return W.Serve(TRotateImage{0}); }, typeid(ETesseractError),
         kNoImageToTurnMessage},
        {"straighten uninitialised", false, false,
         [](TServedWorker& W) { return W.Serve(TDeskewImage{}); }, typeid(ETesseractError),
         kStraightenNotInitializedMessage},
        {"straighten without image", true, false,
         [](TServedWorker& W) { return W.Serve(TDeskewImage{}); }, typeid(ETesseractError),
         kNoImageToStraightenMessage},
        {"document without formats", true, false,
         [](TServedWorker& W) {
             return W.Serve(TBeginDocument{{}, "page"});
         },
         typeid(EArgumentException), "A document needs at least one format"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TServedWorker worker;
        ASSERT_FALSE(worker.Serve(TOpen{"", ""}));
        if (row.Initialized) {
            worker.Initialize();
        }
        if (row.Image) {
            ASSERT_FALSE(worker.Serve(TLoadPixels{image}));
        }
        const std::optional<TError> error = row.Request(worker);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Id, IdOf(row.Class));
        EXPECT_EQ(error->Message, row.Message);
        // The refusal changed nothing: the worker serves a valid session after it.
        if (!row.Initialized) {
            worker.Initialize();
        }
        EXPECT_FALSE(worker.Serve(TLoadPixels{image}));
        EXPECT_FALSE(worker.Serve(TRecognize{false, TRect{}, options}));
    }
}

// The front answers an engine that is not initialised with no languages, without asking
// Tesseract; so does the worker, and after an Initialize it answers what Tesseract loaded.
TEST(WorkerRequests, LanguagesOfAnEngineNotInitialisedAreNone) {
    TServedWorker worker;
    ASSERT_FALSE(worker.Serve(TOpen{"", ""}));
    TLanguages languages{{"stale"}};
    ASSERT_FALSE(worker.Serve(TLoadedLanguages{}, &languages));
    EXPECT_TRUE(languages.Names.empty());
    worker.Initialize();
    ASSERT_FALSE(worker.Serve(TLoadedLanguages{}, &languages));
    EXPECT_EQ(languages.Names, std::vector<std::string>{"eng"});
}

}  // namespace
}  // namespace vantor::test
