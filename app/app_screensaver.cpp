// Screensaver runs: the command line the system starts a screensaver with, the settings
// box, and the host window of a full-screen run.
#include "app/app.h"

#include <windows.h>

namespace kelvorn {

bool ProjectorApp::readScreensaverCommandLine() {
    // A host window given by the caller wins; outside screensaver mode the command line
    // belongs to the movie.
    if (!screensaverMode_ || hostWindow_) return true;
    screensaverCommand_ = readScreensaverCommand(GetCommandLineW());
    switch (screensaverCommand_.kind) {
        case ScreensaverCommand::configure: showScreensaverSettings(); return true;
        case ScreensaverCommand::preview:
            hostWindow_ = reinterpret_cast<HWND>(screensaverCommand_.window);
            return hostWindow_ && IsWindow(hostWindow_);
        default: return true;
    }
}

void ProjectorApp::showScreensaverSettings() {
    std::wstring name = title_.empty() ? settings_.title : title_;
    if (name.empty()) name = executablePath_.substr(executablePath_.rfind(L'\\') + 1);
    const std::wstring text = name + L"\n\nThis screensaver has no settings to change.";
    MessageBoxW(nullptr, text.c_str(), name.c_str(), MB_OK | MB_ICONINFORMATION);
    // Nothing else runs: the message loop finds this at once and the projector ends.
    PostQuitMessage(0);
}

bool ProjectorApp::openScreensaverHost() {
    if (screensaverCommand_.kind != ScreensaverCommand::fullScreen) return true;
    if (!screensaverHost_.create(instance_)) return false;
    hostWindow_ = screensaverHost_.window();
    return true;
}

}  // namespace kelvorn
