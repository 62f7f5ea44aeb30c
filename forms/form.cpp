// The life of a form: its window and player made in one of the four transparency modes,
// and taken down again in the order the player and the modules need. The window
// operations are in form_window.cpp, the player's in form_player.cpp.
#include "forms/form.h"

#include "bridge/dispatcher.h"
#include "forms/bitmap_image.h"
#include "forms/bitmap_region.h"
#include "base/startup_trace.h"
#include "flashhost/control_site.h"
#include "flashhost/interception.h"
#include "flashhost/messages.h"
#include "flashhost/player_module.h"
#include "forms/form_layout.h"

#include <optional>
#include <vector>

namespace kelvorn {

namespace {

bool layeredWindowsAvailable() {
    return flash::canUseLayeredDrawing();
}

}  // namespace

Form::Form(FormApplication& application, std::int32_t index, HWND owner, HINSTANCE instance, HWND screensaverHost)
    : application_(application), index_(index), owner_(owner), instance_(instance), screensaverHost_(screensaverHost) {
    mainMenuActionMode = L"normal";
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
    if (!inputSubclass_.install(inputWindow_, this, reinterpret_cast<void*>(&Form::inputProcedure))) return false;

    paintBackground_ = true;
    flash::ContextMenuBlock menu{1};
    SendMessageW(controlWindow_, flash::FHM_SET_CONTEXT_MENU, 0, reinterpret_cast<LPARAM>(&menu));
    title_ = definition.caption;
    SetWindowTextW(window(), title_.c_str());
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

    if (!createWindow(styles.exStyle, kFormWindowClass, L"", styles.style | WS_CLIPCHILDREN, place.x, place.y,
                      windowWidth, windowHeight, parent, instance_)) {
        return false;
    }
    if (maximised_) {
        ShowWindow(window(), SW_SHOWMAXIMIZED);
    } else if (minimised_) {
        ShowWindow(window(), SW_SHOWMINIMIZED);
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
        setWindowRegion(window(), regionFromBitmap(maskBitmap_.get(), 0, 0));
    }
    UpdateWindow(window());
    if (topmost_) SetWindowPos(window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    RECT client{};
    GetClientRect(window(), &client);
    if (!createControl(0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom, window())) {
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
    if (!createWindow(WS_EX_LAYERED, kFormWindowClass, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, place.x, place.y,
                      place.width, place.height, parent, instance_)) {
        return false;
    }
    SetWindowLongPtrW(window(), GWL_EXSTYLE, GetWindowLongPtrW(window(), GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window(), 0, 0, LWA_ALPHA);

    if (!createControl(WS_EX_LAYERED, WS_POPUP | flash::kControlStyleTransparent, place.x, place.y, place.width,
                       place.height, window())) {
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
    SetFocus(window());
    return true;
}

bool Form::createControl(DWORD exStyle, DWORD style, int x, int y, int width, int height, HWND parent) {
    controlWindow_ = flash::createControlWindow(application_.playerModule(), exStyle, L"", style, x, y, width,
                                                height, parent, nullptr, instance_, nullptr);
    return controlWindow_ != nullptr;
}

void Form::placeControl() {
    RECT client{};
    GetClientRect(window(), &client);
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
    inputSubclass_.restore();
    inputWindow_ = nullptr;
    // The two windows go in this order: the player's window before its parent, and the
    // form window only once the form has left it (its destruction messages must not find
    // a form being taken down) and the modules are unloaded.
    if (controlWindow_) {
        DestroyWindow(controlWindow_);
        controlWindow_ = nullptr;
    }
    if (win::UniqueWindow window = detachWindow()) {
        if (isMainForm()) {
            application_.unloadRuntimeModules();
        }
    }  // the form window is destroyed here
    maskBitmap_.reset();
}

void Form::dismiss() {
    if (!isMainForm()) {
        ShowWindow(window(), SW_HIDE);
        return;
    }
    if (fadeOut_) {
        closeRequested_ = true;
        return;
    }
    exitRequested_ = true;
    ShowWindow(window(), SW_HIDE);
    // The loop checks the flag after each message it dispatches; when the request was
    // handled in a nested loop (a modal box, the player's own), this one wakes it.
    PostMessageW(window(), WM_NULL, 0, 0);
}

void Form::close() {
    if (isMainForm()) {
        dismiss();
        return;
    }
    ShowWindow(window(), SW_HIDE);
    application_.dispatcher().removeForm(index_);
    destroy();
}


}  // namespace kelvorn
