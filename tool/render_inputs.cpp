// SPDX-License-Identifier: Apache-2.0
#include "tool/render_inputs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantor::tool {

namespace {

namespace fs = std::filesystem;

// Paths from and to the tool's text, which is UTF-8 on every system (bytes on POSIX).
fs::path ToPath(const std::string& Name) {
    // The char8_t string tells the path that the bytes are UTF-8; a plain char string would be
    // read in the system's own narrow encoding, which on Windows is often another one.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}

std::string FromPath(const fs::path& Path) {
    const std::u8string text = Path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Written in lower case and with the dot, the form IsImageName compares with.
constexpr std::array<std::string_view, 15> kImageExtensions = {
    ".tif",  ".tiff", ".png", ".jpg", ".jpeg", ".jp2", ".j2k", ".gif",
    ".webp", ".bmp",  ".pnm", ".pbm", ".pgm",  ".ppm", ".pdf"};

bool IsImageName(const fs::path& Path) {
    std::string extension = FromPath(Path.extension());
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // above 0x7F have where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) !=
           kImageExtensions.end();
}

// The image files of `Folder`, sorted by name.
template <class TIterator>
std::vector<std::string> ImagesIn(const fs::path& Folder) {
    std::vector<std::string> images;
    std::error_code error;
    // The iterators report through `error` instead of throwing, and a failed step ends the loop;
    // it is told from the ordinary end only by the check below, which gives up the names found so
    // far.
    for (TIterator entry(Folder, error), end; !error && entry != end; entry.increment(error)) {
        // An entry whose type cannot be read is left out without ending the listing.
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && IsImageName(entry->path())) {
            images.push_back(FromPath(entry->path()));
        }
    }
    if (error) {
        throw std::system_error(error, "Cannot read folder \"" + FromPath(Folder) + "\"");
    }
    // Folders are listed in no particular order; sorting makes the runs repeatable.
    std::sort(images.begin(), images.end());
    return images;
}

// ".hocr": a format's extension, as the table gives it.
std::string Extension(TRenderFormat Format) {
    for (const TRenderFormatRow& row : kRenderFormats) {
        if (row.Format == Format) {
            return "." + std::string(row.Extension);
        }
    }
    return "";
}

}  // namespace

std::vector<std::string> ReadNameList(std::istream& List, bool NulSeparated) {
    std::vector<std::string> names;
    std::string name;
    // A last name without a separator after it is still read.
    while (std::getline(List, name, NulSeparated ? '\0' : '\n')) {
        // With NUL as the separator, a CR belongs to the name and is kept.
        if (!NulSeparated && name.ends_with('\r')) {
            name.pop_back();
        }
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& Names, bool Recursive) {
    std::vector<std::string> files;
    for (const std::string& name : Names) {
        std::error_code error;
        const fs::path path = ToPath(name);
        // A name that does not exist or cannot be examined also counts as no folder here, so
        // `error` is not looked at.
        if (!fs::is_directory(path, error)) {
            files.push_back(name);
            continue;
        }
        const std::vector<std::string> images =
            Recursive ? ImagesIn<fs::recursive_directory_iterator>(path)
                      : ImagesIn<fs::directory_iterator>(path);
        files.insert(files.end(), images.begin(), images.end());
    }
    return files;
}

std::string OutputName(const std::string& Input, const std::string& OutputFolder,
                       TRenderFormat Format) {
    const fs::path input = ToPath(Input);
    // For a bare "scan.tif" the parent is empty, and joining it below gives just the new name.
    const fs::path folder = OutputFolder.empty() ? input.parent_path() : ToPath(OutputFolder);
    fs::path name = input.filename();
    // Only the last extension goes: "scan.v2.tif" becomes "scan.v2.hocr", and for ALTO
    // "scan.v2.xml".
    name.replace_extension(Extension(Format));
    return FromPath(folder / name);
}

bool OutputsAreCurrent(const TBatchFile& File) {
    std::error_code error;
    const fs::file_time_type input = fs::last_write_time(ToPath(File.Input), error);
    // An input whose time cannot be read is never current, so it is not skipped.
    if (error) {
        return false;
    }
    return std::all_of(File.Outputs.begin(), File.Outputs.end(), [&](const auto& Output) {
        std::error_code missing;
        const fs::file_time_type output = fs::last_write_time(ToPath(Output.second), missing);
        // Equal times count as out of date, which on a coarse clock costs a repeated run but keeps
        // no stale output.
        return !missing && output > input;
    });
}

}  // namespace vantor::tool
