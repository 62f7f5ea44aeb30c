/*
 * Answers the dispatcher's platform requests with Windows calls and SystemHelpers. Trace lines go
 * to the debugger output, and runtime errors appear in a warning message box. manifestEnvironment
 * gathers a fresh snapshot of the current directory, the executable path, the screen size and the
 * shell folders each time it is called.
 */
#include "bridge/system_dispatcher_platform.h"

#include "bridge/system_helpers.h"

#include <windows.h>

namespace kelvorn {

namespace {

constexpr std::uint16_t runtimeErrorStyle = message_style::Ok | message_style::IconWarning;  // 0x108

// Grows the buffer until the path fits. GetModuleFileNameW returns the buffer size when it
// truncates, so a 300-character path fills the first 260-wide buffer, the loop doubles it to 520,
// and the second call returns 300, which is less than the size, so the string is cut to 300. A
// zero return gives an empty path.
std::wstring moduleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

void SystemDispatcherPlatform::trace(std::wstring_view line) { OutputDebugStringW(line.data()); }

// No owner window is passed, so showMessage falls back to the desktop window; the pressed button
// goes unused.
void SystemDispatcherPlatform::showRuntimeError(const std::wstring& text) {
    system_.showMessage(text, L"RUNTIME ERROR", runtimeErrorStyle, nullptr);
}

bridge::ManifestEnvironment SystemDispatcherPlatform::manifestEnvironment() {
        const SystemHelpers& system = system_;
        bridge::ManifestEnvironment env;
        env.currentDirectory = system.currentDirectory();
        env.executablePath = moduleFileName();
        // Size of the primary display in pixels, read at the moment of the call.
        env.screenWidth = GetSystemMetrics(SM_CXSCREEN);
        env.screenHeight = GetSystemMetrics(SM_CYSCREEN);
        env.tempPath = system.tempPath();
        env.programs = system.programsFolder();
        env.programFiles = system.programFilesFolder();
        env.windows = system.windowsFolder();
        env.system = system.systemFolder();
        env.desktop = system.desktopFolder();
        env.personal = system.personalFolder();
        env.favorites = system.favoritesFolder();
        env.startup = system.startupFolder();
        env.recent = system.recentFolder();
        env.fonts = system.fontsFolder();
        env.history = system.historyFolder();
        env.cookies = system.cookiesFolder();
        env.network = system.networkNeighbourhoodFolder();
        env.startMenu = system.startMenuFolder();
        env.appData = system.applicationDataFolder();
        env.commonAdminTools = system.commonAdminToolsFolder();
        env.commonAppData = system.commonApplicationDataFolder();
        env.commonPrograms = system.commonProgramsFolder();
        env.commonStartMenu = system.commonStartMenuFolder();
        env.commonStartup = system.commonStartupFolder();
        return env;
    }

}  // namespace kelvorn
