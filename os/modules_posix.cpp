// SPDX-License-Identifier: Apache-2.0
// Shared libraries on POSIX: dlopen, dlsym, dlclose.
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "os/elf_needed_posix.h"
#include "os/modules.h"
#include "os/program_path.h"
#include "os/system_error.h"

namespace vantor::platform {

namespace {

std::string DlErrorText() {
    const char* text = ::dlerror();
    return TrimSystemText(text != nullptr ? text : "");
}

std::string ProgramDirectory() {
    std::string path = ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
}

// Loads, from the folder of a rooted library, the dependencies it names that are there too,
// and theirs, before the library itself: the loader then binds the library to them (it
// matches already loaded objects by soname) instead of looking along the system's search.
// This way a folder that carries a library with its dependencies is used as a whole.
void PreloadLocalDependencies(const std::string& Library, std::vector<ModuleHandle>& Loaded,
                              int Depth) {
    constexpr int kMaxDepth = 8;
    const std::string folder = Library.substr(0, Library.rfind('/') + 1);
    for (const std::string& needed : ElfNeededLibraries(Library)) {
        const std::string local = folder + needed;
        if (Depth >= kMaxDepth || needed.find('/') != std::string::npos ||
            ::access(local.c_str(), F_OK) != 0 ||
            ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) {
            continue;
        }
        PreloadLocalDependencies(local, Loaded, Depth + 1);
        if (ModuleHandle handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            Loaded.push_back(handle);
        }
    }
}

}  // namespace

ModuleHandle OpenModule(const std::string& Name, bool Rooted, std::string& Error) {
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
    std::string file = Name;
    if (!Rooted) {
        // dlopen would resolve a name with a slash against the current directory; such a name
        // is taken relative to the program's folder instead. A bare name is looked for there
        // first, then along the system's library search, which never includes the current
        // directory.
        const std::string local = ProgramDirectory() + Name;
        if (Name.find('/') != std::string::npos || ::access(local.c_str(), F_OK) == 0) {
            file = local;
        }
    }
    std::vector<ModuleHandle> dependencies;
    if (file.front() == '/') {
        PreloadLocalDependencies(file, dependencies, 0);
    }
    ::dlerror();
    ModuleHandle handle = ::dlopen(file.c_str(), kFlags);
    if (handle == nullptr) {
        // The loader begins with the file it failed on when that is the one asked for; the
        // caller names that file itself.
        Error = DlErrorText();
        if (Error.starts_with(file + ": ")) {
            Error.erase(0, file.size() + 2);
        }
    }
    // The library holds its own references to what it uses.
    for (ModuleHandle dependency : dependencies) {
        ::dlclose(dependency);
    }
    return handle;
}

void* ModuleSymbol(ModuleHandle Module, const char* Name) noexcept {
    return ::dlsym(Module, Name);
}

void CloseModule(ModuleHandle Module) noexcept {
    ::dlclose(Module);
}

bool IsModuleLoaded(const char* Name) noexcept {
    void* module = ::dlopen(Name, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return false;
    }
    ::dlclose(module);
    return true;
}

}  // namespace vantor::platform
