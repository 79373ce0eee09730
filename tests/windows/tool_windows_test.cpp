// SPDX-License-Identifier: Apache-2.0
// The tool's contract on Windows, on the tool itself run as a child process: a throw-away
// program folder (TToolFolder) holds vantor-ocr.exe, the fake DLLs under the names the tool
// loads (tesseract55.dll, leptonica-1.85.0.dll) and an empty tessdata; the fake Tesseract is
// scripted through FAKE_TESSERACT_SCRIPT. Paths are ASCII only: under Wine standard error is
// no console and takes the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/image_headers.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"

// <windows.h> as the library's Win32 files include it, then what needs it.
#include "os/text_win32.h"
// After <windows.h>.
#include <tlhelp32.h>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowsTool, LoadsTheFakeDllsBesideItAndWritesTheWordListBytes) {
    ASSERT_EQ(std::string_view(VANTOR_TOOL_TESSERACT_FILE), "tesseract55.dll");
    ASSERT_EQ(std::string_view(VANTOR_TOOL_LEPTONICA_FILE), "leptonica-1.85.0.dll");
    const TToolFolder folder;
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
    // BOM, "12 40 96 71 92 Straße", CR LF: no text-mode translation anywhere.
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kOneWordFile);
}

// A file of several pages runs on one worker or on several, with the same bytes in page order.
TEST(WindowsTool, TheWorkersOfAFileOfSeveralPagesWriteItsPagesInOrder) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript);
    const std::vector<std::uint8_t> pages =
        TiffHeaders({TTiffPage{640, 480}, TTiffPage{640, 480}, TTiffPage{640, 480}});
    WriteFile(folder.Work / "pages.tif", std::string(pages.begin(), pages.end()));
    const std::string line = kOneWordFile.substr(3);
    for (const std::string workers : {"1", "2"}) {
        SCOPED_TRACE("workers " + workers);
        TProcessOptions options;
        options.Environment.emplace_back("VANTOR_OCR_JOBS", workers);
        const TProcessResult result = folder.Run({"pages.tif", "out.txt"}, options);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kOneWordFile + line + line);
    }
}

TEST(WindowsTool, ExitCodesAndTheErrorLine) {
    struct TRow {
        const char* Comment;
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Stderr;
    };
    const TRow rows[] = {
        {"success", {"page.fakepix", "out.txt"}, 0, ""},
        // The path as the user gave it, then CR LF; nothing else on standard error.
        {"missing image",
         {"missing.fakepix", "out.txt"},
         1,
         "The specified file was not found\r\n[missing.fakepix]\r\n"},
        {"one parameter only", {"page.fakepix"}, 2, ""},
        {"three parameters", {"page.fakepix", "out.txt", "more.txt"}, 2, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Comment);
        const TToolFolder folder;
        const TProcessResult result = folder.Run(row.Arguments);
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, row.Stderr);
        EXPECT_EQ(fs::exists(folder.Work / "out.txt"), row.ExitCode == 0);
    }
}

// A name holding a character Windows forbids is a file that cannot be created, reported with
// the system's reason, as for any other file the system refuses.
TEST(WindowsTool, AnOutputNameWindowsForbidsCannotBeCreated) {
    const TToolFolder folder;
    const TProcessResult result = folder.Run({"page.fakepix", "out|.txt"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_TRUE(result.Stderr.starts_with("Cannot create file \"") &&
                result.Stderr.find("out|.txt\". ") != std::string::npos &&
                result.Stderr.ends_with("\r\n"))
        << "stderr: \"" << result.Stderr << "\"";
    EXPECT_EQ(FolderEntries(folder.Work), (std::set<std::string>{"page.fakepix"}));
}

TEST(WindowsTool, ACrashInsideTesseractIsOneLineWithItsCode) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript +
                     "fault_signal 11\nfault_message page fault in FindTabVectors\n");
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr,
              "The OCR worker ended unexpectedly (exit code 0xC0000005 (access violation)): page "
              "fault in FindTabVectors\r\n");
    EXPECT_FALSE(fs::exists(folder.Work / "out.txt"));
}

// The process ids of the running processes whose parent is `Parent` and whose file is `Name`.
std::vector<DWORD> ChildrenNamed(DWORD Parent, const wchar_t* Name) {
    std::vector<DWORD> found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == Parent && ::_wcsicmp(entry.szExeFile, Name) == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(snapshot);
    return found;
}

