// The projector's private temporary folder "wrd%x.~lk": made at start-up, filled with the
// runtime modules (and later the forms' movie files), removed with everything in it at
// exit.
#pragma once

#include "core/payload/payload.h"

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

// Makes a fresh folder for this process and stores its path in `folder`. False when the
// system has no temporary path or the folder cannot be created (also when a folder of that
// name already exists: two processes never share one).
bool createTempFolder(std::wstring& folder);

// The path of runtime module `index` in `folder`: "<folder>\<index>.kex".
std::wstring runtimeModulePath(const std::wstring& folder, std::size_t index);

// Writes each module, unscrambled, to "<index>.kex" in `folder`. False at the first module
// that cannot be written in full; files already written stay for the folder's deletion.
bool extractRuntimeModules(const std::vector<ScrambledBlob>& modules, const std::wstring& folder);

// Deletes the files directly in `folder`, then the folder itself. Whatever is still
// locked stays; a later call retries. Does nothing for an empty path or a folder that is
// already gone.
void deleteTempFolder(const std::wstring& folder);

}  // namespace kelvorn
