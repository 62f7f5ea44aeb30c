// The three kinds of control window on screen, for screen_test.sh: a windowed player, a
// windowless child and a transparent layered popup, each playing a movie whose stage is
// smaller than its window. The script takes a screenshot and gives input with xdotool;
// this program checks what reached the players. Steps are handed over through files in
// the folder given as the first argument:
//   this program writes "ready"   -> the script shoots, presses the Apps key, right-clicks
//                                    the windowed player, then writes "step1"
//   this program writes "allowed" -> the script does the same again, then writes "step2"
// Exit code 0 when every check passed; the reasons otherwise on stderr.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;

namespace {

std::wstring g_folder;
int g_failures = 0;

void check(bool ok, const char* what) {
    std::fprintf(ok ? stdout : stderr, "screen_scene: %s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

void signal(const wchar_t* name) {
    HANDLE file = CreateFileW((g_folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
}

bool waitFor(const wchar_t* name) {
    const std::wstring path = g_folder + name;
    return pumpUntil([&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
}

int menuLines(int instance) {
    std::istringstream in(readWholeFile(g_folder + L"transcript.txt"));
    int count = 0;
    const std::string prefix = std::to_string(instance) + "\tmenu\t";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// The transparent player's movie: a blue square over the left 60 of its 100 x 60 stage.
std::string squareMovie() {
    using namespace kelvorn::player::testing;
    MovieOptions o;
    o.version = 9;
    o.width = 100, o.height = 60;
    const std::vector<uint8_t> bytes = movie({rectangleShape(1, 60 * 20, 60 * 20, 0x0000FFFF, 3), place2(1, 1), showFrame()}, o);
    return std::string(bytes.begin(), bytes.end());
}

HWND control(HWND parent, DWORD exStyle, DWORD style, int x, int y, LONG background, const wchar_t* movie, int id) {
    // The popup is a top-level X window of its own: named, so that the script finds it.
    const wchar_t* name = (style & WS_CHILD) ? L"" : L"Kelvorn transparent player";
    HWND window = createControlWindow(standinModule(), exStyle, name, style, x, y, 160, 120, parent,
                                      (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr,
                                      nullptr, nullptr);
    N1Block colour{background, E_FAIL};
    SendMessageW(window, FHM_BACKGROUND_COLOR_PUT, 0, reinterpret_cast<LPARAM>(&colour));
    const std::wstring path = writeTempFile(movie, (exStyle & WS_EX_LAYERED) ? squareMovie() : makeSwf(9, 100, 60, ""));
    S1InBlock put{path.c_str(), E_FAIL};
    SendMessageW(window, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
    return window;
}

void allowContextMenu(HWND window) {
    ContextMenuBlock block{1};
    SendMessageW(window, FHM_SET_CONTEXT_MENU, 0, reinterpret_cast<LPARAM>(&block));
}

void focusWindowless(HWND host, HWND windowless, HWND popup) {
    SetForegroundWindow(host);
    SetFocus(windowless);
    SetWindowPos(popup, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    pumpFor(300);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::wstring folder = widen(argv[1]);
    if (folder.back() != L'\\') folder += L'\\';
    g_folder = folder;
    SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", (g_folder + L"transcript.txt").c_str());
    if (!standinModule()) return 3;

    HostWindow host(0, 0, 600, 180, RGB(128, 128, 128));
    HWND windowed = control(host.handle(), 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 0xFF0000, L"red.swf", 1);
    HWND windowless = control(host.handle(), 0, WS_CHILD | WS_VISIBLE | kControlStyleTransparent, 220, 20, 0x00FF00,
                              L"green.swf", 2);
    HWND popup = control(host.handle(), WS_EX_LAYERED, WS_POPUP | WS_VISIBLE | kControlStyleTransparent, 420, 20,
                         0x0000FF, L"blue.swf", 3);
    check(windowed && windowless && popup, "three control windows made");
    pumpUntil([&] { return host.notifications.size() >= 6; }, 5000);  // three loads: progress + ready state each
    RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // The transparent player's frame: what the movie draws opaque, the rest of its stage and
    // everything outside it fully transparent. The 100 x 60 stage is shown at 160 x 96, from
    // y 12 down: the square covers x 0-96.
    FrameBitmapBlock frame{nullptr};
    check(SendMessageW(popup, FHM_GET_FRAME_BITMAP, 0, reinterpret_cast<LPARAM>(&frame)) == 1 && frame.bitmap,
          "frame bitmap made");
    DIBSECTION dib{};
    if (frame.bitmap && GetObjectW(frame.bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBits) {
        auto pixel = [&](int x, int y) {
            const int row = dib.dsBm.bmHeight - 1 - y;  // bottom-up
            return static_cast<const uint32_t*>(dib.dsBm.bmBits)[row * dib.dsBm.bmWidth + x];
        };
        check((pixel(50, 40) >> 24) == 255, "alpha 255 where the movie draws");
        check((pixel(50, 40) & 0xFFFFFF) == 0x0000FF, "the movie's square in its colour");
        check(pixel(130, 60) == 0, "transparent where the stage has nothing drawn");
        check((pixel(150, 110) >> 24) == 0, "alpha 0 outside the stage");
        check((pixel(150, 110) & 0xFFFFFF) == 0, "colour 0 outside the stage");
    } else {
        check(false, "frame bitmap is a 32-bit DIB section");
    }
    if (frame.bitmap) DeleteObject(frame.bitmap);

    focusWindowless(host.handle(), windowless, popup);
    pumpFor(500);
    signal(L"ready");
    if (!waitFor(L"step1")) return 4;
    pumpFor(500);
    check(menuLines(1) == 0, "right click on the windowed player swallowed while the menu is not allowed");
    check(menuLines(2) == 0, "Apps key on the windowless player swallowed while the menu is not allowed");

    allowContextMenu(windowed);
    allowContextMenu(windowless);
    ContextMenuBlock readBack{0};
    SendMessageW(windowless, FHM_GET_CONTEXT_MENU, 0, reinterpret_cast<LPARAM>(&readBack));
    check(readBack.allowed == 1, "context menu flag reads back");
    focusWindowless(host.handle(), windowless, popup);
    signal(L"allowed");
    if (!waitFor(L"step2")) return 5;
    pumpFor(500);
    check(menuLines(1) > 0, "right click on the windowed player reaches it once allowed");
    check(menuLines(2) > 0, "Apps key on the windowless player reaches it once allowed");

    DestroyWindow(popup);
    DestroyWindow(windowless);
    DestroyWindow(windowed);
    return g_failures == 0 ? 0 : 1;
}
