// Helpers shared by the fake libraries' sources; tests use fake_control.h instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "fake_control.h"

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

// Hands `Line` to the sink when one is connected, otherwise appends it to `OwnLog`.
inline void WriteLog(FakeLogSink Sink, void* Context, FakeCallLog& OwnLog,
                     const std::string& Line) {
    if (Sink) {
        Sink(Context, Line.c_str());
        return;
    }
    if (OwnLog.count >= FAKE_LOG_LINES) {
        ++OwnLog.dropped;
        return;
    }
    char* target = OwnLog.lines[OwnLog.count++];
    const std::size_t length = std::min<std::size_t>(Line.size(), FAKE_LOG_LINE_CAPACITY - 1);
    std::memcpy(target, Line.data(), length);
    target[length] = '\0';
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

}  // namespace vantor::fakes
