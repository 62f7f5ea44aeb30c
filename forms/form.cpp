// The form window: creation in its four transparency modes, regions, alpha and the
// window operations that built-in classes and runtime modules call.
#include "forms/form.h"

#include "bridge/dispatcher.h"
#include "bridge/system_helpers.h"
#include "bridge/text_format.h"
#include "forms/bitmap_image.h"
#include "base/startup_trace.h"
#include "flashhost/control_site.h"
#include "flashhost/interception.h"
#include "flashhost/messages.h"
#include "flashhost/player_module.h"
#include "base/dib.h"
#include "forms/form_layout.h"
#include "forms/window_sizes.h"

#include <commctrl.h>

#include <cwchar>
#include <map>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvorn {

namespace {

constexpr int kStatusBarId = 100;

// Input windows of every form: filled and emptied on the user-interface thread only.
std::map<HWND, Form*>& inputWindows() {
    static std::map<HWND, Form*> map;
    return map;
}

std::int32_t number(const wchar_t* text) { return text ? bridge::textToInt(text) : 0; }
std::wstring text(const wchar_t* value) { return value ? value : L""; }

bool layeredWindowsAvailable() {
    return flash::canUseLayeredDrawing();
}

// The system owns a region once SetWindowRgn accepts it; one it refuses stays ours.
void setWindowRegion(HWND window, win::UniqueRegion region) {
    if (region && SetWindowRgn(window, region.get(), TRUE)) region.release();
}

}  // namespace

HRESULT CALLBACK loadExternalResource(const wchar_t* url, IStream** stream, flash::FlashPlayerModule* module,
                                      void* user) noexcept;

Form* formOfInputWindow(HWND window) {
    auto found = inputWindows().find(window);
    return found == inputWindows().end() ? nullptr : found->second;
}

Form::Form(FormApplication& application, std::int32_t index, HWND owner, HINSTANCE instance, HWND screensaverHost)
    : application_(application), index_(index), owner_(owner), instance_(instance), screensaverHost_(screensaverHost) {
    mainMenuActionMode = L"normal";
    // The handler keeps no state of a form (handlers are never removed, so it must not
    // point at one): registering it once serves every form of the process.
    static const LONG handler = flash::addResourceHandler(flash::processPlayerModule(), &loadExternalResource, nullptr);
    (void)handler;
}

Form::~Form() { destroy(); }

// --- creation ---------------------------------------------------------------------------

bool Form::create(HINSTANCE instance, const FormDefinition& stored, const std::wstring& tempFolder) {
    instance_ = instance;
    // Movie loading may rewrite the version byte; the application's copy stays as read.
    FormDefinition definition = stored;
    name = definition.name;
    minimiseBox_ = definition.minimiseBox;
    maximiseBox_ = definition.maximiseBox;
    systemMenu_ = definition.systemMenu;
    borderStyle_ = definition.borderStyle;
    minimised_ = definition.initialState == 1;
    maximised_ = definition.initialState == 2;
    escapeCloses_ = definition.escapeCloses;
    altF4Closes_ = definition.altF4Closes;
    visible_ = definition.visible;
    topmost_ = definition.alwaysOnTop;
    scale_ = definition.scale;
    keepAspect_ = definition.keepAspect;
    fixedMovieSize_ = definition.fixedMovieSize;
    fixedWidth_ = definition.fixedMovieWidth;
    fixedHeight_ = definition.fixedMovieHeight;
    surroundColour_ = static_cast<COLORREF>(definition.surroundColour);
    alphaLayering_ = definition.transparencyMode == 1;
    maskRegion_ = definition.transparencyMode == 2;
    transparent = definition.transparencyMode == 3 ? 1 : 0;
    const bool fades = definition.transparencyMode == 1 || definition.transparencyMode == 3;
    fadeIn_ = fades && definition.fadeIn == 1;
    fadeOut_ = fades && definition.fadeOut == 1;
    fadeInterval_ = static_cast<std::uint32_t>(definition.fadeInterval);
    targetAlpha_ = definition.alpha;
    buttonModes_[0] = definition.leftButtonMode;
    buttonModes_[1] = definition.middleButtonMode;
    buttonModes_[2] = definition.rightButtonMode;

    if (!startFadeThread()) return false;
    startup::mark("form: fade thread started");
    if (!(transparent ? createTransparent(definition) : createWindowed(definition))) return false;
    startup::mark("form: window and player made");

    // The input window: the control window itself for a transparent form, else the
    // player's own window inside it (a windowless player has none: the control window).
    inputWindow_ = transparent ? controlWindow_ : flash::getPlayerWindow(controlWindow_);
    if (!inputWindow_) inputWindow_ = controlWindow_;
    inputWindows()[inputWindow_] = this;
    previousInputProcedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(inputWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Form::inputProcedure)));

    paintBackground_ = true;
    flash::ContextMenuBlock menu{1};
    SendMessageW(controlWindow_, flash::FHM_SET_CONTEXT_MENU, 0, reinterpret_cast<LPARAM>(&menu));
    title_ = definition.caption;
    SetWindowTextW(window_, title_.c_str());
    if (!flashVars_.empty()) putText(flash::FHM_FLASH_VARS_PUT_W, flashVars_);
    if (!loadMovie(definition, tempFolder)) return false;
    startup::mark("form: movie loading");
    movieLoaded_ = true;
    return true;
}

