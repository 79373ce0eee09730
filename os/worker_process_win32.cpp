// SPDX-License-Identifier: Apache-2.0
// The worker on Windows: two pipes as the channel (the one to the worker named, so that this
// end writes overlapped and bounded), a temporary file deleted on
// close as its standard error, CreateProcessW with an explicit list of the handles it
// inherits, and a job object that kills it when the last handle to the job closes (with this
// process at the latest) and holds its memory limit.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/handle_win32.h"
#include "os/worker_process.h"

namespace vantor::platform {

namespace {

int LastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// The pipe to a worker: a named pipe of this process's own, whose end here writes overlapped,
// so that a send can give up at its bound; the worker's end reads as an anonymous pipe's does.
// One instance only, opened here at once: nobody else can take the worker's end.
bool CreateWorkerInput(THandle& Here, THandle& Worker) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name =
        L"\\\\.\\pipe\\vantor-ocr-worker-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    constexpr DWORD kBuffer = 1 << 20;
    Here.Reset(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer, 0, 0, nullptr));
    if (!Here) {
        return false;
    }
    Worker.Reset(::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(Worker);
}

// A name for the diagnostics file no other worker of this process uses at the same time.
std::wstring DiagnosticsFileName() {
    static std::atomic<unsigned> counter{0};
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    std::wstring name = length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : L".\\";
    name += L"vantor-ocr-worker-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter.fetch_add(1)) + L".log";
    return name;
}

// The name part of a NAME=value variable, with its '='. A leading '=' belongs to the name (the
// C runtime's "=C:" entries).
std::wstring_view NamePart(std::wstring_view Variable) {
    const std::size_t equals = Variable.find(L'=', 1);
    return Variable.substr(0, equals == std::wstring_view::npos ? 0 : equals + 1);
}

// Windows compares the names of variables without case.
bool SameName(std::wstring_view A, std::wstring_view B) {
    return !A.empty() && A.size() == B.size() &&
           ::CompareStringOrdinal(A.data(), static_cast<int>(A.size()), B.data(),
                                  static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with `Added` in place of any variable of the same name;
// empty when nothing is added (the worker then inherits the block as it is).
std::wstring WorkerEnvironment(const std::vector<std::string>& Added) {
    if (Added.empty()) {
        return {};
    }
    std::vector<std::wstring> added;
    for (const std::string& variable : Added) {
        added.push_back(Wide(variable));
    }
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* at = strings; at != nullptr && *at != L'\0';) {
        const std::wstring_view variable(at);
        const std::wstring_view name = NamePart(variable);
        if (std::none_of(added.begin(), added.end(), [name](const std::wstring& Each) {
                return SameName(NamePart(Each), name);
            })) {
            block.append(variable);
            block.push_back(L'\0');
        }
        at += variable.size() + 1;
    }
    if (strings != nullptr) {
        ::FreeEnvironmentStringsW(strings);
    }
    for (const std::wstring& variable : added) {
        block.append(variable);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace

struct TWorkerProcess::TState {
    THandle Process;
    THandle Job;
    THandle ToWorker;
    THandle FromWorker;
    THandle Diagnostics;  // read and truncated here; the worker appends through its own handle
    std::mutex Lock;      // guards Ended against Kill racing Wait, and ToWorker
    bool Ended = false;
};

TWorkerProcess::TWorkerProcess(const std::string& Program, std::uint64_t MemoryLimit,
                               const std::vector<std::string>& Environment)
    : F(std::make_unique<TState>()) {
    const auto fail = [&Program] { ThrowCannotStartWorker(Program, LastError()); };
    // Every handle starts uninheritable; only the worker's three become inheritable, and the
    // handle list hands exactly those to the worker.
    THandle childInput;
    THandle childOutput;
    if (!CreateWorkerInput(F->ToWorker, childInput) ||
        !::CreatePipe(F->FromWorker.Out(), childOutput.Out(), nullptr, 0)) {
        fail();
    }
    const std::wstring diagnostics = DiagnosticsFileName();
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    F->Diagnostics.Reset(
        ::CreateFileW(diagnostics.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!F->Diagnostics) {
        fail();
    }
    THandle childError(::CreateFileW(diagnostics.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!childError) {
        fail();
    }
    HANDLE inherited[] = {childInput.Get(), childOutput.Get(), childError.Get()};
    for (HANDLE handle : inherited) {
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            fail();
        }
    }

    F->Job.Reset(::CreateJobObjectW(nullptr, nullptr));
    if (!F->Job) {
        fail();
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (MemoryLimit > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(MemoryLimit);
    }
    if (!::SetInformationJobObject(F->Job.Get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        fail();
    }

    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
        fail();
    }
    struct TAttributesRelease {
        LPPROC_THREAD_ATTRIBUTE_LIST List;
        ~TAttributesRelease() { ::DeleteProcThreadAttributeList(List); }
    } release{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        fail();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.Get();
    startup.StartupInfo.hStdOutput = childOutput.Get();
    startup.StartupInfo.hStdError = childError.Get();
    startup.lpAttributeList = attributes;

    const std::wstring program = Wide(Program);
    std::wstring commandLine = L"\"" + program + L"\"";
    std::wstring environment = WorkerEnvironment(Environment);
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it does escapes the job.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NO_WINDOW |
                              CREATE_UNICODE_ENVIRONMENT,
                          environment.empty() ? nullptr : environment.data(), nullptr,
                          &startup.StartupInfo, &started)) {
        fail();
    }
    F->Process.Reset(started.hProcess);
    const THandle thread(started.hThread);
    if (!::AssignProcessToJobObject(F->Job.Get(), F->Process.Get())) {
        const int error = LastError();
        ::TerminateProcess(F->Process.Get(), 1);
        Wait();
        ThrowCannotStartWorker(Program, error);
    }
    ::ResumeThread(thread.Get());
}

TWorkerProcess::~TWorkerProcess() {
    Kill();
    Wait();
}

std::size_t TWorkerProcess::Read(void* Buffer, std::size_t Size) noexcept {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(Size, 1U << 30));
    if (!::ReadFile(F->FromWorker.Get(), Buffer, size, &got, nullptr)) {
        return 0;
    }
    return got;
}

// Each piece is written overlapped and waited for until `Until`, or until the worker ends: a
// worker that stops reading holds the writer no longer than that. A write that timed out is
// cancelled before the call returns, so nothing refers to `Data` afterwards.
// Nothing is ever attached: TSharedBytes::Create makes no shared bytes here.
TWorkerProcess::TWritten TWorkerProcess::Write(const void* Data, std::size_t Size,
                                               std::chrono::steady_clock::time_point Until,
                                               const TSharedBytes* /*Attached*/) noexcept {
    const std::lock_guard lock(F->Lock);
    const THandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!F->ToWorker || !done) {
        return TWritten::Gone;
    }
    const auto* at = static_cast<const char*>(Data);
    while (Size > 0) {
        OVERLAPPED write{};
        write.hEvent = done.Get();
        ::ResetEvent(done.Get());
        const auto size = static_cast<DWORD>(std::min<std::size_t>(Size, 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(F->ToWorker.Get(), at, size, nullptr, &write) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return TWritten::Gone;
        }
        const HANDLE ends[] = {done.Get(), F->Process.Get()};
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
        const DWORD wait =
            Until == std::chrono::steady_clock::time_point::max()
                ? INFINITE
                : static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 0x7FFFFFFE));
        const DWORD woke = ::WaitForMultipleObjects(2, ends, FALSE, wait);
        if (woke != WAIT_OBJECT_0) {
            ::CancelIoEx(F->ToWorker.Get(), &write);
            ::GetOverlappedResult(F->ToWorker.Get(), &write, &written, TRUE);
            return woke == WAIT_TIMEOUT ? TWritten::TimedOut : TWritten::Gone;
        }
        if (!::GetOverlappedResult(F->ToWorker.Get(), &write, &written, FALSE)) {
            return TWritten::Gone;
        }
        at += written;
        Size -= written;
    }
    return TWritten::All;
}

void TWorkerProcess::EndInput() noexcept {
    const std::lock_guard lock(F->Lock);
    F->ToWorker.Reset();
}

bool TWorkerProcess::HasEnded() const noexcept {
    return !F->Process || ::WaitForSingleObject(F->Process.Get(), 0) == WAIT_OBJECT_0;
}

void TWorkerProcess::Kill() noexcept {
    const std::lock_guard lock(F->Lock);
    if (F->Process && !F->Ended) {
        // The job holds the worker and whatever it started: all end together.
        if (!F->Job || !::TerminateJobObject(F->Job.Get(), 1)) {
            ::TerminateProcess(F->Process.Get(), 1);
        }
    }
}

TWorkerExit TWorkerProcess::Wait() noexcept {
    TWorkerExit exit;
    if (!F->Process) {
        return exit;
    }
    ::WaitForSingleObject(F->Process.Get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(F->Process.Get(), &code);
    exit.Code = code;
    const std::lock_guard lock(F->Lock);
    F->Ended = true;
    return exit;
}

std::string TWorkerProcess::TakeDiagnostics(std::size_t Limit) {
    LARGE_INTEGER size{};
    std::string text;
    if (::GetFileSizeEx(F->Diagnostics.Get(), &size) && size.QuadPart > 0) {
        const auto keep = std::min(static_cast<std::size_t>(size.QuadPart), Limit);
        text.resize(keep);
        OVERLAPPED at{};
        const std::uint64_t start = static_cast<std::uint64_t>(size.QuadPart) - keep;
        at.Offset = static_cast<DWORD>(start);
        at.OffsetHigh = static_cast<DWORD>(start >> 32);
        DWORD got = 0;
        if (!::ReadFile(F->Diagnostics.Get(), text.data(), static_cast<DWORD>(keep), &got, &at)) {
            got = 0;
        }
        text.resize(got);
    }
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(F->Diagnostics.Get(), zero, nullptr, FILE_BEGIN);
    ::SetEndOfFile(F->Diagnostics.Get());
    return text;
}

// Under Wine starting a process alone can take seconds.
const std::chrono::milliseconds kWorkerStartBound{60000};

std::uint64_t CurrentProcessId() noexcept {
    return ::GetCurrentProcessId();
}

std::string DescribeObservedExit(const TWorkerExit& Exit) {
    if (Exit.Code <= 0xFFFF) {
        return "exit code " + std::to_string(Exit.Code);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(Exit.Code));
    std::string text = std::string("exit code ") + hex;
    switch (Exit.Code) {
        case 0xC0000005:
            return text + " (access violation)";
        case 0xC00000FD:
            return text + " (stack overflow)";
        case 0xC0000409:
            return text + " (stack buffer overrun)";
        case 0xC0000017:
            return text + " (out of memory)";
        default:
            return text;
    }
}

namespace {

// A fault no handler takes ends the worker at once with the exception's code as its exit code,
// before any debugger or crash reporter (Wine's prints pages) adds to its standard error.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* Fault) {
    ::TerminateProcess(::GetCurrentProcess(), Fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() ends the process through ExitProcess, whose DLL detach runs the libraries' static
// destructors, which print after the assertion that aborted. Ended at once, with abort's own
// exit code, the assertion stays the last line.
void EndOnAbort(int /*Signal*/) {
    constexpr UINT kAbortExitCode = 3;
    ::TerminateProcess(::GetCurrentProcess(), kAbortExitCode);
}

}  // namespace

TWorkerChannel TakeWorkerChannel() {
    // No error boxes: a fault ends the worker, and the library reports it.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(EndOnFault);
    std::signal(SIGABRT, EndOnAbort);
    TWorkerChannel channel;
    channel.In = ::_dup(0);
    channel.Out = ::_dup(1);
    if (channel.In < 0 || channel.Out < 0) {
        return TWorkerChannel{};
    }
    ::_setmode(channel.In, _O_BINARY);
    ::_setmode(channel.Out, _O_BINARY);
    // Standard output joins standard error, for the C runtime and for Win32 alike; standard
    // input becomes the diagnostics file, which this process cannot read.
    ::_dup2(2, 1);
    ::_dup2(2, 0);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, error);
    ::SetStdHandle(STD_INPUT_HANDLE, error);
    return channel;
}

std::size_t ReadChannel(int Descriptor, void* Buffer, std::size_t Size,
                        TReceivedHandle* /*Received*/) noexcept {
    const int got =
        ::_read(Descriptor, Buffer, static_cast<unsigned>(std::min<std::size_t>(Size, INT_MAX)));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool WriteChannel(int Descriptor, const void* Data, std::size_t Size) noexcept {
    const auto* at = static_cast<const char*>(Data);
    while (Size > 0) {
        const int written =
            ::_write(Descriptor, at, static_cast<unsigned>(std::min<std::size_t>(Size, INT_MAX)));
        if (written <= 0) {
            return false;
        }
        at += written;
        Size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A pipe takes no gathered write: the parts go one after the other.
bool WriteChannelParts(int Descriptor,
                       std::span<const std::span<const std::uint8_t>> Parts) noexcept {
    for (const std::span<const std::uint8_t> part : Parts) {
        if (!WriteChannel(Descriptor, part.data(), part.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace vantor::platform
