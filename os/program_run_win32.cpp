// SPDX-License-Identifier: Apache-2.0
// Helper programs on Windows: CreateProcessW with an explicit list of the handles the child
// inherits, started suspended into a job object that holds its memory limit and kills it, and
// everything it started, at the deadline or when the last handle to the job closes (with this
// process at the latest). Its output arrives through a named pipe of this process's own whose
// end here reads overlapped, so that each wait is bounded by the deadline.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "os/handle_win32.h"
#include "os/program_run.h"

namespace vantor::platform {

namespace {

int LastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// The pipe from the child: one instance, opened at once by this process, so nobody else can
// take either end; the child writes to its end as to an anonymous pipe.
bool CreateOutputPipe(THandle& Here, THandle& Child) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name =
        L"\\\\.\\pipe\\vantor-ocr-helper-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    Here.Reset(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1 << 16, 0, nullptr));
    if (!Here) {
        return false;
    }
    Child.Reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(Child);
}

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it back: quoted when
// it is empty or holds white space or quotes, the backslashes before a quote doubled.
void AppendArgument(std::wstring& Line, const std::wstring& Argument) {
    if (!Line.empty()) {
        Line.push_back(L' ');
    }
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        Line += Argument;
        return;
    }
    Line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : Argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        Line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        Line.push_back(c);
    }
    Line.append(backslashes * 2, L'\\');
    Line.push_back(L'"');
}

// Keeps the last `Limit` bytes of what arrives.
void KeepTail(std::string& Tail, const char* Data, std::size_t Size, std::size_t Limit) {
    Tail.append(Data, Size);
    if (Tail.size() > Limit) {
        Tail.erase(0, Tail.size() - Limit);
    }
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point Deadline) {
    if (Deadline == std::chrono::steady_clock::time_point::max()) {
        return INFINITE;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 0x7FFFFFFE));
}

// The child in its job, started but still suspended. Fails with the system's error code.
struct TStarted {
    THandle Job;
    THandle Process;
    THandle Thread;
};

int Start(const TProgramRun& Run, HANDLE Input, HANDLE Output, TStarted& Started) {
    HANDLE inherited[] = {Input, Output};
    for (HANDLE handle : inherited) {
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return LastError();
        }
    }
    Started.Job.Reset(::CreateJobObjectW(nullptr, nullptr));
    if (!Started.Job) {
        return LastError();
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (Run.MemoryLimit > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(Run.MemoryLimit);
    }
    if (!::SetInformationJobObject(Started.Job.Get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        return LastError();
    }

    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
        return LastError();
    }
    struct TAttributesRelease {
        LPPROC_THREAD_ATTRIBUTE_LIST List;
        ~TAttributesRelease() { ::DeleteProcThreadAttributeList(List); }
    } release{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        return LastError();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = Input;
    startup.StartupInfo.hStdOutput = Output;
    startup.StartupInfo.hStdError = Output;
    startup.lpAttributeList = attributes;

    const std::wstring program = Wide(Run.Program);
    std::wstring commandLine;
    AppendArgument(commandLine, program);
    for (const std::string& argument : Run.Arguments) {
        AppendArgument(commandLine, Wide(argument));
    }
    const std::wstring folder = Wide(Run.WorkingFolder);
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it does escapes the job.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NO_WINDOW,
                          nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                          &started)) {
        return LastError();
    }
    Started.Process.Reset(started.hProcess);
    Started.Thread.Reset(started.hThread);
    if (!::AssignProcessToJobObject(Started.Job.Get(), Started.Process.Get())) {
        const int error = LastError();
        ::TerminateProcess(Started.Process.Get(), 1);
        ::WaitForSingleObject(Started.Process.Get(), INFINITE);
        Started.Process.Reset();
        return error;
    }
    return 0;
}

