// The three ways a player is drawn: windowed (it draws its own window), windowless into a
// child control window (through a memory bitmap, with the frame's pixels told to the
// parent), and windowless into a per-pixel-alpha layered popup (rendered on white and on
// black, alpha recovered from the difference); also the frame as a bitmap and the DC lent
// to a windowless player.
#include "flashhost/control_site.h"
#include "base/dib.h"

namespace kelvorn::flash {

// Layered drawing needs a display deeper than 15 bits per pixel and an UpdateLayeredWindow export
// in user32, looked up by name at run time. A screen DC that cannot be made counts as no.
bool canUseLayeredDrawing() {
    const win::UniqueDC screen(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    if (!screen) return false;
    const int bits = GetDeviceCaps(screen.get(), BITSPIXEL);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return bits > 15 && user32 && GetProcAddress(user32, "UpdateLayeredWindow");
}

// Draws the player's content once onto the window's DC at position_, with those bounds used as
// both the drawing and the window rectangle. It succeeds without a view object and fails only when
// no DC is had.
STDMETHODIMP ControlSite::ShowObject() noexcept {
    const win::WindowDC dc(window_);
    if (!dc) return E_FAIL;
    if (viewObject_) {
        RECTL bounds{position_.left, position_.top, position_.right, position_.bottom};
        viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.get(), &bounds, &bounds, nullptr, 0);
    }
    return S_OK;
}

// With offscreen set, the lent DC is a memory DC holding a bitmap the size of the client area, so
// the player's drawing reaches the window only in show. Otherwise only the window's DC is lent and
// nothing else is created.
LentDC::LentDC(HWND window, bool offscreen) noexcept : window_(window) {
    if (!offscreen || !window_) return;
    RECT client;
    GetClientRect(window, &client);
    memory_.reset(CreateCompatibleDC(window_.get()));
    if (memory_) bitmap_.reset(CreateCompatibleBitmap(window_.get(), client.right, client.bottom));
    if (bitmap_) selection_.emplace(memory_.get(), bitmap_.get());
}

// Copies the memory bitmap onto the window's DC from the origin, over the given window's client
// area. It does nothing when no bitmap was made, which is the case for a DC lent without
// offscreen.
void LentDC::show(HWND window) const noexcept {
    if (!bitmap_) return;
    RECT client;
    GetClientRect(window, &client);
    BitBlt(window_.get(), 0, 0, client.right, client.bottom, memory_.get(), 0, 0, SRCCOPY);
}

// Only one DC is lent at a time: a second request before ReleaseDC fails with E_FAIL. OLEDC_NODRAW
// turns off both the offscreen bitmap and the background fill, whatever the other flags say.
STDMETHODIMP ControlSite::GetDC(LPCRECT, DWORD flags, HDC* out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (lentDC_) return E_FAIL;
    const bool draws = !(flags & OLEDC_NODRAW);
    lentDC_.emplace(window_, draws && (flags & OLEDC_OFFSCREEN));
    HDC handed = lentDC_->handed();
    // When the lent DC could not be made, the slot is emptied so that a later GetDC is not refused
    // as a second lending.
    if (!handed) {
        lentDC_.reset();
        return E_FAIL;
    }
    if (draws && (flags & OLEDC_PAINTBKGND)) {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(handed, &client, GetSysColorBrush(COLOR_WINDOW));
    }
    *out = handed;
    return S_OK;
}
// The HDC argument is not compared with what was lent. Whatever is lent is shown (for an offscreen
// DC, copied to the window) and then released, and a ReleaseDC with nothing lent still succeeds.
STDMETHODIMP ControlSite::ReleaseDC(HDC) noexcept {
    if (lentDC_) lentDC_->show(window_);
    lentDC_.reset();
    return S_OK;
}
// Layered means windowless, with UpdateLayeredWindow found, and a top-level window; a WS_CHILD
// window is drawn through paintOffscreen instead.
bool ControlSite::layered() const {
    return windowless_ && updateLayeredWindow_ && !(GetWindowLongW(window_, GWL_STYLE) & WS_CHILD);
}

// A window drawn with UpdateLayeredWindow is not sent WM_PAINT for its invalidations on
// every system: it asks itself to draw its update region.
void ControlSite::requestLayeredPaint() {
    // layeredPaintPending_ folds many invalidations into one posted message. Until paintLayeredNow
    // runs, further requests post nothing.
    if (!layered() || layeredPaintPending_) return;
    layeredPaintPending_ = true;
    PostMessageW(window_, win::kPaintLayeredMessage, 0, 0);
}

// The flag is cleared before painting, so an invalidation made during the paint posts a new
// request. ValidateRect afterwards empties the update region that paintLayered read, so no
// WM_PAINT follows for it.
void ControlSite::paintLayeredNow() {
    layeredPaintPending_ = false;
    if (layered() && viewObject_) {
        paintLayered();
        ValidateRect(window_, nullptr);
    }
}

// Besides invalidating the window and asking for a layered paint, the parent is told the rectangle
// as left, top, right and bottom. A null rect is told as the whole client area.
STDMETHODIMP ControlSite::InvalidateRect(LPCRECT rect, BOOL erase) noexcept {
    ::InvalidateRect(window_, rect, erase);
    requestLayeredPaint();
    RECT r;
    if (rect) r = *rect; else GetClientRect(window_, &r);
    notify(FHN_UPDATE_RECT, static_cast<UINT_PTR>(r.left), static_cast<UINT_PTR>(r.top),
           static_cast<UINT_PTR>(r.right), static_cast<UINT_PTR>(r.bottom));
    return S_OK;
}
// Works as InvalidateRect, with the region's bounding box as the rectangle told; a null region
// stands for the whole client area.
STDMETHODIMP ControlSite::InvalidateRgn(HRGN region, BOOL erase) noexcept {
    ::InvalidateRgn(window_, region, erase);
    requestLayeredPaint();
    RECT r{};
    if (region) GetRgnBox(region, &r); else GetClientRect(window_, &r);
    notify(FHN_UPDATE_RECT, static_cast<UINT_PTR>(r.left), static_cast<UINT_PTR>(r.top),
           static_cast<UINT_PTR>(r.right), static_cast<UINT_PTR>(r.bottom));
    return S_OK;
}
// Scrolling and rectangle adjustment are accepted without doing anything.
STDMETHODIMP ControlSite::ScrollRect(INT, INT, LPCRECT, LPCRECT) noexcept { return S_OK; }
STDMETHODIMP ControlSite::AdjustRect(LPRECT) noexcept { return S_OK; }

// ---- Drawing ---------------------------------------------------------------------------

LONG ControlSite::backgroundColour() {
    // The player's colour comes through the control's own FHM_BACKGROUND_COLOR_GET message; when
    // that fails, white is used.
    LONG colour = 0;
    if (FAILED(getBackgroundColor(window_, &colour))) colour = 0xFFFFFF;
    return colour;
}

// Reuses the bitmaps when the size matches and slot count-1 exists; otherwise all three are
// dropped and count new 32-bit DIBs are made. Slot 0 is the result in both uses: an offscreen
// child asks for 1, a layered popup for 3 (result, on white, on black). A zero or negative size,
// or a failed creation, leaves the stored size at zero, so the next call tries again.
bool ControlSite::ensureDibs(int width, int height, int count) {
    if (width == dibWidth_ && height == dibHeight_ && dibs_[count - 1]) return true;
    for (int i = 0; i < 3; ++i) {
        dibs_[i].reset();
        bits_[i] = nullptr;
    }
    dibWidth_ = dibHeight_ = 0;
    if (width <= 0 || height <= 0) return false;
    for (int i = 0; i < count; ++i) {
        dibs_[i] = win::createDib32(nullptr, width, height, &bits_[i]);
        if (!dibs_[i]) return false;
    }
    dibWidth_ = width;
    dibHeight_ = height;
    return true;
}

// The target is selected into dc only for this call and filled over bounds. The player then draws
// over the same bounds, so the fill shows through wherever the movie leaves pixels uncovered.
void ControlSite::renderOnto(HDC dc, HBITMAP target, COLORREF fill, const RECT& bounds) {
    const win::SelectedObject selected(dc, target);
    const win::UniqueBrush brush(CreateSolidBrush(fill));
    FillRect(dc, &bounds, brush.get());
    RECTL r{bounds.left, bounds.top, bounds.right, bounds.bottom};
    viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &r, &r, nullptr, 0);
}

