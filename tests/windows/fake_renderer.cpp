// SPDX-License-Identifier: Apache-2.0
// A stand-in for the renderers the PDF layer runs, copied by the tests under their Windows
// names. As gswin64c.exe it checks what Ghostscript would be given (the input PDF last, the
// page, "-o" and a PNG path in an existing folder) and writes a 2 x 3 PNG header there; as
// pdftoppm.exe it fails as a broken renderer does, saying why; in a folder named "crashing" it
// ends as a crash does, silently.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const std::filesystem::path self(argv[0]);
    if (self.parent_path().filename() == "crashing") {
        std::_Exit(static_cast<int>(0xC0000005));  // as an access violation ends a program
    }
    if (self.stem() == "pdftoppm") {
        std::puts("pdftoppm: the renderer is broken");
        return 3;
    }
    std::string output;
    bool page = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            output = argv[i + 1];
        }
        page = page || std::strcmp(argv[i], "-dFirstPage=1") == 0;
    }
    std::ifstream input(argc > 1 ? argv[argc - 1] : "", std::ios::binary);
    char head[5] = {};
    input.read(head, sizeof head);
    if (!page || output.empty() || std::string(head, sizeof head) != "%PDF-" ||
        !std::filesystem::is_directory(std::filesystem::path(output).parent_path())) {
        std::printf("unexpected arguments (%d)\n", argc);
        return 1;
    }
    // The signature and the IHDR chunk's width and height are all the layer reads.
    const unsigned char png[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    2,    0, 0, 0, 3};
    std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    return 0;
}