// Reads the pipe until every writer has closed it, the child has ended (`StopAtEnd`) or
// the deadline passes; what arrives is kept in `Output`. Returns false at the deadline. A read
// still pending when it returns is cancelled, so nothing refers to the buffer afterwards.
bool ReadOutput(HANDLE Pipe, HANDLE Process, const TProgramRun& Run, bool StopAtEnd,
                std::string& Output) {
    const THandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        return true;
    }
    char buffer[4096];
    while (true) {
        OVERLAPPED read{};
        read.hEvent = done.Get();
        ::ResetEvent(done.Get());
        DWORD got = 0;
        if (!::ReadFile(Pipe, buffer, sizeof buffer, nullptr, &read) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return true;  // broken: every writer has gone
        }
        const HANDLE ends[] = {done.Get(), Process};
        const DWORD woke = ::WaitForMultipleObjects(StopAtEnd ? 2 : 1, ends, FALSE,
                                                    MillisecondsUntil(Run.Deadline));
        if (woke != WAIT_OBJECT_0) {
            ::CancelIoEx(Pipe, &read);
            // A read that completed while it was cancelled still delivers its bytes.
            if (::GetOverlappedResult(Pipe, &read, &got, TRUE) && got > 0) {
                KeepTail(Output, buffer, got, Run.OutputLimit);
            }
            return woke != WAIT_TIMEOUT;
        }
        if (!::GetOverlappedResult(Pipe, &read, &got, FALSE)) {
            return true;
        }
        KeepTail(Output, buffer, got, Run.OutputLimit);
    }
}

}  // namespace

TProgramOutcome RunProgram(const TProgramRun& Run, int& StartError) {
    StartError = 0;
    // Every handle starts uninheritable; Start makes the child's two inheritable, and the
    // handle list hands exactly those to it.
    THandle inputRead;
    THandle inputWrite;
    THandle outputRead;
    THandle outputWrite;
    if (!::CreatePipe(inputRead.Out(), inputWrite.Out(), nullptr, 0) ||
        !CreateOutputPipe(outputRead, outputWrite)) {
        StartError = LastError();
        return {};
    }
    TStarted child;
    StartError = Start(Run, inputRead.Get(), outputWrite.Get(), child);
    if (StartError != 0) {
        return {};
    }
    // The child's standard input is empty: this end closes before it runs.
    inputWrite.Reset();
    inputRead.Reset();
    outputWrite.Reset();
    ::ResumeThread(child.Thread.Get());

    TProgramOutcome outcome;
    outcome.TimedOut =
        !ReadOutput(outputRead.Get(), child.Process.Get(), Run, true, outcome.Output);
    if (!outcome.TimedOut &&
        ::WaitForSingleObject(child.Process.Get(), MillisecondsUntil(Run.Deadline)) ==
            WAIT_TIMEOUT) {
        outcome.TimedOut = true;
    }
    // Whatever the child left behind ends with it; then the pipe holds what is left to read
    // and no writer.
    ::TerminateJobObject(child.Job.Get(), 1);
    ::WaitForSingleObject(child.Process.Get(), INFINITE);
    if (!outcome.TimedOut) {
        ReadOutput(outputRead.Get(), child.Process.Get(), Run, false, outcome.Output);
        DWORD code = 0;
        ::GetExitCodeProcess(child.Process.Get(), &code);
        outcome.Code = static_cast<int>(code);
    }
    return outcome;
}

std::string FindProgram(const std::string& Name, const std::string& Folders) {
    std::wstring folders = Wide(Folders);
    if (folders.empty()) {
        const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        if (size > 0) {
            folders.resize(size);
            folders.resize(::GetEnvironmentVariableW(L"PATH", folders.data(), size));
        }
    }
    const std::wstring file = Wide(Name) + L".exe";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(L';', start), folders.size());
        std::wstring folder = folders.substr(start, end - start);
        start = end + 1;
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        // Only a full path: a drive and a root, or a UNC name. A relative entry would depend
        // on the working folder.
        const bool full = (folder.size() >= 3 && folder[1] == L':' &&
                           (folder[2] == L'\\' || folder[2] == L'/')) ||
                          folder.rfind(L"\\\\", 0) == 0;
        if (!full) {
            continue;
        }
        if (folder.back() != L'\\' && folder.back() != L'/') {
            folder.push_back(L'\\');
        }
        const std::wstring candidate = folder + file;
        const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return Narrow(candidate);
        }
    }
    return {};
}

}  // namespace vantor::platform
