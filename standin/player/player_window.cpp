// The player's own window (windowed mode), the message-only window that runs scripts and
// the frame timer, and the keyboard and menu input they share with the windowless path.
#include "standin/player/player.h"

#include "base/exception_barrier.h"
#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"

namespace kelvorn::standin {

namespace {

const char kWindowClass[] = "KelvornStandinPlayer";
ATOM g_windowClass = 0;
constexpr UINT kRunScriptMessage = WM_APP + 1;

Player* playerOf(HWND window) { return reinterpret_cast<Player*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

LRESULT playerMessage(Player* player, HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            if (wp) {  // a container asking for a picture into its own DC
                RECT client;
                GetClientRect(window, &client);
                player->paint(reinterpret_cast<HDC>(wp), client, false);
                return 0;
            }
            win::PaintDC dc(window);
            RECT client;
            GetClientRect(window, &client);
            player->paint(dc.get(), client, false);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // The container may keep a press from the movie (button modes); tests see
            // which presses got through.
            writeTranscript(player->instance(), {"mouse", msg == WM_LBUTTONDOWN ? "left down" : "left up"});
            player->pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_MOUSEMOVE:
            player->pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_TIMER:
            if (wp == kFrameTimerId) player->frameTimer();
            return 0;
        case WM_RBUTTONUP:
            player->contextMenu(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        case WM_CONTEXTMENU:
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_APPS) {
                player->contextMenu(-1, -1);
            } else {
                player->keyDown(static_cast<int>(wp));
                player->movieKey(msg, wp);
            }
            return 0;
        case WM_CHAR:
            player->movieKey(msg, wp);
            return 0;
        case kRunScriptMessage:
            player->runPendingScript();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            player->focusChanged(msg == WM_SETFOCUS);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            break;
    }
    return DefWindowProcA(window, msg, wp, lp);
}

// Nothing the player throws (an allocation that failed) may unwind into the system.
LRESULT CALLBACK playerWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Player* player = playerOf(window);
    if (!player) return DefWindowProcA(window, msg, wp, lp);
    return exceptionBarrier(LRESULT{0}, [&] { return playerMessage(player, window, msg, wp, lp); });
}

// The player's window class, registered once per process through RegisterClassA with its
// own cursor, as the real control does with its own class.
bool ensureWindowClass() {
    if (g_windowClass) return true;
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = playerWindowProc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorA(g_instance, MAKEINTRESOURCEA(kCursorId));
    if (!wc.hCursor) wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    g_windowClass = RegisterClassA(&wc);
    return g_windowClass != 0;
}

}  // namespace

void unregisterWindowClass() {
    if (g_windowClass && UnregisterClassA(kWindowClass, g_instance)) g_windowClass = 0;
}

bool Player::createWindow(HWND parent, const RECT& pos) {
    if (!ensureWindowClass()) return false;
    window_.reset(CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left, pos.top,
                                  pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, g_instance, this));
    return static_cast<bool>(window_);
}

// A message-only window on the player's thread: scripts are posted to it and the frame
// timer ticks on it, windowed or not.
HWND Player::timerWindow() {
    if (!messageWindow_ && ensureWindowClass())
        messageWindow_.reset(CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance, this));
    return messageWindow_.get();
}

void Player::postScript() {
    if (HWND window = timerWindow()) PostMessageA(window, kRunScriptMessage, 0, 0);
}

void Player::keyDown(int key) { writeTranscript(instance_, {"key", numberText(key)}); }

// The context menu: loaded from the player's own resources, as the real control does. It
// is logged rather than shown, so that a test's thread never sits in a menu loop.
void Player::contextMenu(int x, int y) {
    const win::UniqueMenu menu(LoadMenuA(g_instance, MAKEINTRESOURCEA(kMenuId)));
    writeTranscript(instance_, {"menu", numberText(x) + " " + numberText(y), menu ? "loaded" : "missing"});
}

}  // namespace kelvorn::standin
