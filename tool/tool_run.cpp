// SPDX-License-Identifier: Apache-2.0
#include "tool/tool_run.h"

#include <new>
#include <system_error>

#include "os/files.h"
#include "tool/console.h"

namespace vantor::tool {

namespace {
constexpr char kOutOfMemory[] = "Not enough memory to recognise the image";
}  // namespace

std::vector<std::uint8_t> ReadInput(const std::string& ImageFile) {
    // Tested before the read, so that a closed standard input gets a message of its own.
    if (NamesClosedStandardInput(ImageFile)) {
        throw std::runtime_error("Cannot read file \"" + ImageFile +
                                 "\". Standard input is closed");
    }
    return platform::ReadWholeFile(ImageFile, platform::kMaxWholeFileSize,
                                   platform::TOpenWording::Read);
}

std::int32_t TimeLeftMS(TClock::time_point Deadline) {
    // The cast drops fractions of a millisecond, so 0.9 ms left counts as passed. The result is
    // therefore at least 1, and a caller never receives 0, which as a timeout could be read as no
    // limit.
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    if (rest.count() <= 0) {
        throw ocr::ETesseractTimeout(kDeadlineMessage);
    }
    return static_cast<std::int32_t>(rest.count());
}

int Fail(std::string Message) {
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r')) {
        Message.pop_back();
    }
    WriteStandardError(Message + "\r\n");
    return kExitFailure;
}

// The plain function pointer and context let the template in the header pass any callable without
// the handlers being repeated for each. The handlers go from specific to general: system_error
// derives from std::exception and would otherwise be caught there, losing the memory case.
int RunReported(void (*Work)(void*), void* Context) noexcept {
    // The outer try is for the handlers themselves: building a message can run out of memory
    // again, and an exception leaving a noexcept function would end the process.
    try {
        try {
            Work(Context);
            return kExitSuccess;
        } catch (const std::bad_alloc&) {
            return Fail(kOutOfMemory);
        } catch (const std::system_error& error) {
            // A thread that could not start for want of memory (or of a limit's room).
            const std::error_code code = error.code();
            if (code == std::errc::not_enough_memory ||
                code == std::errc::resource_unavailable_try_again) {
                return Fail(kOutOfMemory);
            }
            return Fail(error.what());
        } catch (const std::exception& error) {
            return Fail(error.what());
        } catch (...) {
            return Fail("Unexpected error");
        }
    } catch (...) {
        // Even the message could not be built.
        return kExitFailure;
    }
}

}  // namespace vantor::tool
