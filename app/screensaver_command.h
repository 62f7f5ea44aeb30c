// What the system asks of a screensaver on its command line: "/s" run full screen,
// "/p HWND" show a preview inside that window, "/c" (or nothing) show the settings.
// Read only by projectors in screensaver mode. Free of Windows, so tested natively.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvorn {

struct ScreensaverCommand {
    enum Kind { none, fullScreen, preview, configure };
    Kind kind = none;
    // The preview's host window as the number the system wrote; 0 when it wrote none.
    std::uintptr_t window = 0;
};

// The whole command line, the program's own name first (quoted or not). Letters may be
// upper or lower case and start with "/" or "-"; the window may follow after a space or
// a colon. Anything not understood asks for the settings, as the system's own dialog does
// when it starts a screensaver without arguments.
ScreensaverCommand readScreensaverCommand(std::wstring_view commandLine);

}  // namespace kelvorn