bool Form::createWindowed(const FormDefinition& definition) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    forms::Placement place = forms::placeForm(definition, screenWidth, screenHeight);
    forms::WindowStyles styles = forms::formWindowStyles(definition);
    HWND parent = isMainForm() ? nullptr : owner_;
    int windowWidth = 0, windowHeight = 0;

    if (isMainForm() && application_.screensaverMode() && screensaverHost_) {
        RECT client{};
        GetClientRect(screensaverHost_, &client);
        place = {0, 0, client.right, client.bottom};
        parent = screensaverHost_;
        inPreviewWindow_ = client.right != screenWidth || client.bottom != screenHeight;
        styles = {WS_CHILD | WS_VISIBLE, 0};
        windowWidth = place.width;
        windowHeight = place.height;
    } else if (isMainForm() && application_.kioskMode()) {
        place = {0, 0, screenWidth, screenHeight};
        styles = {WS_POPUP | WS_VISIBLE, 0};
        windowWidth = screenWidth;
        windowHeight = screenHeight;
    } else {
        // The top-left corner stays where it was asked for; the frame grows outwards to
        // the right and bottom so that width x height is the client size.
        RECT rect{place.x, place.y, place.x + place.width, place.y + place.height};
        AdjustWindowRectEx(&rect, styles.style, FALSE, styles.exStyle);
        windowWidth = rect.right - rect.left;
        windowHeight = rect.bottom - rect.top;
    }

    window_ = CreateWindowExW(styles.exStyle, kFormWindowClass, L"", styles.style | WS_CLIPCHILDREN, place.x,
                              place.y, windowWidth, windowHeight, parent, nullptr, instance_, this);
    if (!window_) return false;
    if (maximised_) {
        ShowWindow(window_, SW_SHOWMAXIMIZED);
    } else if (minimised_) {
        ShowWindow(window_, SW_SHOWMINIMIZED);
    }
    if (alphaLayering_) {
        if (fadeIn_) {
            applyAlpha(0);
            currentAlpha_ = 0;
        } else {
            applyAlpha(targetAlpha_);
        }
    }
    if (maskRegion_) {
        std::optional<std::vector<std::uint8_t>> image = definition.maskBitmap();
        if (!image) return false;
        maskBitmap_.reset(bitmapFromBmpImage(image->data(), image->size()));
        if (!maskBitmap_) return false;
        setWindowRegion(window_, win::UniqueRegion(regionFromBitmap(maskBitmap_.get(), 0, 0)));
    }
    UpdateWindow(window_);
    if (topmost_) SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    RECT client{};
    GetClientRect(window_, &client);
    if (!createControl(0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom, window_)) {
        return false;
    }
    flash::putWModeW(controlWindow_, L"opaque");
    if (fixedMovieSize_) placeControl();
    return true;
}

