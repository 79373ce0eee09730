// SPDX-License-Identifier: Apache-2.0
// The frame both fake libraries share; tests use fake_control.h instead.
//
// Every entry point of a fake begins with the same prologue, Enter(): it takes the fake's one
// lock and logs the call (unless the fake is quiet). Every object a fake hands out lives in a
// THandles registry, which counts the live ones and every call that passes something else.
// The call log goes to the connected sink, else to the control block's own log, and also to
// the log file when the control block names one; the noise on the standard streams is printed
// only when asked for. A fake is its control block plus its registries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "tests/fakes/fake_control.h"

// Every entry point of a fake is compiled visible; the linker version script (a .def file on
// Windows, where nothing else is exported) generated from the entry-point lists then decides
// which of them each variant exports.
#ifdef _WIN32
#define FAKE_EXPORT
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace vantor::fakes {

// One call-log argument: numbers in decimal, texts as given ("(null)" for a null text).
inline std::string LogArgument(const char* Text) {
    return Text ? Text : "(null)";
}
inline std::string LogArgument(std::string_view Text) {
    return std::string(Text);
}
template <class T>
requires std::is_integral_v<T>
inline std::string LogArgument(T Value) {
    return std::to_string(Value);
}

// A call-log line: the function name, then each argument after one space.
template <class... Args>
std::string LogLine(std::string_view Function, const Args&... Arguments) {
    std::string line(Function);
    ((line += ' ', line += LogArgument(Arguments)), ...);
    return line;
}

// Copies `Text` (null counts as empty) into a fixed buffer, cut to fit.
template <std::size_t N>
void CopyText(char (&Buffer)[N], const char* Text) {
    const std::size_t length = Text ? std::min(std::strlen(Text), N - 1) : 0;
    if (length > 0) {
        std::memcpy(Buffer, Text, length);
    }
    Buffer[length] = '\0';
}

// The objects of one kind a fake handed out and has not taken back. Each adds one to a live
// counter of the control block; asking for anything else adds one to its invalid calls.
template <class T>
class THandles {
  public:
    THandles(int& Live, int& InvalidCalls) : FLive(Live), FInvalidCalls(InvalidCalls) {}
    THandles(const THandles&) = delete;
    THandles& operator=(const THandles&) = delete;

    T* Add(T* Object) {
        FObjects.insert(Object);
        ++FLive;
        return Object;
    }
    // Whether `Handle` is live; asking counts nothing.
    bool Contains(const void* Handle) const { return FObjects.contains(Handle); }
    // The live object behind `Handle`, or null, counted as an invalid call.
    T* Find(const void* Handle) {
        if (!Contains(Handle)) {
            ++FInvalidCalls;
            return nullptr;
        }
        return static_cast<T*>(const_cast<void*>(Handle));
    }
    // Takes `Handle` back and answers its object for the caller to free; null, counted as an
    // invalid call, when it is not live.
    T* Remove(const void* Handle) {
        T* object = Find(Handle);
        if (object) {
            FObjects.erase(Handle);
            --FLive;
        }
        return object;
    }
    // Forgets every object without freeing it: whoever still holds one must not turn it into
    // a double free. The live counter is the control block's, which the reset clears.
    void Forget() { FObjects.clear(); }

  private:
    int& FLive;
    int& FInvalidCalls;
    std::unordered_set<const void*> FObjects;
};

// The lock, the control block and the call log of one fake. `Control` begins with a
// FakeFrameControl named `frame`.
template <class Control>
class TFakeFrame {
  public:
    // `NoiseVariable`: the environment variable that, set to anything but "" or "0", asks for
    // the noise on the standard streams from the start.
    explicit TFakeFrame(const char* NoiseVariable) : FNoiseVariable(NoiseVariable) { ResetFrame(); }
    TFakeFrame(const TFakeFrame&) = delete;
    TFakeFrame& operator=(const TFakeFrame&) = delete;

    // The prologue of every entry point: takes the lock and logs the call unless the fake is
    // quiet. `Line` is the line, or a function making it, called only when it is logged.
    template <class Line>
    [[nodiscard]] std::unique_lock<std::mutex> Enter(Line&& MakeLine) {
        std::unique_lock lock(Lock);
        if (!Block.frame.quiet) {
            if constexpr (std::is_invocable_v<Line>) {
                Log(std::forward<Line>(MakeLine)());
            } else {
                Log(std::string(std::forward<Line>(MakeLine)));
            }
        }
        return lock;
    }

    // Prints the library's habit of diagnostics, one line on each standard stream, when the
    // control block asks for it. The lock is held.
    void Noise(const std::string& Out, const std::string& Err) const {
        if (!Block.frame.stderr_noise) {
            return;
        }
        std::fprintf(stdout, "%s\n", Out.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Err.c_str());
        std::fflush(stderr);
    }

    // Clears the control block and closes the log file; the lock is held (or the fake is being
    // made). The noise stays as the environment asks.
    void ResetFrame() {
        std::memset(&Block, 0, sizeof Block);
        CloseLogFile();
        const char* noise = std::getenv(FNoiseVariable);
        Block.frame.stderr_noise = noise && noise[0] != '\0' && std::strcmp(noise, "0") != 0;
    }

    std::mutex Lock;
    Control Block;

  private:
    // The lock is held.
    void Log(const std::string& Line) {
        FakeFrameControl& frame = Block.frame;
        if (frame.log_sink) {
            frame.log_sink(frame.log_context, Line.c_str());
        } else if (frame.own_log.count >= FAKE_LOG_LINES) {
            ++frame.own_log.dropped;
        } else {
            CopyText(frame.own_log.lines[frame.own_log.count++], Line.c_str());
        }
        WriteLogFile(Line);
    }

    // Appends `Line` to the log file the control block names, if any. Each line is flushed at
    // once, so that it survives however the process ends.
    void WriteLogFile(const std::string& Line) {
        const char* path = Block.frame.log_file;
        if (path[0] == '\0') {
            CloseLogFile();
            return;
        }
        if (!FLogFile || FLogFilePath != path) {
            CloseLogFile();
#ifdef _WIN32
            FLogFile = std::fopen(path, "ab");  // binary: the log's lines end in LF alone
#else
            FLogFile = std::fopen(path, "ae");
#endif
            if (!FLogFile) {
                return;
            }
            FLogFilePath = path;
        }
        std::fputs(Line.c_str(), FLogFile);
        std::fputc('\n', FLogFile);
        std::fflush(FLogFile);
    }

    void CloseLogFile() {
        if (FLogFile) {
            std::fclose(FLogFile);
            FLogFile = nullptr;
        }
        FLogFilePath.clear();
    }

    const char* FNoiseVariable;
    std::FILE* FLogFile = nullptr;
    std::string FLogFilePath;
};

}  // namespace vantor::fakes
