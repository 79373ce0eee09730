// SPDX-License-Identifier: Apache-2.0
// A folder of the process's own for files a native library insists on writing by name: made
// new under the system's temporary folder, readable and writable by this user alone, held
// open from its making, so that what is written and read there is in the folder made
// whatever becomes of its name, and removed, through that hold, with everything in it.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::platform {

class TPrivateFolder final {
  public:
    // Makes the folder under TMPDIR (POSIX; /tmp when that is not an absolute path) or the
    // user's temporary folder (Windows). Raises ETesseractError, naming the folder and
    // TMPDIR: "Cannot create a temporary folder in \"<base>\" (TMPDIR): <system text>",
    // "The temporary folder \"<base>\" (TMPDIR) is writable by other users and not sticky;
    // set TMPDIR to a folder of your own", or "The temporary folder <Described()> is not
    // this process's own" when what was made is not what is found there.
    TPrivateFolder();
    ~TPrivateFolder();

    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // The folder's full path as made (UTF-8 on Windows), without a trailing separator: for
    // messages; the name may have been changed since by whoever can write the base.
    const std::string& Path() const noexcept { return FPath; }
    // The folder and where it lies, for messages: "\"<path>\" (in \"<base>\", TMPDIR)".
    std::string Described() const;
    // The name by which a library of this process reaches `Name` in this folder, whatever
    // happens to the folder's own name (POSIX: through the held descriptor).
    std::string NameOf(const std::string& Name) const;
    // The platform's handle of the folder (a descriptor on POSIX, a HANDLE on Windows).
    std::intptr_t Handle() const noexcept { return FHandle; }

    // Removes everything in the folder and the folder itself, through the hold: the folder's
    // name is removed only while it still names this folder. Idempotent; the destructor
    // calls it.
    void Remove() noexcept;

    // Removes the folder's name when nothing is left in it (the files that were there have
    // gone with their names); everything else stays.
    void RemoveIfEmpty() noexcept;

  private:
    std::string FBase;   // the folder it lies in
    std::string FLabel;  // where that came from: "TMPDIR", "TMPDIR not set", ...
    std::string FName;   // its own name in the base
    std::string FPath;
    std::intptr_t FParent;  // the base, held
    std::intptr_t FHandle;  // the folder, held
};

// Removes the private folder made as `Path` (TPrivateFolder::Path) by a process that has
// ended while it held it: the files its libraries were writing there (POSIX: the FIFOs), then
// the folder itself, provided it is still a folder of this user's alone; anything else found
// there stays, and so does the folder then. Nothing when it is gone already, or when `Path`
// is not a name right inside the temporary folder that TPrivateFolder makes folders in now.
void RemoveLeftFolder(const std::string& Path) noexcept;

// The text of a failure in `Folder`: `<What> <Folder.Described()>: <system text>`.
std::string PrivateFolderMessage(const std::string& What, const TPrivateFolder& Folder, int Code);

}  // namespace vantor::platform