namespace {
// Alpha from the on-white and on-black renderings: a pixel the movie covers with opacity a
// shows the same colour on both; a left-out pixel shows white and black. The on-black
// colour is already premultiplied by a.
inline uint32_t recoverAlpha(uint32_t white, uint32_t black) {
    // Worked on the low byte. An opaque pixel shows the same value on both, so 0 - 1 masks to 255.
    // A left-out pixel gives 0 - 255 - 1 = -256, which masks to 0. A pixel reading 0x7F on black
    // and 0xFF on white gives -0x81, which masks to 0x7F.
    const uint32_t alpha = (static_cast<uint32_t>(black & 0xFF) - static_cast<uint32_t>(white & 0xFF) - 1) & 0xFF;
    return (black & 0x00FFFFFF) | (alpha << 24);
}
// A LONG colour is read as 0xRRGGBB and reordered into a COLORREF: 0x336699 gives RGB(0x33, 0x66,
// 0x99).
COLORREF fromRgb(LONG rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

// Returns false only for a windowed player that has a view, leaving the paint to the caller.
// Without a view, the window is filled with noViewFill_.
bool ControlSite::paint() {
    RECT client;
    GetClientRect(window_, &client);
    if (!viewObject_) {
        paintWithoutView(client);
        return true;
    }
    if (!windowless_) return false;
    const bool child = (GetWindowLongW(window_, GWL_STYLE) & WS_CHILD) != 0;
    if (!child && updateLayeredWindow_) {
        paintLayered();  // reads the update region, so before BeginPaint validates it
        // The PaintDC is made only so that BeginPaint and EndPaint validate the update region;
        // nothing is drawn through it.
        const win::PaintDC validated(window_);
        return true;
    }
    const win::PaintDC dc(window_);
    paintOffscreen(dc.get(), client, child);
    return true;
}

void ControlSite::paintWithoutView(const RECT& client) {
    const win::PaintDC dc(window_);
    const win::UniqueBrush brush(CreateSolidBrush(noViewFill_));
    FillRect(dc.get(), &client, brush.get());
}

// A windowless player drawn into a memory bitmap and copied to the window in one piece:
// a child draws into the result DIB, whose pixels the parent hears of; a popup into a
// bitmap like the screen's.
void ControlSite::paintOffscreen(HDC target, const RECT& client, bool child) {
    // The player is drawn at position_, while the fill and the final copy cover the client area
    // from the origin.
    const int width = client.right, height = client.bottom;
    const win::UniqueMemoryDC memory(CreateCompatibleDC(target));
    win::UniqueBitmap ownBitmap;
    HBITMAP bitmap = nullptr;
    void* pixels = nullptr;
    if (!child) {
        ownBitmap.reset(CreateCompatibleBitmap(target, width, height));
        bitmap = ownBitmap.get();
    } else if (ensureDibs(width, height, 1)) {
        bitmap = dibs_[0].get();
        pixels = bits_[0];
    }
    if (!memory || !bitmap) return;
    const win::SelectedObject selected(memory.get(), bitmap);
    const win::UniqueBrush background(CreateSolidBrush(fromRgb(backgroundColour())));
    FillRect(memory.get(), &client, background.get());
    // FHN_PAINT_STAGE carries the memory DC, with stage 0 before the player draws and 1 after, so
    // the parent can draw beneath or above the frame before it is copied to the window.
    notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory.get()), 0);
    RECTL r{position_.left, position_.top, position_.right, position_.bottom};
    viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory.get(), &r, &r, nullptr, 0);
    if (pixels) {
        // GdiFlush finishes batched GDI drawing, so the DIB's pixels are complete before the
        // parent reads them through FHN_FRAME_BITS.
        GdiFlush();
        notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(pixels));
    }
    notify(FHN_PAINT_STAGE, reinterpret_cast<UINT_PTR>(memory.get()), 1);
    BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

