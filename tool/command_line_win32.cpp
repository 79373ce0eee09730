// SPDX-License-Identifier: Apache-2.0
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <shellapi.h>

#include "os/program_path.h"
#include "tool/command_line.h"

namespace vantor::tool {

std::vector<std::string> CommandLineParameters(int, char**) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i) {
        parameters.push_back(platform::Narrow(arguments[i]));
    }
    ::LocalFree(arguments);
    return parameters;
}

std::string ProgramFolder() {
    // A drive's colon ends a folder too.
    const std::string path = platform::ProgramPath();
    return path.substr(0, path.find_last_of("\\/:") + 1);
}

}  // namespace vantor::tool
