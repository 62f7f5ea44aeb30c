// The operations on a form's window that built-in classes and runtime modules call:
// showing, placing, styling, alpha and regions, the status bar, dragging, showing modally.
#include "forms/form.h"

#include "bridge/system_helpers.h"
#include "flashhost/messages.h"
#include "forms/argument_text.h"
#include "forms/bitmap_image.h"
#include "forms/bitmap_region.h"
#include "forms/window_sizes.h"

#include <commctrl.h>

#include <vector>

namespace kelvorn {

namespace {

using forms::number;
using forms::text;

// The child id of the status bar, passed through the menu-handle argument of CreateWindowExW.
constexpr int kStatusBarId = 100;

}  // namespace

// --- alpha and regions ---------------------------------------------------------------------

bool Form::applyAlpha(std::int32_t alpha) {
    // Clamps into the byte range first, so -20 becomes 0, 300 becomes 255 and 128 stays 128.
    // currentAlpha_ only ever holds a clamped value.
    const BYTE value = static_cast<BYTE>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    // A transparent form hands the alpha to the control window through FHM_SET_ALPHA and always
    // reports success. The block can live on the stack because SendMessageW returns only after the
    // message is handled.
    if (transparent) {
        flash::AlphaBlock block{value};
        SendMessageW(controlWindow_, flash::FHM_SET_ALPHA, 0, reinterpret_cast<LPARAM>(&block));
        currentAlpha_ = value;
        return true;
    }
    // Layered attributes only apply to a window with WS_EX_LAYERED, so the style is added when it
    // is missing. If SetLayeredWindowAttributes fails, currentAlpha_ keeps its old value.
    const LONG_PTR exStyle = GetWindowLongPtrW(window(), GWL_EXSTYLE);
    if (!(exStyle & WS_EX_LAYERED)) SetWindowLongPtrW(window(), GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    if (!SetLayeredWindowAttributes(window(), 0, value, LWA_ALPHA)) return false;
    currentAlpha_ = value;
    return true;
}

bool Form::setAlpha(const wchar_t* alpha) { return applyAlpha(number(alpha)); }

// If the file cannot be read, nothing changes. If it does not decode as a BMP, maskBitmap_ becomes
// empty while the current region and maskRegion_ stay as they were. Otherwise the region built
// from the bitmap is offset by x and y.
void Form::setRegionFrom(const std::wstring& path, int x, int y) {
    std::vector<std::uint8_t> bytes;
    if (!application_.systemHelpers().readWholeFile(path, bytes)) return;
    maskBitmap_.reset(bitmapFromBmpImage(bytes.data(), bytes.size()));
    if (!maskBitmap_) return;
    setWindowRegion(window(), regionFromBitmap(maskBitmap_.get(), x, y));
    maskRegion_ = true;
}

void Form::setRegionFromFile(const wchar_t* path) { setRegionFrom(text(path), 0, 0); }
// The arguments arrive as text in the order x, y, path and are converted before the call.
void Form::setRegionFromFileAt(const wchar_t* x, const wchar_t* y, const wchar_t* path) {
    setRegionFrom(text(path), number(x), number(y));
}
// A null region removes the window's region and redraws it. maskBitmap_ is kept.
void Form::removeRegion() {
    SetWindowRgn(window(), nullptr, TRUE);
    maskRegion_ = false;
}

// --- window operations ---------------------------------------------------------------------

void Form::show() {
    // The control window is shown and hidden together with the form's window so the two stay in
    // step.
    ShowWindow(window(), SW_SHOW);
    ShowWindow(controlWindow_, SW_SHOW);
}

void Form::hide() {
    ShowWindow(window(), SW_HIDE);
    ShowWindow(controlWindow_, SW_HIDE);
}

void Form::setVisible(const wchar_t* visible) {
    // Only the exact text "false" hides the form. Any other text, an empty one included, shows it.
    if (text(visible) == L"false") {
        hide();
    } else {
        show();
    }
}

bool Form::getVisible() { return IsWindowVisible(window()) != FALSE; }
void Form::setFocus() { SetFocus(window()); }

// Maximised is tested before minimised. Anything else reports "nor".
std::wstring Form::getWindowState() {
    const LONG_PTR style = GetWindowLongPtrW(window(), GWL_STYLE);
    if (style & WS_MAXIMIZE) return L"max";
    if (style & WS_MINIMIZE) return L"min";
    return L"nor";
}

// All four setters below route through here with outer window coordinates in screen space, frame
// included.
void Form::moveTo(int x, int y, int width, int height) { MoveWindow(window(), x, y, width, height, TRUE); }

// The getters read the outer rect, frame included. If GetWindowRect fails, the zeroed RECT makes
// them return 0.
std::int32_t Form::getX() {
    RECT r{};
    GetWindowRect(window(), &r);
    return r.left;
}
std::int32_t Form::getY() {
    RECT r{};
    GetWindowRect(window(), &r);
    return r.top;
}
std::int32_t Form::getWidth() {
    RECT r{};
    GetWindowRect(window(), &r);
    return r.right - r.left;
}
std::int32_t Form::getHeight() {
    RECT r{};
    GetWindowRect(window(), &r);
    return r.bottom - r.top;
}
// Each setter reads the other three values fresh and replaces one. For example, setWidth("640") on
// a window at 10,20 sized 300x200 gives 10,20,640,200.
void Form::setX(const wchar_t* x) { moveTo(number(x), getY(), getWidth(), getHeight()); }
void Form::setY(const wchar_t* y) { moveTo(getX(), number(y), getWidth(), getHeight()); }
void Form::setWidth(const wchar_t* width) { moveTo(getX(), getY(), number(width), getHeight()); }
void Form::setHeight(const wchar_t* height) { moveTo(getX(), getY(), getWidth(), number(height)); }

void Form::setTitle(const wchar_t* title) { SetWindowTextW(window(), title ? title : L""); }
void Form::setTitleUnicode(const wchar_t* title) { SetWindowTextW(window(), title ? title : L""); }
std::wstring Form::getTitle() {
    // At most 2048 characters are read, and the extra element leaves room for the terminator. A
    // zero or failed length gives an empty string.
    wchar_t buffer[2049] = {};
    const int length = GetWindowTextW(window(), buffer, 2048);
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Any text other than "false" hides the caption. WS_CAPTION is two bits, so they are cleared only
// when both are set.
void Form::setCaptionHidden(const wchar_t* hidden) {
    const LONG_PTR style = GetWindowLongPtrW(window(), GWL_STYLE);
    if (text(hidden) != L"false") {
        if ((style & WS_CAPTION) == WS_CAPTION) SetWindowLongPtrW(window(), GWL_STYLE, style & ~WS_CAPTION);
        InvalidateRect(window(), nullptr, TRUE);
        UpdateWindow(window());
        return;
    }
    SetWindowLongPtrW(window(), GWL_STYLE, style | WS_CAPTION);
    // A move makes the system recalculate the frame.
    RECT r{};
    GetWindowRect(window(), &r);
    MoveWindow(window(), r.left - 1, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    // The second move returns the window to its saved rect, so its net position and size do not
    // change.
    MoveWindow(window(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Unknown words leave the style bits as read, but the bits are still written back and topmost
// placement is still dropped.
void Form::setStyle(const wchar_t* word) {
    const std::wstring style = text(word);
    LONG_PTR s = GetWindowLongPtrW(window(), GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(window(), GWL_EXSTYLE);
    // Sets or clears the tool-window and thick-frame bits per argument and always adds a border.
    // For example, "sizeabletool" yields WS_EX_TOOLWINDOW with WS_THICKFRAME and WS_BORDER.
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
    SetWindowLongPtrW(window(), GWL_STYLE, s);
    SetWindowLongPtrW(window(), GWL_EXSTYLE, ex);
    // SWP_FRAMECHANGED makes the new bits take effect on the frame. HWND_NOTOPMOST removes any
    // topmost placement, which is why topmost_ is reset to false.
    SetWindowPos(window(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    topmost_ = false;
}

// Sets or clears one style bit, then redraws the frame and children so the title bar shows the
// change.
void Form::setButton(DWORD bit, bool shown) {
    const LONG_PTR style = GetWindowLongPtrW(window(), GWL_STYLE);
    SetWindowLongPtrW(window(), GWL_STYLE, shown ? style | bit : style & ~static_cast<LONG_PTR>(bit));
    RedrawWindow(window(), nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}
void Form::showMaxButton(bool shown) { setButton(WS_MAXIMIZEBOX, shown); }
void Form::showMinButton(bool shown) { setButton(WS_MINIMIZEBOX, shown); }
void Form::showSystemMenu(bool shown) { setButton(WS_SYSMENU, shown); }

// Only records the limits and marks them set. Nothing here resizes the window.
void Form::setSizeLimits(const wchar_t* maxWidth, const wchar_t* maxHeight, const wchar_t* minWidth,
                         const wchar_t* minHeight) {
    maxWidth_ = number(maxWidth);
    maxHeight_ = number(maxHeight);
    minWidth_ = number(minWidth);
    minHeight_ = number(minHeight);
    sizeLimits_ = true;
}

void Form::createStatusBar() {
    // The bar is created at most once. Later calls only show it again.
    if (!statusBarCreated_) {
        // The status bar's class comes with the common controls, which projectors without
        // one never load.
        if (const auto initialise = application_.systemHelpers().systemFunction<decltype(&InitCommonControls)>(
                L"comctl32.dll", "InitCommonControls")) {
            initialise();
        }
        statusBar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 1, 1, 100, 1,
                                     window(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance_,
                                     nullptr);
        // If creation failed, the flag stays false and the next call tries again.
        statusBarCreated_ = statusBar_ != nullptr;
    }
    if (statusBar_) ShowWindow(statusBar_, SW_SHOW);
}

void Form::setStatusText(const wchar_t* value) {
    // Writes part 0 of the bar. Without a bar this does nothing, and null text becomes empty.
    if (statusBar_) SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(value ? value : L""));
}

// Each round moves the window 2 pixels down-right and then up-left, with 10 ms pauses, blocking
// the thread. A count of 3 gives six moves, about 60 ms, and then a return to the saved rect. Zero
// or a negative count does only the final move.
void Form::shake(const wchar_t* count) {
    RECT r{};
    GetWindowRect(window(), &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int round = number(count); round > 0; --round) {
        MoveWindow(window(), r.left + 2, r.top + 2, w, h, TRUE);
        Sleep(10);
        MoveWindow(window(), r.left - 2, r.top - 2, w, h, TRUE);
        Sleep(10);
    }
    MoveWindow(window(), r.left, r.top, w, h, TRUE);
}

// The event builder receives the form's name, client size and outer size as measured right after
// the preceding ShowWindow call.
void Form::raiseSized(SizedEvent make) {
    const WindowSizes s = windowSizes(window());
    raise(make(name, s.clientWidth, s.clientHeight, s.width, s.height));
}

void Form::maximise() {
    ShowWindow(window(), SW_SHOWMAXIMIZED);
    raiseSized(bridge::event::formMaximize);
}

void Form::minimise() {
    ShowWindow(window(), SW_SHOWMINIMIZED);
    raiseSized(bridge::event::formMinimize);
    // Only the main form also raises the application-wide minimise event. restore follows the same
    // rule.
    if (isMainForm()) raise(bridge::event::appMinimize());
}

void Form::restore() {
    ShowWindow(window(), SW_RESTORE);
    raiseSized(bridge::event::formRestore);
    if (isMainForm()) raise(bridge::event::appRestore());
}

void Form::refuseDroppedFiles() { DragAcceptFiles(window(), FALSE); }
void Form::acceptDroppedFiles() { DragAcceptFiles(window(), TRUE); }

void Form::startDrag() {
    // startDrag arms and activates dragging together, and stopDrag clears both flags.
    dragArmed_ = true;
    dragActive_ = true;
}
void Form::stopDrag() {
    dragArmed_ = false;
    dragActive_ = false;
}

namespace {
// Maps "send" to 0, "drag" to 1 and "ignore" to 2. Any other word gives -1.
int buttonWord(const std::wstring& word) {
    if (word == L"send") return 0;
    if (word == L"drag") return 1;
    if (word == L"ignore") return 2;
    return -1;
}
}  // namespace

void Form::setLeftButtonWord(const wchar_t* word) {
    const int value = buttonWord(text(word));
    // An unknown word leaves the left-button setting as it was.
    if (value >= 0) leftButtonWord_ = value;
}
// The middle and right variants only report the mapped value and store nothing.
int Form::checkMiddleButtonWord(const wchar_t* word) { return buttonWord(text(word)); }
int Form::checkRightButtonWord(const wchar_t* word) { return buttonWord(text(word)); }

std::wstring Form::showModal() {
    // Cleared first, so the result is empty if the loop ends without anything setting it.
    modalResult_.clear();
    show();
    // exitWithModalResult of the form's movie sets the result and hides the form.
    MSG message;
    // The nested loop runs until the window is gone or hidden, dispatching messages for all of the
    // thread's windows.
    while (window() && IsWindowVisible(window())) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 on an error. On an error the loop simply stops.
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

// The tray and menu-type text operations forward to the application object rather than acting on
// this form's window.
void Form::removeTrayIcon() { application_.removeTrayIcon(); }
void Form::setTrayIconFromFile(const wchar_t* path) { application_.setTrayIconFile(text(path)); }
void Form::showTrayBalloon(const wchar_t* title, const wchar_t* balloonText, const wchar_t* kind, int timeout,
                           const wchar_t* clickFunction) {
    application_.showBalloon(text(title), text(balloonText), text(kind), static_cast<UINT>(timeout),
                             text(clickFunction));
}
void Form::setTrayTip(const wchar_t* tip) { application_.setTrayTip(text(tip)); }

// Index 0 holds the tray menu's type text and index 1 the context menu's.
std::wstring Form::trayMenuTypeText() { return application_.menuTypeText(0); }
void Form::setTrayMenuTypeText(const wchar_t* value) { application_.menuTypeText(0) = text(value); }
std::wstring Form::contextMenuTypeText() { return application_.menuTypeText(1); }
void Form::setContextMenuTypeText(const wchar_t* value) { application_.menuTypeText(1) = text(value); }

}  // namespace kelvorn
