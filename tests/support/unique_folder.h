// A new, empty folder under the system's temporary folder, on every platform (no mkdtemp on
// Windows).
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vantor::test {

// Creates "<temp>/<Prefix>-<random>" and answers its path; the caller removes it. Creation
// fails rather than reuses when the name exists, so two callers never share a folder.
inline std::filesystem::path MakeUniqueFolder(std::string_view Prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            base / (std::string(Prefix) + "-" + std::to_string(random() % 1000000000000u));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
        if (error) {
            throw std::system_error(error, "create " + folder.string());
        }
    }
    throw std::runtime_error("no free folder name for " + std::string(Prefix));
}

}  // namespace vantor::test
