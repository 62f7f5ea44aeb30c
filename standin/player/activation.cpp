// The OLE object and its in-place activation: the client site, windowed or windowless
// activation, the in-place object and the active object, and the object site.
#include "standin/player/player.h"

#include "base/com_barrier.h"
#include "standin/player/bstr_text.h"
#include "standin/player/transcript.h"

namespace kelvorn::standin {

// ---- IOleObject ------------------------------------------------------------------------

STDMETHODIMP Player::SetClientSite(IOleClientSite* site) noexcept {
    // The site is kept for DoVerb calls made without one and for focusChanged; a null site clears
    // it.
    clientSite_ = win::ComPtr<IOleClientSite>::share(site);
    return S_OK;
}
STDMETHODIMP Player::GetClientSite(IOleClientSite** site) noexcept {
    if (!site) return E_POINTER;
    *site = win::ComPtr<IOleClientSite>(clientSite_).detach();
    return S_OK;
}
STDMETHODIMP Player::SetHostNames(LPCOLESTR, LPCOLESTR) noexcept { return S_OK; }
// Close deactivates whatever save option it is given.
STDMETHODIMP Player::Close(DWORD) noexcept {
    InPlaceDeactivate();
    return S_OK;
}
STDMETHODIMP Player::SetMoniker(DWORD, IMoniker*) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::GetMoniker(DWORD, DWORD, IMoniker** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::InitFromData(IDataObject*, BOOL, DWORD) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::GetClipboardData(DWORD, IDataObject** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
// The comparison ignores case, so "transparent" also matches.
bool Player::transparentMode() const { return lstrcmpiW(wmode_.c_str(), L"Transparent") == 0; }

STDMETHODIMP Player::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) noexcept {
    // Only these four verbs are accepted; any other verb is refused without touching activation
    // state.
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
        verb != OLEIVERB_PRIMARY)
        return OLEOBJ_S_INVALIDVERB;
    // The stored client site stands in when the verb names none, and with neither the call fails.
    if (!site) site = clientSite_.get();
    if (!site) return E_UNEXPECTED;
    // Activation happens once, and later verbs reuse it until InPlaceDeactivate.
    if (!inPlaceActive_) {
        const HRESULT activated = activateInPlace(site, parent, pos);
        if (FAILED(activated)) return activated;
    }
    // UI activation happens only for OLEIVERB_UIACTIVATE, once until UIDeactivate. Focus is taken
    // only when a window exists.
    if (verb == OLEIVERB_UIACTIVATE && !uiActive_) {
        uiActive_ = true;
        inPlaceSite_->OnUIActivate();
        if (windowed_ && window_) SetFocus(window_.get());
    }
    return S_OK;
}

HRESULT Player::activateInPlace(IOleClientSite* site, HWND parent, LPCRECT pos) {
    // Without an in-place site there is nothing to activate in, so the call fails with
    // E_NOINTERFACE.
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlaceSite_.putVoid()))) return E_NOINTERFACE;
    // Any result other than S_OK, including S_FALSE, counts as a refusal, and the site is released
    // so a later DoVerb starts again.
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
        inPlaceSite_.reset();
        return E_FAIL;
    }
    const bool windowless = activateWindowless(site);
    HWND container = nullptr;
    // The container's window becomes the parent when DoVerb passed none.
    inPlaceSite_->GetWindow(&container);
    // The position is taken before createWindow, which places the window at pos_.
    takeWindowContext(pos);
    if (windowless) {
        BOOL redraw = FALSE;
        windowlessSite_->OnInPlaceActivateEx(&redraw, ACTIVATE_WINDOWLESS);
        windowed_ = false;
    } else {
        win::ComPtr<IOleInPlaceSiteEx> ex;
        // The extended site is told of the activation when it offers IOleInPlaceSiteEx, and the
        // plain site otherwise.
        if (SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteEx, ex.putVoid()))) {
            BOOL redraw = FALSE;
            ex->OnInPlaceActivateEx(&redraw, 0);
        } else {
            inPlaceSite_->OnInPlaceActivate();
        }
        windowed_ = true;
        createWindow(parent ? parent : container, pos_);
    }
    // This flag is set only after everything succeeded, so a failed activation is retried by the
    // next DoVerb.
    inPlaceActive_ = true;
    return S_OK;
}

