// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/subprocess.h"

namespace vantor::test {

namespace {

[[noreturn]] void ThrowLastError(const std::string& What) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), What);
}

std::wstring Wide(const std::string& Text) {
    if (Text.empty()) {
        return {};
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(),
                                           static_cast<int>(Text.size()), nullptr, 0);
    if (size <= 0) {
        ThrowLastError("MultiByteToWideChar");
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), static_cast<int>(Text.size()),
                          wide.data(), size);
    return wide;
}

// One argument quoted so that the child's CommandLineToArgvW (and the C runtime) reads it
// back unchanged: backslashes double only where a quote follows them.
void AppendQuoted(std::wstring& Line, const std::wstring& Argument) {
    if (!Line.empty()) {
        Line += L' ';
    }
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        Line += Argument;
        return;
    }
    Line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : Argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            Line.append(backslashes * 2 + 1, L'\\');
        } else {
            Line.append(backslashes, L'\\');
        }
        backslashes = 0;
        Line += c;
    }
    Line.append(backslashes * 2, L'\\');
    Line += L'"';
}

// Whether an environment entry ("NAME=value") sets `Name`; names compare case-insensitively.
bool SetsName(const std::wstring& Entry, const std::wstring& Name) {
    // A leading '=' belongs to the name (the per-drive "=C:=C:\..." entries).
    const std::size_t equals = Entry.find(L'=', 1);
    if (equals == std::wstring::npos || equals != Name.size()) {
        return false;
    }
    return ::CompareStringOrdinal(Entry.data(), static_cast<int>(equals), Name.data(),
                                  static_cast<int>(Name.size()), TRUE) == CSTR_EQUAL;
}

// The caller's environment with `Additions` replacing or adding variables, as the
// double-null-terminated block that CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& Additions) {
    std::vector<std::wstring> entries;
    if (wchar_t* own = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : Additions) {
        const std::wstring wideName = Wide(name);
        std::erase_if(entries,
                      [&](const std::wstring& Entry) { return SetsName(Entry, wideName); });
        entries.push_back(wideName + L'=' + Wide(value));
    }
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A handle closed on every path that does not hand it on.
class THandle {
  public:
    THandle() = default;
    explicit THandle(HANDLE Handle) : FHandle(Handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const noexcept { return FHandle; }
    HANDLE* Out() noexcept { return &FHandle; }
    void Close() noexcept {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(FHandle);
        }
        FHandle = nullptr;
    }

  private:
    HANDLE FHandle = nullptr;
};

// An anonymous pipe whose write end the child inherits and whose read end stays here.
struct TPipe {
    THandle Read;
    THandle Write;
    TPipe() {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!::CreatePipe(Read.Out(), Write.Out(), &inherit, 0)) {
            ThrowLastError("CreatePipe");
        }
        if (!::SetHandleInformation(Read.Get(), HANDLE_FLAG_INHERIT, 0)) {
            ThrowLastError("SetHandleInformation");
        }
    }
};

void Drain(HANDLE From, std::string& Into) {
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(From, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        Into.append(buffer, read);
    }
}

}  // namespace

TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                          const TProcessOptions& Options) {
    if (Options.FileSizeLimit >= 0) {
        // Windows has no per-process file-size limit.
        throw std::system_error(std::make_error_code(std::errc::not_supported),
                                "file-size limit for a child process");
    }
    if (Options.UserId >= 0 || Options.GroupId >= 0) {
        throw std::system_error(std::make_error_code(std::errc::not_supported),
                                "another user for a child process");
    }
    const std::wstring program = Wide(Program);
    std::wstring commandLine;
    AppendQuoted(commandLine, program);
    for (const std::string& argument : Arguments) {
        AppendQuoted(commandLine, Wide(argument));
    }
    std::wstring environment = EnvironmentBlock(Options.Environment);
    const std::wstring directory = Wide(Options.WorkingDirectory);

    TPipe out;
    TPipe err;
    // Standard input is a pipe whose write end closes at once: the child reads its end.
    THandle input;
    THandle inputWrite;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(input.Out(), inputWrite.Out(), &inherit, 0)) {
        ThrowLastError("CreatePipe");
    }
    inputWrite.Close();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = out.Write.Get();
    startup.hStdError = err.Write.Get();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                          directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        ThrowLastError("CreateProcessW " + Program);
    }
    THandle processHandle(process.hProcess);
    THandle threadHandle(process.hThread);
    // Only the child holds the write ends now, so the reads end when it does.
    out.Write.Close();
    err.Write.Close();
    input.Close();

    TProcessResult result;
    std::thread errReader([&] { Drain(err.Read.Get(), result.Stderr); });
    Drain(out.Read.Get(), result.Stdout);
    errReader.join();

    ::WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(processHandle.Get(), &exitCode)) {
        ThrowLastError("GetExitCodeProcess");
    }
    result.ExitCode = static_cast<int>(exitCode);
    result.Signal = 0;
    return result;
}

}  // namespace vantor::test
