// SPDX-License-Identifier: Apache-2.0
// Writes vantor-ocr-render's bash completion to the file its one parameter names; the build
// runs it, so that the installed completion comes from the program's own tables.
#include <cstdio>
#include <fstream>
#include <string>

#include "tool/render_completion.h"

int main(int Count, char** Parameters) {
    if (Count != 2) {
        std::fputs("usage: vantor-ocr-render-completion FILE\n", stderr);
        return 2;
    }
    const std::string script = vantor::tool::RenderBashCompletion();
    std::ofstream file(Parameters[1], std::ios::binary | std::ios::trunc);
    file.write(script.data(), static_cast<std::streamsize>(script.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", Parameters[1]);
        return 1;
    }
    return 0;
}
