// Drawing: the view object a container draws through, and the redraws the player asks for.
#include "standin/player/player.h"

#include "base/com_barrier.h"

namespace kelvorn::standin {

// ---- Drawing ---------------------------------------------------------------------------

void Player::paint(HDC dc, const RECT& bounds, bool transparent) {
    // The flag is cleared before drawing, so a change made during or after this paint can raise a
    // fresh redraw request.
    redrawPending_ = false;
    // The movie is drawn only when the stage, the renderer and GDI+ are all available; in every
    // other case the plain picture is painted.
    if (stage_ && renderer_ && ensureGdiplus()) paintMovie(dc, bounds, transparent);
    else paintPlain(dc, bounds, transparent);
    // The overlay goes on last, over either picture, and only while a movie is loaded.
    if (overlay_ && hasMovie_) paintOverlay(dc, bounds);
}

// One request until the next paint: a movie that hears thousands of calls a second would
// otherwise spend its time asking for the same redraw, and benchmarks of the host would
// measure the stand-in's drawing.
void Player::invalidate() {
    // No request is made while the player is not in-place active, or while an earlier request
    // still waits for its paint.
    if (!inPlaceActive_ || redrawPending_) return;
    if (windowed_ && window_) {
        // The flag is set only when the request succeeds, so a failed request lets the next call
        // try again.
        redrawPending_ = InvalidateRect(window_.get(), nullptr, FALSE) != FALSE;
    } else if (windowlessSite_) {
        // With neither a window nor a windowless site, nothing is requested and the flag stays
        // false.
        redrawPending_ = SUCCEEDED(windowlessSite_->InvalidateRect(nullptr, FALSE));
    }
}

STDMETHODIMP Player::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                          BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc) return E_INVALIDARG;
    // Null bounds fall back to pos_, the rectangle the player was placed at.
    RECT r = bounds ? RECT{bounds->left, bounds->top, bounds->right, bounds->bottom} : pos_;
    return comBarrier([&] { paint(dc, r, transparentMode()); });
}
STDMETHODIMP Player::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) noexcept {
    // The player has no palette: out is set to null and the result is S_FALSE.
    if (out) *out = nullptr;
    return S_FALSE;
}
STDMETHODIMP Player::Freeze(DWORD, LONG, void*, DWORD*) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::Unfreeze(DWORD) noexcept { return E_NOTIMPL; }
STDMETHODIMP Player::SetAdvise(DWORD, DWORD, IAdviseSink* sink) noexcept {
    // Only one sink is kept, and a later call replaces it whatever aspects and flags are passed.
    viewSink_ = win::ComPtr<IAdviseSink>::share(sink);
    return S_OK;
}
STDMETHODIMP Player::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) noexcept {
    if (aspects) *aspects = DVASPECT_CONTENT;
    if (flags) *flags = 0;
    if (sink) {
        *sink = win::ComPtr<IAdviseSink>(viewSink_).detach();
    }
    return S_OK;
}
STDMETHODIMP Player::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) noexcept {
    // Forwards to the two-argument overload, ignoring lindex and the target device.
    return GetExtent(aspect, size);
}
STDMETHODIMP Player::GetRect(DWORD aspect, LPRECTL rect) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!rect) return E_POINTER;
    *rect = RECTL{pos_.left, pos_.top, pos_.right, pos_.bottom};
    return S_OK;
}
STDMETHODIMP Player::GetViewStatus(DWORD* status) noexcept {
    if (!status) return E_POINTER;
    // A transparent player paints no background: what lies behind it shows through.
    *status = transparentMode() ? 0 : VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}
// PtInRect leaves out the right and bottom edges, so a point on them is reported outside.
STDMETHODIMP Player::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT pt, LONG, DWORD* result) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds || !result) return E_POINTER;
    *result = PtInRect(bounds, pt) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP Player::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* result) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds || !rect || !result) return E_POINTER;
    // Any overlap counts as a hit; rectangles that only touch give an empty intersection and are
    // reported outside.
    RECT common;
    *result = IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP Player::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) noexcept {
    return E_NOTIMPL;
}

}  // namespace kelvorn::standin
