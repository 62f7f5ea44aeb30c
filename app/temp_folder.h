// The projector's private temporary folder "wrd%x.~lk": made at start-up, filled with the
// runtime modules (and later the forms' movie files), removed with everything in it at
// exit.
//
// The folder holds a lock, the file "~lock" kept open without delete sharing for the
// folder's whole life. A projector that was killed or crashed leaves its folder behind,
// but not its lock: the next projector to start sweeps every folder whose lock is free.
#pragma once

#include "payload/payload.h"
#include "base/unique_handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn {

// The 32-bit value behind the folder name, from the process id, the thread id and the
// multimedia timer's milliseconds.
constexpr std::uint32_t tempFolderNameValue(std::uint32_t processId, std::uint32_t threadId,
                                            std::uint32_t milliseconds) noexcept {
    return ((processId ^ milliseconds) & 0xFFFF0000u) | ((threadId ^ processId) & 0x0000FFFFu);
}

// "wrd%x.~lk": lower-case hexadecimal without leading zeros.
std::wstring tempFolderName(std::uint32_t value);

// The system temporary path (ending in a backslash) followed by the folder name.
std::wstring tempFolderPath(const std::wstring& systemTempPath, std::uint32_t value);

// The name of the lock file inside every temporary folder.
inline constexpr wchar_t kTempFolderLockName[] = L"~lock";

// One process's temporary folder and its lock. Removing it (explicitly or on
// destruction) deletes what can be deleted; the folder and its lock stay until a later
// call finds nothing else left in it.
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder() { remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Sweeps the folders of projectors that are gone, then makes a fresh folder for this
    // process under the system temporary path and locks it. A name that is taken is
    // passed over for the next value. False when the system has no temporary path or no
    // folder can be made.
    bool create();

    // Deletes the files directly in the folder; once nothing but the lock is left, the
    // lock goes and the folder with it. Never fails; does nothing when there is no folder.
    void remove() noexcept;

    // Empty until `create` succeeded; kept after removal.
    const std::wstring& path() const noexcept { return path_; }
    // The open lock, for the crash filter; null when there is none.
    HANDLE lockHandle() const noexcept { return lock_ ? lock_.get() : nullptr; }

private:
    std::wstring path_;
    win::UniqueHandle lock_;
};

// True when the temporary folder at `folder` still has a living owner: its lock is held,
// or it has no lock yet and was made moments ago (its owner may be making it now).
bool tempFolderInUse(const std::wstring& folder);

// Removes every "wrd*.~lk" folder under `systemTempPath` that is not in use. Returns how
// many were removed.
int sweepStaleTempFolders(const std::wstring& systemTempPath);

// The path of runtime module `index` in `folder`: "<folder>\<index>.kex".
std::wstring runtimeModulePath(const std::wstring& folder, std::size_t index);

// Writes each module, unscrambled, to "<index>.kex" in `folder`. False at the first module
// that cannot be written in full; files already written stay for the folder's deletion.
bool extractRuntimeModules(const std::vector<ScrambledBlob>& modules, const std::wstring& folder);

}  // namespace kelvorn