void ControlSite::paintLayered() {
    RECT client;
    GetClientRect(window_, &client);
    RECT update;
    // A missing or empty update rectangle means the whole client area, and the result is then
    // clipped to the client area.
    if (!GetUpdateRect(window_, &update, FALSE) || IsRectEmpty(&update)) update = client;
    IntersectRect(&update, &update, &client);
    const int width = client.right, height = client.bottom;
    if (!ensureDibs(width, height, 3)) return;
    const win::UniqueDC screen(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    const win::UniqueMemoryDC memory(CreateCompatibleDC(screen.get()));
    // The clip limits both renderings to the update rectangle. Pixels of the result outside it
    // keep what an earlier paint left in the reused DIB.
    IntersectClipRect(memory.get(), update.left, update.top, update.right, update.bottom);
    renderOnto(memory.get(), dibs_[1].get(), RGB(255, 255, 255), client);
    renderOnto(memory.get(), dibs_[2].get(), RGB(0, 0, 0), client);
    GdiFlush();
    for (int y = update.top; y < update.bottom; ++y) {
        // With width 200 and height 100, y 0 reads row 99, at offset 19800.
        const int row = (height - 1 - y) * width;  // bottom-up
        for (int x = update.left; x < update.right; ++x)
            bits_[0][row + x] = recoverAlpha(bits_[1][row + x], bits_[2][row + x]);
    }
    notify(FHN_FRAME_BITS, reinterpret_cast<UINT_PTR>(bits_[0]));
    const win::SelectedObject result(memory.get(), dibs_[0].get());
    // The clip is removed so that the whole result bitmap, not just the updated part, is handed to
    // UpdateLayeredWindow.
    SelectClipRgn(memory.get(), nullptr);
    RECT windowRect;
    GetWindowRect(window_, &windowRect);
    POINT topLeft{windowRect.left, windowRect.top}, source{0, 0};
    SIZE size{width, height};
    // alpha_ scales the whole window on top of the per-pixel alpha. The window is placed at its
    // own screen position and sized to its client area.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha_, AC_SRC_ALPHA};
    updateLayeredWindow_(window_, screen.get(), &topLeft, &size, memory.get(), &source, 0, &blend, ULW_ALPHA);
}

// FHM_GET_FRAME_BITMAP: the frame as a new bitmap the caller owns; with per-pixel alpha for
// a transparent player, else what the player's window shows.
HBITMAP ControlSite::frameBitmap() {
    // Without a view, or with an empty client area, there is no bitmap. A failure later also gives
    // null, since the unique owners free whatever was made.
    if (!viewObject_) return nullptr;
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return nullptr;
    const win::WindowDC screen(nullptr);
    const win::UniqueMemoryDC memory(CreateCompatibleDC(screen.get()));
    win::UniqueBitmap result;
    // A transparent player is rendered on white and on black into fresh DIBs, not the shared
    // dibs_, so alpha is recovered over the whole area without touching the painting state.
    if (transparent_) {
        uint32_t *white = nullptr, *black = nullptr, *out = nullptr;
        const win::UniqueBitmap onWhite = win::createDib32(nullptr, width, height, &white);
        const win::UniqueBitmap onBlack = win::createDib32(nullptr, width, height, &black);
        result = win::createDib32(nullptr, width, height, &out);
        if (!onWhite || !onBlack || !result) return nullptr;
        renderOnto(memory.get(), onWhite.get(), RGB(255, 255, 255), client);
        renderOnto(memory.get(), onBlack.get(), RGB(0, 0, 0), client);
        GdiFlush();
        for (int i = 0; i < width * height; ++i) out[i] = recoverAlpha(white[i], black[i]);
    } else if (HWND child = ::GetWindow(window_, GW_CHILD)) {
        RECT area;
        GetClientRect(child, &area);
        result.reset(CreateCompatibleBitmap(screen.get(), area.right, area.bottom));
        if (result) {
            const win::SelectedObject selected(memory.get(), result.get());
            SendMessageW(child, WM_PAINT, reinterpret_cast<WPARAM>(memory.get()), 0);
        }
    }
    return result.release();
}

}  // namespace kelvorn::flash
