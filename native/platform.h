// The operating-system layer: everything that differs between POSIX and Win32 sits behind
// these few functions, implemented once in platform_posix.cpp and once in
// platform_win32.cpp. Text is UTF-8 on both sides of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform {

// ---- Shared libraries ----

using ModuleHandle = void*;

// Loads a shared library. A rooted name is loaded from exactly that file. Any other name is
// never resolved against the current directory: it is looked for in the program's own
// folder and then in the system's default library locations. Returns null on failure and
// sets `error` to the system's text for it, read at the failing call.
ModuleHandle OpenModule(const std::string& name, bool rooted, std::string& error);

// The address of an exported C function, or null.
void* ModuleSymbol(ModuleHandle module, const char* name) noexcept;

void CloseModule(ModuleHandle module) noexcept;

// Library file names tried, in order, when the caller names no library.
std::vector<std::string> TesseractCandidateNames();
std::vector<std::string> LeptonicaCandidateNames();

// The file names under which the command-line tool keeps the two libraries beside itself.
std::string ToolTesseractFileName();
std::string ToolLeptonicaFileName();

// Length of an extended-length prefix at the start of a library name (0 where the platform
// has none); the characters after it are what the name rules examine.
std::size_t ExtendedPrefixLength(std::string_view name) noexcept;

// Whether a non-empty library name with valid characters is rooted, given the length of its
// extended-length prefix.
bool IsRootedName(std::string_view name, std::size_t prefixLength) noexcept;

// Whether the threading runtime that Tesseract uses is loaded into the process already.
bool IsThreadRuntimeLoaded() noexcept;

// ---- Environment ----

// The value of an environment variable; false when it is not set.
bool GetEnvironment(const std::string& name, std::string& value);
// Sets an environment variable of this process.
bool SetEnvironment(const std::string& name, const std::string& value) noexcept;

// ---- Paths and files ----

// The program's command-line parameters, without the program name, as UTF-8.
std::vector<std::string> CommandLineParameters(int argc, char** argv);

// The full path of the running executable, found from the executable itself.
std::string ProgramPath();

// The characters that end a folder in a full path (separators, and a drive's colon).
std::string_view PathSeparators() noexcept;

// Whether `path` names an existing directory; links count when their target is one.
bool DirectoryExists(const std::string& path) noexcept;

// The absolute, normalised form of `path`, relative names resolving against the current
// directory. Raises EInOutArgumentException for a path the platform cannot represent and
// ENotSupportedException with the system's text for other failures.
std::string FullPath(const std::string& path);

// Reads a whole file. Tells apart, by class and message: an empty path, an invalid path, a
// missing directory, a missing file, a file that cannot be opened and a short read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

// Writes `content` as the complete new content of `fileName`: written to a temporary file
// beside it, flushed, then renamed over it, so a failure leaves any previous file as it was.
// Raises EFCreateError "Cannot create file ..." when the file cannot be created and
// EWriteError "Stream write error..." when writing fails.
void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content);

// The system's text for an error code of the platform's file and loader calls, with
// trailing white space and full stops removed.
std::string SystemErrorText(int code);

// From now on the process's standard output and standard error lead to the null device, so
// that diagnostics printed by the native libraries stay out of sight; WriteStandardError
// still reaches the original standard error.
void SilenceStandardStreams() noexcept;

// Writes raw bytes to standard error; reports whether all were written.
bool WriteStandardError(std::string_view text) noexcept;

// ---- Floating point ----

// The calling thread's floating-point exception mask bits, and setting them. Only the six
// exception-mask bits are read and written; every other control bit stays as it is.
std::uint32_t FloatingPointExceptionMask() noexcept;
void SetFloatingPointExceptionMask(std::uint32_t mask) noexcept;
// The mask with all six exceptions masked.
std::uint32_t AllFloatingPointExceptionsMasked() noexcept;

}  // namespace vantor::platform
