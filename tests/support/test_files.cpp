// SPDX-License-Identifier: Apache-2.0
#include "tests/support/test_files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vantor::test {

namespace fs = std::filesystem;

// Creates and removes scoped folders, switches the working directory for a scope, and reads and
// writes whole files. Constructors and functions throw when the system refuses; the destructors
// take an error_code and ignore it, because an exception leaving them would end the program.
TTempFolder::TTempFolder(std::string_view Prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder =
            base / (std::string(Prefix) + "-" + std::to_string(random() % 1000000000000u));
        std::error_code error;
        // For a folder that already exists this returns false without an error, so another name is
        // drawn, up to 100 times; a real failure is thrown at once.
        if (fs::create_directory(folder, error)) {
            FPath = fs::canonical(folder);
            return;
        }
        if (error) {
            throw std::system_error(error, "create " + folder.string());
        }
    }
    throw std::runtime_error("no free folder name for " + std::string(Prefix) + " in " +
                             base.string());
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

fs::path TTempFolder::Folder(const fs::path& Relative) const {
    const fs::path folder = FPath / Relative;
    fs::create_directories(folder);
    return folder;
}

// The old directory is saved before the change. If the change throws, no destructor runs and none
// is needed.
TCurrentDirectory::TCurrentDirectory(const fs::path& Folder) : FPrevious(fs::current_path()) {
    fs::current_path(Folder);
}

TCurrentDirectory::~TCurrentDirectory() {
    std::error_code ignored;
    fs::current_path(FPrevious, ignored);
}

std::string ReadFile(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + File.string());
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("cannot read " + File.string());
    }
    return content;
}

void WriteFile(const fs::path& File, std::string_view Content) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    // Closing flushes the buffer, so a late write error such as a full disk still reaches the
    // check below; the stream's destructor would swallow it.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + File.string());
    }
}

std::set<std::string> FolderEntries(const fs::path& Folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace vantor::test