bool Form::createTransparent(const FormDefinition& definition) {
    if (!layeredWindowsAvailable()) return false;
    forms::Placement place =
        forms::placeForm(definition, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND parent = isMainForm() ? nullptr : owner_;
    // The form window only carries identity, focus and menus; it stays invisible and the
    // player draws into its own layered popup.
    window_ = CreateWindowExW(WS_EX_LAYERED, kFormWindowClass, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, place.x,
                              place.y, place.width, place.height, parent, nullptr, instance_, this);
    if (!window_) return false;
    SetWindowLongPtrW(window_, GWL_EXSTYLE, GetWindowLongPtrW(window_, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window_, 0, 0, LWA_ALPHA);

    if (!createControl(WS_EX_LAYERED, WS_POPUP | flash::kControlStyleTransparent, place.x, place.y, place.width,
                       place.height, window_)) {
        return false;
    }
    // The main form's splash runs here, before the control window shows.
    if (isMainForm()) application_.runSplash();
    UpdateWindow(controlWindow_);
    ShowWindow(controlWindow_, visible_ ? (minimised_ ? SW_MINIMIZE : maximised_ ? SW_SHOWMAXIMIZED : SW_SHOW)
                                        : SW_HIDE);
    if (topmost_) {
        SetWindowPos(controlWindow_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    std::int32_t target = targetAlpha_;
    targetAlpha_ = target < 0 ? 0 : target > 255 ? 255 : target;
    if (fadeIn_) {
        applyAlpha(0);
        currentAlpha_ = 0;
    } else {
        applyAlpha(targetAlpha_);
    }
    SetFocus(window_);
    return true;
}

bool Form::createControl(DWORD exStyle, DWORD style, int x, int y, int width, int height, HWND parent) {
    controlWindow_ = flash::createControlWindow(flash::processPlayerModule(), exStyle, L"", style, x, y, width,
                                                height, parent, nullptr, instance_, nullptr);
    return controlWindow_ != nullptr;
}

void Form::placeControl() {
    RECT client{};
    GetClientRect(window_, &client);
    if (fixedMovieSize_) {
        MoveWindow(controlWindow_, client.right / 2 - fixedWidth_ / 2, client.bottom / 2 - fixedHeight_ / 2,
                   fixedWidth_, fixedHeight_, TRUE);
    } else if (!transparent) {
        MoveWindow(controlWindow_, 0, 0, client.right, client.bottom, TRUE);
    }
}

// --- destruction ---------------------------------------------------------------------------

void Form::destroy() {
    stopFadeThread();
    if (inputWindow_) {
        inputWindows().erase(inputWindow_);
        if (previousInputProcedure_ && IsWindow(inputWindow_)) {
            SetWindowLongPtrW(inputWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousInputProcedure_));
        }
        inputWindow_ = nullptr;
        previousInputProcedure_ = nullptr;
    }
    // The two windows are destroyed by hand, in this order, rather than by owners: the
    // player's window goes before its parent, and the form leaves its procedure and the
    // modules are unloaded before the form window's destruction messages run.
    if (controlWindow_) {
        DestroyWindow(controlWindow_);
        controlWindow_ = nullptr;
    }
    if (window_) {
        HWND window = window_;
        window_ = nullptr;
        // The procedure must not find a half-destroyed form behind its messages.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (isMainForm()) {
            application_.dispatcher().unloadAll();  // stops the command thread first
        }
        DestroyWindow(window);
    }
    maskBitmap_.reset();
}

void Form::dismiss() {
    if (!isMainForm()) {
        ShowWindow(window_, SW_HIDE);
        return;
    }
    if (fadeOut_) {
        closeRequested_ = true;
        return;
    }
    exitRequested_ = true;
    ShowWindow(window_, SW_HIDE);
    // The loop checks the flag after each message it dispatches; when the request was
    // handled in a nested loop (a modal box, the player's own), this one wakes it.
    PostMessageW(window_, WM_NULL, 0, 0);
}

void Form::close() {
    if (isMainForm()) {
        dismiss();
        return;
    }
    ShowWindow(window_, SW_HIDE);
    application_.dispatcher().removeForm(index_);
    destroy();
}

// --- alpha and regions ---------------------------------------------------------------------

bool Form::applyAlpha(std::int32_t alpha) {
    const BYTE value = static_cast<BYTE>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    if (transparent) {
        flash::AlphaBlock block{value};
        SendMessageW(controlWindow_, flash::FHM_SET_ALPHA, 0, reinterpret_cast<LPARAM>(&block));
        currentAlpha_ = value;
        return true;
    }
    const LONG_PTR exStyle = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    if (!(exStyle & WS_EX_LAYERED)) SetWindowLongPtrW(window_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    if (!SetLayeredWindowAttributes(window_, 0, value, LWA_ALPHA)) return false;
    currentAlpha_ = value;
    return true;
}

bool Form::setAlpha(const wchar_t* alpha) { return applyAlpha(number(alpha)); }

HRGN regionFromBitmap(HBITMAP bitmap, int offsetX, int offsetY) {
    if (!bitmap) return nullptr;
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return nullptr;
    win::UniqueMemoryDC memory(CreateCompatibleDC(nullptr));
    if (!memory) return nullptr;

    std::uint32_t* bits = nullptr;
    const win::UniqueBitmap copy = win::createDib32(memory.get(), info.bmWidth, info.bmHeight, &bits);  // bottom-up
    if (!copy || !bits) return nullptr;
    {
        const win::UniqueMemoryDC source(CreateCompatibleDC(memory.get()));
        if (!source) return nullptr;
        const win::SelectedObject copySelected(memory.get(), copy.get());
        const win::SelectedObject sourceSelected(source.get(), bitmap);
        BitBlt(memory.get(), 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
    }

    // Runs of non-black pixels become one-pixel-high rectangles, collected in batches so
    // that a detailed mask does not build one huge region-data block.
    constexpr DWORD growth = 100;
    constexpr DWORD batch = 2000;
    std::vector<std::uint8_t> buffer(sizeof(RGNDATAHEADER) + growth * sizeof(RECT));
    DWORD capacity = growth;
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    auto resetData = [&] {
        data->rdh.dwSize = sizeof(RGNDATAHEADER);
        data->rdh.iType = RDH_RECTANGLES;
        data->rdh.nCount = 0;
        data->rdh.nRgnSize = 0;
        SetRect(&data->rdh.rcBound, MAXLONG, MAXLONG, 0, 0);
    };
    resetData();
    XFORM transform{1.0f, 0.0f, 0.0f, 1.0f, static_cast<FLOAT>(offsetX), static_cast<FLOAT>(offsetY)};
    const XFORM* transformPtr = (offsetX || offsetY) ? &transform : nullptr;
    win::UniqueRegion result;
    auto flush = [&] {
        const DWORD size = sizeof(RGNDATAHEADER) + data->rdh.nCount * sizeof(RECT);
        win::UniqueRegion part(ExtCreateRegion(transformPtr, size, data));
        if (result) {
            CombineRgn(result.get(), result.get(), part.get(), RGN_OR);
        } else {
            result = std::move(part);
        }
        resetData();
    };

    const int width = info.bmWidth;
    const int height = info.bmHeight;
    const std::uint32_t* pixels = bits;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * width;
        for (int x = 0; x < width; ++x) {
            const int start = x;
            while (x < width && (row[x] & 0x00FFFFFF) != 0) ++x;
            if (x == start) continue;
            if (data->rdh.nCount >= capacity) {
                capacity += growth;
                buffer.resize(sizeof(RGNDATAHEADER) + capacity * sizeof(RECT));
                data = reinterpret_cast<RGNDATA*>(buffer.data());
            }
            RECT* rects = reinterpret_cast<RECT*>(data->Buffer);
            SetRect(&rects[data->rdh.nCount], start, y, x, y + 1);
            RECT& bound = data->rdh.rcBound;
            if (start < bound.left) bound.left = start;
            if (y < bound.top) bound.top = y;
            if (x > bound.right) bound.right = x;
            if (y + 1 > bound.bottom) bound.bottom = y + 1;
            ++data->rdh.nCount;
            if (data->rdh.nCount == batch) flush();
        }
    }
    flush();
    return result.release();  // the caller's, until SetWindowRgn takes it
}

void Form::setRegionFrom(const std::wstring& path, int x, int y) {
    std::vector<std::uint8_t> bytes;
    if (!SystemHelpers::instance().readWholeFile(path, bytes)) return;
    maskBitmap_.reset(bitmapFromBmpImage(bytes.data(), bytes.size()));
    if (!maskBitmap_) return;
    setWindowRegion(window_, win::UniqueRegion(regionFromBitmap(maskBitmap_.get(), x, y)));
    maskRegion_ = true;
}

void Form::setRegionFromFile(const wchar_t* path) { setRegionFrom(text(path), 0, 0); }
void Form::setRegionFromFileAt(const wchar_t* x, const wchar_t* y, const wchar_t* path) {
    setRegionFrom(text(path), number(x), number(y));
}
void Form::removeRegion() {
    SetWindowRgn(window_, nullptr, TRUE);
    maskRegion_ = false;
}

// --- window operations ---------------------------------------------------------------------

void Form::show() {
    ShowWindow(window_, SW_SHOW);
    ShowWindow(controlWindow_, SW_SHOW);
}

void Form::hide() {
    ShowWindow(window_, SW_HIDE);
    ShowWindow(controlWindow_, SW_HIDE);
}

void Form::setVisible(const wchar_t* visible) {
    if (text(visible) == L"false") {
        hide();
    } else {
        show();
    }
}

bool Form::getVisible() { return IsWindowVisible(window_) != FALSE; }
void Form::setFocus() { SetFocus(window_); }

std::wstring Form::getWindowState() {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if (style & WS_MAXIMIZE) return L"max";
    if (style & WS_MINIMIZE) return L"min";
    return L"nor";
}

void Form::moveTo(int x, int y, int width, int height) { MoveWindow(window_, x, y, width, height, TRUE); }

std::int32_t Form::getX() {
    RECT r{};
    GetWindowRect(window_, &r);
    return r.left;
}
std::int32_t Form::getY() {
    RECT r{};
    GetWindowRect(window_, &r);
    return r.top;
}
std::int32_t Form::getWidth() {
    RECT r{};
    GetWindowRect(window_, &r);
    return r.right - r.left;
}
std::int32_t Form::getHeight() {
    RECT r{};
    GetWindowRect(window_, &r);
    return r.bottom - r.top;
}
void Form::setX(const wchar_t* x) { moveTo(number(x), getY(), getWidth(), getHeight()); }
void Form::setY(const wchar_t* y) { moveTo(getX(), number(y), getWidth(), getHeight()); }
void Form::setWidth(const wchar_t* width) { moveTo(getX(), getY(), number(width), getHeight()); }
void Form::setHeight(const wchar_t* height) { moveTo(getX(), getY(), getWidth(), number(height)); }

void Form::setTitle(const wchar_t* title) { SetWindowTextW(window_, title ? title : L""); }
void Form::setTitleUnicode(const wchar_t* title) { SetWindowTextW(window_, title ? title : L""); }
std::wstring Form::getTitle() {
    wchar_t buffer[2049] = {};
    const int length = GetWindowTextW(window_, buffer, 2048);
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void Form::setCaptionHidden(const wchar_t* hidden) {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if (text(hidden) != L"false") {
        if ((style & WS_CAPTION) == WS_CAPTION) SetWindowLongPtrW(window_, GWL_STYLE, style & ~WS_CAPTION);
        InvalidateRect(window_, nullptr, TRUE);
        UpdateWindow(window_);
        return;
    }
    SetWindowLongPtrW(window_, GWL_STYLE, style | WS_CAPTION);
    // A move makes the system recalculate the frame.
    RECT r{};
    GetWindowRect(window_, &r);
    MoveWindow(window_, r.left - 1, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void Form::setStyle(const wchar_t* word) {
    const std::wstring style = text(word);
    LONG_PTR s = GetWindowLongPtrW(window_, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    auto framed = [&](bool tool, bool sizeable) {
        ex = tool ? ex | WS_EX_TOOLWINDOW : ex & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW);
        s = sizeable ? s | WS_THICKFRAME : s & ~static_cast<LONG_PTR>(WS_THICKFRAME);
        s |= WS_BORDER;
    };
    if (style == L"standard") {
        framed(false, false);
    } else if (style == L"sizeablestandard") {
        framed(false, true);
    } else if (style == L"tool") {
        framed(true, false);
    } else if (style == L"sizeabletool") {
        framed(true, true);
    } else if (style == L"dialog") {
        ex &= ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW);
        s = (s & ~static_cast<LONG_PTR>(WS_THICKFRAME)) | WS_DLGFRAME | WS_BORDER;
    } else if (style == L"noborder") {
        ex &= ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW);
        s &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_BORDER);
    }
    SetWindowLongPtrW(window_, GWL_STYLE, s);
    SetWindowLongPtrW(window_, GWL_EXSTYLE, ex);
    SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    topmost_ = false;
}

void Form::setButton(DWORD bit, bool shown) {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE, shown ? style | bit : style & ~static_cast<LONG_PTR>(bit));
    RedrawWindow(window_, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}
void Form::showMaxButton(bool shown) { setButton(WS_MAXIMIZEBOX, shown); }
void Form::showMinButton(bool shown) { setButton(WS_MINIMIZEBOX, shown); }
void Form::showSystemMenu(bool shown) { setButton(WS_SYSMENU, shown); }

void Form::setSizeLimits(const wchar_t* maxWidth, const wchar_t* maxHeight, const wchar_t* minWidth,
                         const wchar_t* minHeight) {
    maxWidth_ = number(maxWidth);
    maxHeight_ = number(maxHeight);
    minWidth_ = number(minWidth);
    minHeight_ = number(minHeight);
    sizeLimits_ = true;
}

void Form::createStatusBar() {
    if (!statusBarCreated_) {
        // The status bar's class comes with the common controls, which projectors without
        // one never load.
        if (const auto initialise = SystemHelpers::instance().systemFunction<decltype(&InitCommonControls)>(
                L"comctl32.dll", "InitCommonControls")) {
            initialise();
        }
        statusBar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 1, 1, 100, 1, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance_, nullptr);
        statusBarCreated_ = statusBar_ != nullptr;
    }
    if (statusBar_) ShowWindow(statusBar_, SW_SHOW);
}

void Form::setStatusText(const wchar_t* value) {
    if (statusBar_) SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(value ? value : L""));
}

void Form::shake(const wchar_t* count) {
    RECT r{};
    GetWindowRect(window_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int round = number(count); round > 0; --round) {
        MoveWindow(window_, r.left + 2, r.top + 2, w, h, TRUE);
        Sleep(10);
        MoveWindow(window_, r.left - 2, r.top - 2, w, h, TRUE);
        Sleep(10);
    }
    MoveWindow(window_, r.left, r.top, w, h, TRUE);
}

void Form::maximise() {
    ShowWindow(window_, SW_SHOWMAXIMIZED);
    const WindowSizes s = windowSizes(window_);
    raise(bridge::event::formMaximize(name, s.clientWidth, s.clientHeight, s.width, s.height));
}

void Form::minimise() {
    ShowWindow(window_, SW_SHOWMINIMIZED);
    const WindowSizes s = windowSizes(window_);
    raise(bridge::event::formMinimize(name, s.clientWidth, s.clientHeight, s.width, s.height));
    if (isMainForm()) raise(bridge::event::appMinimize());
}

void Form::restore() {
    ShowWindow(window_, SW_RESTORE);
    const WindowSizes s = windowSizes(window_);
    raise(bridge::event::formRestore(name, s.clientWidth, s.clientHeight, s.width, s.height));
    if (isMainForm()) raise(bridge::event::appRestore());
}

void Form::refuseDroppedFiles() { DragAcceptFiles(window_, FALSE); }
void Form::acceptDroppedFiles() { DragAcceptFiles(window_, TRUE); }

void Form::startDrag() {
    dragArmed_ = true;
    dragActive_ = true;
}
void Form::stopDrag() {
    dragArmed_ = false;
    dragActive_ = false;
}

namespace {
int buttonWord(const std::wstring& word) {
    if (word == L"send") return 0;
    if (word == L"drag") return 1;
    if (word == L"ignore") return 2;
    return -1;
}
}  // namespace

void Form::setLeftButtonWord(const wchar_t* word) {
    const int value = buttonWord(text(word));
    if (value >= 0) leftButtonWord_ = value;
}
int Form::checkMiddleButtonWord(const wchar_t* word) { return buttonWord(text(word)); }
int Form::checkRightButtonWord(const wchar_t* word) { return buttonWord(text(word)); }

std::wstring Form::showModal() {
    modalResult_.clear();
    show();
    // exitWithModalResult of the form's movie sets the result and hides the form.
    MSG message;
    while (window_ && IsWindowVisible(window_)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The application's own loop must see a WM_QUIT too.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return modalResult_;
}

void Form::removeTrayIcon() { application_.removeTrayIcon(); }
void Form::setTrayIconFromFile(const wchar_t* path) { application_.setTrayIconFile(text(path)); }
void Form::showTrayBalloon(const wchar_t* title, const wchar_t* balloonText, const wchar_t* kind, int timeout,
                           const wchar_t* clickFunction) {
    application_.showBalloon(text(title), text(balloonText), text(kind), static_cast<UINT>(timeout),
                             text(clickFunction));
}
void Form::setTrayTip(const wchar_t* tip) { application_.setTrayTip(text(tip)); }

std::wstring Form::trayMenuTypeText() { return application_.menuTypeText(0); }
void Form::setTrayMenuTypeText(const wchar_t* value) { application_.menuTypeText(0) = text(value); }
std::wstring Form::contextMenuTypeText() { return application_.menuTypeText(1); }
void Form::setContextMenuTypeText(const wchar_t* value) { application_.menuTypeText(1) = text(value); }

// --- player operations -----------------------------------------------------------------------

HRESULT Form::putText(UINT message, const std::wstring& value) {
    if (!controlWindow_) return E_FAIL;
    flash::S1InBlock block{value.c_str(), E_FAIL};
    SendMessageW(controlWindow_, message, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT Form::putNumber(UINT message, LONG value) {
    if (!controlWindow_) return E_FAIL;
    flash::N1Block block{value, E_FAIL};
    SendMessageW(controlWindow_, message, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT Form::setPlayerVariable(const std::wstring& variable, const std::wstring& value) {
    if (!controlWindow_) return E_FAIL;
    flash::TargetStringInBlock block{variable.c_str(), 0, value.c_str(), 0, E_FAIL};
    // SendMessage: a call from another thread (a timer, the fade thread) runs on the
    // user-interface thread that owns the player, while the caller waits.
    SendMessageW(controlWindow_, flash::FHM_SET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

HRESULT Form::callPlayerFunction(const std::wstring& request) {
    if (!controlWindow_) return E_FAIL;
    wchar_t answer[1024];
    LONG length = 1023;
    return flash::callFunctionW(controlWindow_, request.c_str(), answer, &length);
}

int Form::gotoFrame(const wchar_t* frame) { return putNumber(flash::FHM_GOTO_FRAME, number(frame)); }

int Form::gotoLabel(const wchar_t* label) {
    if (!controlWindow_) return E_FAIL;
    const std::wstring value = text(label);
    flash::TargetStringInBlock block{L"/", 0, value.c_str(), 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_TGOTO_LABEL_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr;
}

void Form::setBaseUrl(const wchar_t* url) { putText(flash::FHM_BASE_PUT_W, text(url)); }
bool Form::setBaseUrlChecked(const wchar_t* url) { return putText(flash::FHM_BASE_PUT_W, text(url)) >= 0; }
void Form::setBackgroundColour(const wchar_t* colour) { putText(flash::FHM_BGCOLOR_PUT_W, text(colour)); }
int Form::setVariable(const wchar_t* variable, const wchar_t* value) {
    return setPlayerVariable(text(variable), text(value));
}
bool Form::setVariableChecked(const wchar_t* variable, const wchar_t* value) {
    return setPlayerVariable(text(variable), text(value)) >= 0;
}
bool Form::setScaleMode(int mode) { return putNumber(flash::FHM_SCALE_MODE_PUT, mode) >= 0; }
bool Form::setAlignMode(int mode) { return putNumber(flash::FHM_ALIGN_MODE_PUT, mode) >= 0; }

std::wstring Form::getVariable(const wchar_t* variable) {
    if (!controlWindow_) return {};
    const std::wstring path = text(variable);
    flash::TargetStringOutBlock ask{path.c_str(), 0, nullptr, 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_GET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&ask));
    if (FAILED(ask.hr) || ask.length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(ask.length) + 1, L'\0');
    flash::TargetStringOutBlock read{path.c_str(), 0, buffer.data(), ask.length, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_GET_VARIABLE_W, 0, reinterpret_cast<LPARAM>(&read));
    if (FAILED(read.hr)) return {};
    buffer.back() = L'\0';
    return buffer.data();
}

bool Form::loadMovieIntoLayer(int layer, const wchar_t* url) {
    if (!controlWindow_) return false;
    const std::wstring value = text(url);
    flash::LoadMovieBlock block{layer, value.c_str(), 0, E_FAIL};
    SendMessageW(controlWindow_, flash::FHM_LOAD_MOVIE_W, 0, reinterpret_cast<LPARAM>(&block));
    return block.hr >= 0;
}

// --- calls into the movie ---------------------------------------------------------------------

bool Form::callFunction(std::wstring_view function, std::wstring_view argumentText, std::wstring_view separator) {
    const std::wstring joined = bridge::rejoinArguments(argumentText, separator);
    if (actionScript3 && function != bridge::dispatchEventFunction) {
        callPlayerFunction(bridge::callbackRequest(function, joined));
        return true;
    }
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(function, joined)) >= 0;
}

void Form::raise(const bridge::EventCall& event) {
    // Each call into the player is a message to its window: from another thread, each would
    // be a cross-thread round trip of its own. One round trip carries the event instead; the
    // movie hears the same calls in the same order.
    if (window_ && GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) {
        SendMessageW(window_, kRaiseEventMessage, 0, reinterpret_cast<LPARAM>(&event));
        return;
    }
    callFunction(event.legacyFunction, event.legacyArguments, event.legacySeparator);
    callFunction(bridge::dispatchEventFunction, event.eventText, L"{}");
}

bool Form::callMovieFunction(const wchar_t* function, const wchar_t* arguments, const wchar_t* separator) {
    const std::wstring name = text(function);
    if (actionScript3) {
        bridge::TextList pieces;
        bridge::split(text(arguments), text(separator), pieces);
        callPlayerFunction(bridge::directCallRequest(name, pieces));
        return true;
    }
    const std::wstring joined = bridge::rejoinArguments(text(arguments), text(separator));
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(name, joined)) >= 0;
}

bool Form::callMovieFunctionAgain(const wchar_t* function, const wchar_t* arguments, const wchar_t* separator) {
    return callMovieFunction(function, arguments, separator);
}

bool Form::callMovieFunctionByRequest(const wchar_t* request) {
    callPlayerFunction(text(request));
    return true;
}

bool Form::callMovieFunctionThroughVariable(const wchar_t* function, const wchar_t* arguments) {
    return setPlayerVariable(L"kel.__callFunction", bridge::variableCallText(text(function), text(arguments))) >= 0;
}

}  // namespace kelvorn