// Windowless when the container allows it and the mode asks for it, as the real control
// does for "Transparent" and "Opaque".
bool Player::activateWindowless(IOleClientSite* site) {
    // Any other wmode is activated windowed. windowlessSite_ then stays empty, which makes
    // InPlaceDeactivate send the plain notification.
    if (!transparentMode() && lstrcmpiW(wmode_.c_str(), L"Opaque") != 0) return false;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, windowlessSite_.putVoid()))) return false;
    if (windowlessSite_->CanWindowlessActivate() == S_OK) return true;
    // The site is cleared because its presence alone marks windowless activation elsewhere.
    windowlessSite_.reset();
    return false;
}

// The position given with the verb, else the one the container's window context names.
void Player::takeWindowContext(LPCRECT pos) {
    if (pos) pos_ = *pos;
    win::ComPtr<IOleInPlaceFrame> frame;
    win::ComPtr<IOleInPlaceUIWindow> document;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    // GetWindowContext is always called, but its rectangle is used only when the verb gave none.
    // If it fails, pos_ keeps its earlier value.
    if (SUCCEEDED(inPlaceSite_->GetWindowContext(frame.put(), document.put(), &position, &clip, &info)) && !pos)
        pos_ = position;
}
STDMETHODIMP Player::EnumVerbs(IEnumOLEVERB** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::Update() noexcept { return S_OK; }
STDMETHODIMP Player::IsUpToDate() noexcept { return S_OK; }
STDMETHODIMP Player::GetUserClassID(CLSID* clsid) noexcept {
    if (!clsid) return E_POINTER;
    *clsid = flash::kPlayerClsid;
    return S_OK;
}
STDMETHODIMP Player::GetUserType(DWORD, LPOLESTR* out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::SetExtent(DWORD aspect, SIZEL* size) noexcept {
    // Only the content aspect has an extent; any other aspect returns DV_E_DVASPECT.
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    extent_ = *size;
    return S_OK;
}
STDMETHODIMP Player::GetExtent(DWORD aspect, SIZEL* size) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}
STDMETHODIMP Player::Advise(IAdviseSink*, DWORD* cookie) noexcept {
    if (cookie) *cookie = 0;
    return E_NOTIMPL;
}
STDMETHODIMP Player::Unadvise(DWORD) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::EnumAdvise(IEnumSTATDATA** out) noexcept {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP Player::GetMiscStatus(DWORD aspect, DWORD* status) noexcept {
    // Only the content aspect reports status bits, including the request that the client site be
    // set before anything else.
    if (!status) return E_POINTER;
    *status = aspect == DVASPECT_CONTENT
                  ? OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                        OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST
                  : 0;
    return S_OK;
}
STDMETHODIMP Player::SetColorScheme(LOGPALETTE*) noexcept { return E_NOTIMPL; }

// ---- In-place object -------------------------------------------------------------------

STDMETHODIMP Player::GetWindow(HWND* window) noexcept {
    if (!window) return E_POINTER;
    *window = windowed_ ? window_.get() : nullptr;
    // A windowless player has no window, so the call returns E_FAIL with the window set to null.
    return *window ? S_OK : E_FAIL;
}
STDMETHODIMP Player::ContextSensitiveHelp(BOOL) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::InPlaceDeactivate() noexcept {
    // Deactivation runs only once, so repeated Close calls do nothing.
    if (!inPlaceActive_) return S_OK;
    // UI deactivation must come first, because it needs inPlaceSite_, which is released below.
    UIDeactivate();
    inPlaceActive_ = false;
    // The window goes before the site is notified.
    window_.reset();
    // A windowless site gets the extended notification, and a windowed one the plain one.
    if (windowlessSite_) {
        windowlessSite_->OnInPlaceDeactivateEx(TRUE);
        windowlessSite_.reset();
    } else if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
    }
    inPlaceSite_.reset();
    return S_OK;
}
STDMETHODIMP Player::UIDeactivate() noexcept {
    if (uiActive_ && inPlaceSite_) {
        uiActive_ = false;
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}
// The clip rectangle is ignored. A windowless player only stores pos_, which windowlessMessage
// uses to translate mouse coordinates.
STDMETHODIMP Player::SetObjectRects(LPCRECT pos, LPCRECT) noexcept {
    if (!pos) return E_POINTER;
    pos_ = *pos;
    if (windowed_ && window_)
        MoveWindow(window_.get(), pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top, TRUE);
    return S_OK;
}
STDMETHODIMP Player::ReactivateAndUndo() noexcept { return E_NOTIMPL; }
// A windowless player's input, from its container: what the movie does with it may throw.
STDMETHODIMP Player::OnWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) noexcept {
    // The result is zeroed first, so it is defined even if the handler throws.
    if (result) *result = 0;
    return comBarrier([&] { return windowlessMessage(msg, wp, lp, result); });
}

HRESULT Player::windowlessMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    switch (msg) {
        case WM_SETCURSOR: {
            // The cursor is loaded from this module's resources, with the system arrow used when
            // that fails.
            HCURSOR cursor = LoadCursorA(g_instance, MAKEINTRESOURCEA(kCursorId));
            SetCursor(cursor ? cursor : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
            // TRUE tells the container the cursor has been set.
            if (result) *result = TRUE;
            return S_OK;
        }
        case WM_RBUTTONUP:
            // The coordinates are cast to short so that negative positions survive.
            contextMenu(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return S_OK;
        case WM_KEYDOWN:
            if (wp == VK_APPS) {
                // (-1, -1) marks a menu asked for from the keyboard.
                contextMenu(-1, -1);
            } else {
                keyDown(static_cast<int>(wp));
                movieKey(msg, wp);
            }
            return S_OK;
        case WM_CHAR:
            movieKey(msg, wp);
            return S_OK;
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN:
            // These messages are consumed without action, and the menu appears on button up
            // instead.
            return S_OK;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // Container client coordinates: the stage is drawn at pos_.
            pointerEvent(msg, wp, static_cast<short>(LOWORD(lp)) - pos_.left, static_cast<short>(HIWORD(lp)) - pos_.top);
            return S_OK;
        default:
            // Other mouse messages are consumed, and non-mouse messages return S_FALSE so the
            // container handles them.
            if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return S_OK;
            return S_FALSE;
    }
}
STDMETHODIMP Player::GetDropTarget(IDropTarget** target) noexcept {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

// The stand-in's one accelerator is F5 (the real control has its own); the container
// asks before the message is dispatched.
STDMETHODIMP Player::TranslateAccelerator(LPMSG msg) noexcept {
    if (!msg) return E_POINTER;
    // Everything but an F5 key press returns S_FALSE so the container dispatches it.
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_F5) return S_FALSE;
    // The key is recorded in the transcript as its number, "116" for VK_F5.
    return comBarrier([&] { writeTranscript(instance_, {"accelerator", numberText(static_cast<double>(msg->wParam))}); });
}

// A windowed control tells its site when its window gains or loses the focus.
void Player::focusChanged(bool focused) {
    // Nothing is sent when the client site lacks IOleControlSite.
    if (auto site = clientSite_.as<IOleControlSite>(IID_IOleControlSite)) site->OnFocus(focused ? TRUE : FALSE);
}
STDMETHODIMP Player::OnFrameWindowActivate(BOOL) noexcept { return S_OK; }
STDMETHODIMP Player::OnDocWindowActivate(BOOL) noexcept { return S_OK; }
STDMETHODIMP Player::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) noexcept { return S_OK; }
STDMETHODIMP Player::EnableModeless(BOOL) noexcept { return S_OK; }

STDMETHODIMP Player::SetSite(IUnknown* site) noexcept {
    // This site is separate from the client site and is used only by GetSite.
    objectSite_ = win::ComPtr<IUnknown>::share(site);
    return S_OK;
}
STDMETHODIMP Player::GetSite(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Without a site the output stays null and the call returns E_FAIL.
    return objectSite_ ? objectSite_->QueryInterface(iid, out) : E_FAIL;
}

}  // namespace kelvorn::standin
