// Input for a windowless player: the control window's mouse and keyboard messages handed
// to the player when they are its own, and the windowless site's capture and focus.
#include "flashhost/control_site.h"

namespace kelvorn::flash {

STDMETHODIMP ControlSite::GetCapture() noexcept { return hasCapture_ ? S_OK : S_FALSE; }
STDMETHODIMP ControlSite::SetCapture(BOOL capture) noexcept {
    // Capture is taken on the control window, so that window receives the mouse messages that
    // windowlessMouse forwards.
    if (capture) {
        ::SetCapture(window_);
        hasCapture_ = true;
    } else if (hasCapture_) {
        ReleaseCapture();
        hasCapture_ = false;
    }
    return S_OK;
}
STDMETHODIMP ControlSite::GetFocus() noexcept { return hasFocus_ ? S_OK : S_FALSE; }
STDMETHODIMP ControlSite::SetFocus(BOOL focus) noexcept {
    // Focus is only recorded here; windowlessInput reads it to decide whether keyboard messages go
    // to the player.
    hasFocus_ = focus != FALSE;
    return S_OK;
}
STDMETHODIMP ControlSite::OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) noexcept {
    // The window's default handling answers the player. The result pointer may be null.
    LRESULT r = defaultProcessing(msg, wp, lp);
    if (result) *result = r;
    return S_OK;
}

// The control window's input that belongs to a windowless player: the mouse always, the
// keyboard while the player has the focus.
std::optional<LRESULT> ControlSite::windowlessInput(UINT msg, WPARAM wp, LPARAM lp) {
    // nullopt means the caller processes the message as usual.
    if (!windowless_) return std::nullopt;
    if (msg == WM_SETCURSOR || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSEWHEEL)) return windowlessMouse(msg, wp, lp);
    const bool keyboard = msg == WM_CANCELMODE || msg == WM_HELP || (msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP) ||
                          msg == WM_SYSDEADCHAR || msg == 0x209 || (msg >= WM_IME_SETCONTEXT && msg <= WM_IME_KEYUP);
    if (keyboard && hasFocus_) return windowlessKeyboard(msg, wp, lp);
    return std::nullopt;
}

// Without capture, a mouse message goes to the player only when its point hits the player's
// content. With capture, every mouse message goes through, including ones outside the content.
LRESULT ControlSite::windowlessMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (!viewObjectEx_) return defaultProcessing(msg, wp, lp);
    if (!hasCapture_) {
        POINT pt;
        if (msg == WM_SETCURSOR) {
            // WM_SETCURSOR's lParam holds a hit-test code and a message rather than a point, so
            // the cursor position is read and converted to client coordinates.
            GetCursorPos(&pt);
            ScreenToClient(window_, &pt);
        } else {
            // Converting through short keeps points left of or above the window negative: 0xFFFF
            // becomes -1, not 65535.
            pt = POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        }
        DWORD hit = HITRESULT_OUTSIDE;
        if (FAILED(viewObjectEx_->QueryHitPoint(DVASPECT_CONTENT, &position_, pt, 0, &hit)) || hit != HITRESULT_HIT)
            return defaultProcessing(msg, wp, lp);
    }
    // Right-button messages are swallowed with 0 and get no default processing.
    if ((msg == WM_CONTEXTMENU || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) && !contextMenuAllowed_) return 0;
    if (inPlaceActive_ && inPlaceObject_) {
        auto* windowless = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_.get());
        LRESULT result = 0;
        // The player first gets a WM_SETCURSOR carrying HTCLIENT and the mouse message, so it can
        // set its cursor. That reply is discarded by the reset on the next line.
        if (msg != WM_SETCURSOR)
            windowless->OnWindowMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), MAKELPARAM(HTCLIENT, msg), &result);
        result = 0;
        // Only S_OK counts as handled here.
        if (windowless->OnWindowMessage(msg, wp, lp, &result) == S_OK) return result;
    }
    return defaultProcessing(msg, wp, lp);
}

LRESULT ControlSite::windowlessKeyboard(UINT msg, WPARAM wp, LPARAM lp) {
    // The Apps key is blocked like a right click while context menus are not allowed.
    if (msg == WM_KEYDOWN && wp == VK_APPS && !contextMenuAllowed_) return 0;
    if (windowless_ && inPlaceObject_) {
        LRESULT result = 0;
        HRESULT hr = static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_.get())->OnWindowMessage(msg, wp, lp, &result);
        // Any result except S_FALSE counts as handled, a looser test than the mouse path's S_OK.
        if (hr != S_FALSE) return result;
    }
    return defaultProcessing(msg, wp, lp);
}

}  // namespace kelvorn::flash
