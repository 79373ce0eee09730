// SPDX-License-Identifier: Apache-2.0
#include "tests/real/elf_dynamic.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantor::test {

namespace {

// Loads a whole ELF file into memory and collects the library names, loader flag and unique
// symbols it records. The constructor checks the ELF identity and copies the section headers,
// which the string lookup and ReadElfDynamic then rely on. Records are copied out through At,
// which throws when one would run past the loaded bytes. Failures surface as a std::runtime_error
// that starts with the file name.
class TElfFile {
  public:
    explicit TElfFile(const std::string& File) : FName(File) {
        std::ifstream in(File, std::ios::binary);
        if (!in) {
            Fail("cannot be opened");
        }
        FBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // An empty file, or one shorter than this header, already fails here as truncated, before
        // its identity is checked.
        const auto header = At<Elf64_Ehdr>(0);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64) {
            Fail("is no 64-bit ELF file");
        }
        for (std::size_t i = 0; i < header.e_shnum; ++i) {
            // The step between headers is the size the file declares: with e_shoff 1000 and
            // e_shentsize 64, header 2 is read at 1128.
            FSections.push_back(At<Elf64_Shdr>(header.e_shoff + i * header.e_shentsize));
        }
    }

    const std::vector<Elf64_Shdr>& Sections() const noexcept { return FSections; }

    // A copy of the record at `Offset`, bounds-checked; the file's byte order is the host's.
    template <class T>
    T At(std::size_t Offset) const {
        // Comparing with the size first keeps the unsigned subtraction from wrapping. In a
        // 100-byte file, a 16-byte record at 90 fails because only 10 bytes remain.
        if (Offset > FBytes.size() || FBytes.size() - Offset < sizeof(T)) {
            Fail("is truncated");
        }
        T value;
        // Copying avoids a misaligned access, as a file offset need not suit T's alignment.
        std::memcpy(&value, FBytes.data() + Offset, sizeof(T));
        return value;
    }

    // The NUL-terminated string at `Index` in the string table of section `Table`.
    std::string String(std::size_t Table, std::size_t Index) const {
        if (Table >= FSections.size()) {
            Fail("has a bad string table link");
        }
        const std::size_t start = FSections[Table].sh_offset + Index;
        const std::size_t end = FSections[Table].sh_offset + FSections[Table].sh_size;
        if (start >= end || end > FBytes.size()) {
            Fail("has a string outside its table");
        }
        const char* text = FBytes.data() + start;
        // The length is capped at the table's end, so a string without a NUL stops there.
        return {text, strnlen(text, end - start)};
    }

    [[noreturn]] void Fail(const std::string& Why) const {
        throw std::runtime_error(FName + " " + Why);
    }

  private:
    std::string FName;
    std::vector<char> FBytes;
    std::vector<Elf64_Shdr> FSections;
};

}  // namespace

TElfDynamic ReadElfDynamic(const std::string& File) {
    const TElfFile elf(File);
    TElfDynamic result;
    bool dynamic = false;
    for (const Elf64_Shdr& section : elf.Sections()) {
        if (section.sh_type == SHT_DYNAMIC) {
            dynamic = true;
            for (std::size_t offset = section.sh_offset;
                 offset + sizeof(Elf64_Dyn) <= section.sh_offset + section.sh_size;
                 offset += sizeof(Elf64_Dyn)) {
                const auto entry = elf.At<Elf64_Dyn>(offset);
                // DT_NULL ends the entries, so whatever fills the rest of the section is ignored;
                // the outer loop continues.
                if (entry.d_tag == DT_NULL) {
                    break;
                }
                if (entry.d_tag == DT_NEEDED) {
                    // For a dynamic section, sh_link is the index of its string table and d_val an
                    // offset into that table.
                    result.Needed.push_back(elf.String(section.sh_link, entry.d_un.d_val));
                }
                if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NODELETE) != 0) {
                    result.NoDelete = true;
                }
            }
        }
        if (section.sh_type == SHT_DYNSYM) {
            for (std::size_t offset = section.sh_offset;
                 offset + sizeof(Elf64_Sym) <= section.sh_offset + section.sh_size;
                 offset += sizeof(Elf64_Sym)) {
                const auto symbol = elf.At<Elf64_Sym>(offset);
                // An undefined symbol is only a reference to another file's definition, so it does
                // not count.
                if (ELF64_ST_BIND(symbol.st_info) == STB_GNU_UNIQUE &&
                    symbol.st_shndx != SHN_UNDEF) {
                    result.DefinesUniqueSymbols = true;
                }
            }
        }
    }
    if (!dynamic) {
        elf.Fail("has no dynamic section");
    }
    return result;
}

}  // namespace vantor::test
