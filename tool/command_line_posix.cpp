// SPDX-License-Identifier: Apache-2.0
#include "os/program_path.h"
#include "tool/command_line.h"

namespace vantor::tool {

// Drops the program name when Argc is above 0, and cuts the program's path after its last slash.
std::vector<std::string> CommandLineParameters(int Argc, char** Argv) {
    return {Argv + (Argc > 0 ? 1 : 0), Argv + Argc};
}

std::string ProgramFolder() {
    const std::string path = platform::ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace vantor::tool