// The worker is in a job that kills it when the tool's handle to the job closes: when the
// tool ends, however it ends.
TEST(WindowsTool, AToolKilledMidRunTakesItsWorkerAlong) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript + "hang_ms 600000\n");
    std::thread run([&] { folder.Run({"page.fakepix", "out.txt"}); });
    std::vector<DWORD> tools;
    std::vector<DWORD> workers;
    // Bounded by the suite's timeout: a worker that never appears fails it.
    while (workers.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tools = ChildrenNamed(::GetCurrentProcessId(), L"vantor-ocr.exe");
        if (tools.size() == 1) {
            workers = ChildrenNamed(tools.front(), L"vantor-ocr-worker.exe");
        }
    }
    const HANDLE worker = ::OpenProcess(SYNCHRONIZE, FALSE, workers.front());
    const HANDLE tool = ::OpenProcess(PROCESS_TERMINATE, FALSE, tools.front());
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(tool, nullptr);
    ::TerminateProcess(tool, 9);
    ::CloseHandle(tool);
    run.join();
    EXPECT_EQ(::WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    ::CloseHandle(worker);
}

TEST(WindowsTool, AMissingDllIsReportedWithItsFullPath) {
    const TToolFolder folder;
    fs::remove(folder.Program / VANTOR_TOOL_TESSERACT_FILE);
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, "");
    // The loader's own words differ between Windows and Wine; where they go does not.
    const std::string start =
        "Cannot load native OCR library. Check architecture and "
        "dependencies.\r\n" +
        (folder.Program / VANTOR_TOOL_TESSERACT_FILE).string() + ": ";
    // One line for the failed load; no empty line after it.
    const std::string rest = result.Stderr.substr(std::min(start.size(), result.Stderr.size()));
    EXPECT_TRUE(result.Stderr.starts_with(start) && rest.ends_with("\r\n") && rest.size() > 2 &&
                rest.find("\r\n") == rest.size() - 2)
        << "stderr: \"" << result.Stderr << "\"";
    EXPECT_FALSE(fs::exists(folder.Work / "out.txt"));
}

TEST(WindowsTool, WhatIsNoPlainFileOfOneNameIsWrittenInPlace) {
    struct TRow {
        const char* Comment;
        const char* Output;
        // Prepares the working folder; a text instead tells why the case cannot be shown here.
        std::function<std::string(const fs::path& Work)> Prepare;
        int ExitCode;
        std::function<void(const fs::path& Work, const std::string& Stderr)> Check;
    };
    const TRow rows[] = {
        // The null device takes the list; no file of that name or temporary appears.
        {"NUL", "NUL", [](const fs::path&) { return std::string(); }, 0,
         [](const fs::path& Work, const std::string&) {
             EXPECT_EQ(FolderEntries(Work), (std::set<std::string>{"page.fakepix"}));
         }},
        // Replacing would cut the second name off; written in place, both show the list.
        {"a file with two names", "out.txt",
         [](const fs::path& Work) {
             std::ofstream(Work / "out.txt", std::ios::binary) << "previous, longer content\r\n";
             fs::create_hard_link(Work / "out.txt", Work / "other.txt");
             return std::string();
         },
         0,
         [](const fs::path& Work, const std::string&) {
             EXPECT_EQ(ReadFile(Work / "out.txt"), kOneWordFile);
             EXPECT_EQ(ReadFile(Work / "other.txt"), kOneWordFile);
         }},
        // The read-only attribute refuses the open; the file keeps its content.
        {"a read-only file", "out.txt",
         [](const fs::path& Work) {
             std::ofstream(Work / "out.txt", std::ios::binary) << "previous list\r\n";
             fs::permissions(
                 Work / "out.txt",
                 fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                 fs::perm_options::remove);
             // Wine run by root maps the attribute to Unix modes, which root may ignore.
             const bool refused = !std::ofstream(Work / "out.txt", std::ios::app);
             return refused ? std::string() : std::string("this user may write read-only files");
         },
         1,
         [](const fs::path& Work, const std::string& Stderr) {
             EXPECT_EQ(ReadFile(Work / "out.txt"), "previous list\r\n");
             EXPECT_EQ(FolderEntries(Work), (std::set<std::string>{"out.txt", "page.fakepix"}));
             // The system's own words follow; Wine's differ from Windows'.
             EXPECT_TRUE(Stderr.starts_with("Cannot create file \"") &&
                         Stderr.find("out.txt\". ") != std::string::npos &&
                         Stderr.ends_with("\r\n"))
                 << "stderr: \"" << Stderr << "\"";
             fs::permissions(Work / "out.txt", fs::perms::owner_write, fs::perm_options::add);
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Comment);
        const TToolFolder folder;
        if (const std::string unshown = row.Prepare(folder.Work); !unshown.empty()) {
            std::cout << "skipped \"" << row.Comment << "\": " << unshown << "\n";
            continue;
        }
        const TProcessResult result = folder.Run({"page.fakepix", row.Output});
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        if (row.ExitCode == 0) {
            EXPECT_EQ(result.Stderr, "");
        }
        row.Check(folder.Work, result.Stderr);
    }
}

}  // namespace
}  // namespace vantor::test
