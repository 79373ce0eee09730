// SPDX-License-Identifier: Apache-2.0
// The private folder's order of steps and every message; the calls are the platform's
// (private_folder_system.h).
#include "os/private_folder.h"

#include "os/private_folder_system.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {
std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}
}  // namespace

TPrivateFolder::TPrivateFolder()
    : FParent(folder_system::kNoHandle), FHandle(folder_system::kNoHandle) {
    folder_system::TBase base = folder_system::TemporaryBase();
    FBase = std::move(base.Path);
    FLabel = std::move(base.Label);
    const std::string where = Quoted(FBase) + " (" + FLabel + ")";
    bool shared = false;
    int error = folder_system::OpenBase(FBase, FParent, shared);
    if (error == 0 && shared) {
        folder_system::CloseHandle(FParent);
        FParent = folder_system::kNoHandle;
        throw ocr::ETesseractError("The temporary folder " + where +
                                   " is writable by other users and not sticky; set TMPDIR to "
                                   "a folder of your own");
    }
    bool own = true;
    if (error == 0) {
        error = folder_system::MakeFolder(FParent, FBase, FName, FHandle, own);
    }
    if (error != 0) {
        folder_system::CloseHandle(FParent);
        FParent = folder_system::kNoHandle;
        throw ocr::ETesseractError("Cannot create a temporary folder in " + where + ": " +
                                   SystemErrorText(error));
    }
    FPath = FBase + (FBase.ends_with('/') || FBase.ends_with('\\') ? "" : "/") + FName;
    if (!own) {
        // Whatever is there now under the name is someone else's: it stays.
        const std::string described = Described();
        folder_system::CloseHandle(FParent);
        FParent = folder_system::kNoHandle;
        throw ocr::ETesseractError("The temporary folder " + described +
                                   " is not this process's own");
    }
}

TPrivateFolder::~TPrivateFolder() {
    Remove();
}

std::string TPrivateFolder::Described() const {
    return Quoted(FPath) + " (in " + Quoted(FBase) + ", " + FLabel + ")";
}

std::string TPrivateFolder::NameOf(const std::string& Name) const {
    return folder_system::NameInFolder(FHandle, FPath, Name);
}

void TPrivateFolder::Remove() noexcept {
    if (FHandle != folder_system::kNoHandle) {
        folder_system::RemoveFolder(FParent, FPath, FName, FHandle);
    }
    folder_system::CloseHandle(FParent);
    FParent = folder_system::kNoHandle;
}

void TPrivateFolder::RemoveIfEmpty() noexcept {
    if (FHandle != folder_system::kNoHandle) {
        folder_system::RemoveEmptyFolder(FParent, FName, FHandle);
    }
}

namespace {
// Whether `Path` names a folder right inside the temporary folder that a private folder of
// this process is made in now, as TPrivateFolder writes its path. A worker has this process's
// environment, so its folders lie there as well; no other path is a private folder's.
bool InTemporaryBase(const std::string& Path) {
    const std::string base = folder_system::TemporaryBase().Path;
    if (base.empty()) {
        return false;
    }
    const std::string prefix = base + (base.ends_with('/') || base.ends_with('\\') ? "" : "/");
    if (!Path.starts_with(prefix)) {
        return false;
    }
    const std::string name = Path.substr(prefix.size());
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}
}  // namespace

void RemoveLeftFolder(const std::string& Path) noexcept {
    try {
        if (!Path.empty() && InTemporaryBase(Path)) {
            folder_system::RemoveLeftFolder(Path);
        }
    } catch (...) {
        // Out of memory: the folder stays.
    }
}

std::string PrivateFolderMessage(const std::string& What, const TPrivateFolder& Folder, int Code) {
    return What + " " + Folder.Described() + ": " + SystemErrorText(Code);
}

}  // namespace vantor::platform
