// SPDX-License-Identifier: Apache-2.0
// The helper program the Windows tests of platform::RunProgram start, one behaviour per mode:
//   print            "out" on standard output, then "err" on standard error
//   exit N           ends with exit code N
//   stdin            reads a line of standard input and prints it in brackets
//   arguments A...   prints each argument in brackets, one a line, as the C runtime parsed it
//   late FILE        sleeps 3 s, then creates FILE
//   tree FILE        starts "late FILE", prints "started", then sleeps 30 s
//   leave FILE       starts "late FILE", prints "started" and ends at once
//   allocate         commits 1 MiB after another up to 1 GiB; exit code 7 when refused first
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Starts this program again as "late File"; it inherits the standard handles.
bool StartLate(const char* File) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" late \"";
    for (const char* c = File; *c != '\0'; ++c) {
        line.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    }
    line += L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &started)) {
        return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end in LF, as the tests expect them, not in the C runtime's CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print") {
        std::fputs("out\n", stdout);
        std::fflush(stdout);
        std::fputs("err\n", stderr);
        return 0;
    }
    if (mode == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    }
    if (mode == "stdin") {
        char line[256] = "";
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            line[0] = '\0';
        }
        std::printf("[%s]\n", line);
        return 0;
    }
    if (mode == "arguments") {
        for (int i = 2; i < argc; ++i) {
            std::printf("[%s]\n", argv[i]);
        }
        return 0;
    }
    if (mode == "late" && argc > 2) {
        ::Sleep(3000);
        std::FILE* file = std::fopen(argv[2], "w");
        if (file != nullptr) {
            std::fclose(file);
        }
        return 0;
    }
    if ((mode == "tree" || mode == "leave") && argc > 2) {
        if (!StartLate(argv[2])) {
            return 2;
        }
        std::fputs("started\n", stdout);
        std::fflush(stdout);
        if (mode == "tree") {
            ::Sleep(30000);
        }
        return 0;
    }
    if (mode == "allocate") {
        for (int megabytes = 0; megabytes < 1024; ++megabytes) {
            void* block =
                ::VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
            if (block == nullptr) {
                return 7;
            }
            std::memset(block, 1, 1 << 20);
        }
        return 0;
    }
    std::fputs("unknown mode\n", stderr);
    return 100;
}
