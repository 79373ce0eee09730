// SPDX-License-Identifier: Apache-2.0
#include "os/elf_needed_posix.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace vantor::platform {

namespace {

// Reads exactly `Size` bytes at `Offset`.
bool ReadAt(int Fd, std::size_t Offset, void* Buffer, std::size_t Size) {
    // pread may deliver fewer bytes than asked, so the loop moves all three values on until
    // nothing is left. The end of the file before that counts as failure.
    auto* bytes = static_cast<char*>(Buffer);
    while (Size > 0) {
        const ssize_t n = ::pread(Fd, bytes, Size, static_cast<off_t>(Offset));
        if (n <= 0) {
            return false;
        }
        bytes += n;
        Offset += static_cast<std::size_t>(n);
        Size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <class T>
bool ReadRecords(int Fd, std::size_t Offset, std::size_t Count, std::vector<T>& Records) {
    // Checked before the resize and the multiplication, so a count taken from a damaged file can
    // neither demand a huge allocation nor overflow the byte size. For the string table T is char,
    // which makes the limit 1 MiB.
    constexpr std::size_t kLimit = 1 << 20;  // no real section table comes near this
    if (Count > kLimit) {
        return false;
    }
    Records.resize(Count);
    return ReadAt(Fd, Offset, Records.data(), Count * sizeof(T));
}

}  // namespace

std::vector<std::string> ElfNeededLibraries(const std::string& File) {
    std::vector<std::string> needed;
    const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return needed;
    }
    Elf64_Ehdr header{};
    std::vector<Elf64_Shdr> sections;
    // The order matters: the identification bytes are compared only once the header was read in
    // full, and the entry size must match because the section table is read straight into an array
    // of Elf64_Shdr.
    if (ReadAt(fd, 0, &header, sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) &&
        ReadRecords(fd, header.e_shoff, header.e_shnum, sections)) {
        for (const Elf64_Shdr& section : sections) {
            if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) {
                continue;
            }
            // A dynamic section's sh_link is the index of the section holding its strings.
            const Elf64_Shdr& strings = sections[section.sh_link];
            std::vector<Elf64_Dyn> entries;
            std::vector<char> table;
            // An Elf64_Dyn takes 16 bytes, so a section of 480 bytes gives 30 entries.
            if (!ReadRecords(fd, section.sh_offset, section.sh_size / sizeof(Elf64_Dyn), entries) ||
                !ReadRecords(fd, strings.sh_offset, strings.sh_size, table)) {
                break;
            }
            for (const Elf64_Dyn& entry : entries) {
                if (entry.d_tag == DT_NULL) {
                    break;
                }
                if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < table.size()) {
                    // d_val is an offset into the string table, not a pointer. strnlen stops at
                    // the table's end where the last name has no zero byte.
                    const char* name = table.data() + entry.d_un.d_val;
                    needed.emplace_back(name, ::strnlen(name, table.size() - entry.d_un.d_val));
                }
            }
            break;
        }
    }
    ::close(fd);
    return needed;
}

}  // namespace vantor::platform
