// The API manifest: the text that tells a movie which classes exist, which are instance
// classes and which properties they have. It is built anew for every "kel.initialise"
// from a snapshot of the machine (ManifestEnvironment), so the text itself is computed
// without touching the operating system; the Windows side fills the snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn::bridge {

struct ManifestEnvironment {
    std::wstring currentDirectory;  // as the system reports it, without a final "\"
    std::wstring executablePath;    // full path of the process's own module
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::wstring tempPath;          // as the system reports it (already ends in "\")
    // Shell special folders; empty when the shell has none.
    std::wstring programs, programFiles, windows, system, desktop, personal, favorites,
        startup, recent, fonts, history, cookies, network, startMenu, appData,
        commonAdminTools, commonAppData, commonPrograms, commonStartMenu, commonStartup;
};

// `moduleNames`: the registered module names in table order; those under
// "kel.Extensions" add entries of their own.
std::wstring buildManifest(const ManifestEnvironment& environment,
                           const std::vector<std::wstring>& moduleNames);

}  // namespace kelvorn::bridge
