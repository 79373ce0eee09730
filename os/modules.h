// SPDX-License-Identifier: Apache-2.0
// Shared libraries: loading, exports and unloading, as the operating system offers them.
// Names arrive already checked (rooted_name.h); text is UTF-8.
#pragma once

#include <string>

namespace vantor::platform {

using ModuleHandle = void*;

// Loads a shared library. A rooted name is loaded from exactly that file. Any other name is
// never resolved against the current directory: it is looked for in the program's own
// folder and then in the system's default library locations. Returns null on failure and
// sets `Error` to the system's text for it, read at the failing call.
ModuleHandle OpenModule(const std::string& Name, bool Rooted, std::string& Error);

// The address of an exported C function, or null.
void* ModuleSymbol(ModuleHandle Module, const char* Name) noexcept;

void CloseModule(ModuleHandle Module) noexcept;

// Whether a library of this file name is loaded into the process already; never loads it.
bool IsModuleLoaded(const char* Name) noexcept;

}  // namespace vantor::platform
