// One form: a top-level window hosting one player control window, made and taken down in
// form.cpp, with its window operations (form_window.cpp), its player operations and calls
// into the movie (form_player.cpp), its window procedures (form_procedures.cpp), its movie
// loading and fade thread (form_movie.cpp). Everything outside the forms reaches it
// through FormInterface.
#pragma once

#include "bridge/event_texts.h"
#include "bridge/hosted_form.h"
#include "payload/payload.h"
#include "base/unique_handle.h"
#include "base/window.h"
#include "base/window_messages.h"
#include "flashhost/window_subclass.h"
#include "forms/form_application.h"
#include "forms/menus.h"
#include "include/form_interface.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn {

inline constexpr wchar_t kFormWindowClass[] = L"KELVORN3WINDOW";

// The form window's class procedure is WindowBase's `procedure`. The window keeps the
// form's FormInterface in GWLP_USERDATA: runtime modules find forms there
// (include/form_lookup.h).
class Form : public FormInterface, public bridge::HostedForm, public win::WindowBase<Form, FormInterface> {
public:
    // Button modes of the input window.
    enum ButtonMode : std::int32_t { passToMovie = 0, ignore = 1, dragForm = 2 };

    Form(FormApplication& application, std::int32_t index, HWND owner, HINSTANCE instance, HWND screensaverHost);
    ~Form() override;

    // Creates the windows and loads the movie; false leaves a form to be destroyed.
    bool create(HINSTANCE instance, const FormDefinition& definition, const std::wstring& tempFolder);
    // Applied to the player after the control window exists, before the movie loads.
    void setFlashVars(std::wstring text) { flashVars_ = std::move(text); }

    // Delivery into the movie (events and host-to-movie calls).
    bool callFunction(std::wstring_view function, std::wstring_view argumentText, std::wstring_view separator);
    // Safe from any thread: from another one (timer callbacks) the whole event is carried
    // to the user-interface thread in one round trip, and the caller waits for it.
    void raise(const bridge::EventCall& event) override;
    void setModalResult(std::wstring result) override { modalResult_ = std::move(result); }
    // Sent to the form's window by raise from another thread; lParam: the EventCall.
    static constexpr UINT kRaiseEventMessage = win::kRaiseEventMessage;

    // The main form ends; another form hides.
    void dismiss();
    void destroy();

    FormApplication& application() const noexcept { return application_; }
    HWND control() const noexcept { return controlWindow_; }
    HWND inputWindow() const noexcept { return inputWindow_; }
    bool isMainForm() const noexcept { return index_ == 0; }
    bool exitRequested() const noexcept { return exitRequested_.load(); }
    bool movieLoaded() const noexcept { return movieLoaded_.load(); }
    std::int32_t currentAlpha() const noexcept { return currentAlpha_.load(); }
    bool applyAlpha(std::int32_t alpha);

    // --- FormInterface --------------------------------------------------------------
    std::int32_t formIndex() override { return index_; }
    void* formWindow() override { return window(); }
    void* instanceHandle() override { return instance_; }
    void* controlWindow() override { return controlWindow_; }
    bool isTopmost() override { return topmost_; }
    const wchar_t* creationTitle() override { return title_.c_str(); }
    void setRegionFromFileAt(const wchar_t* x, const wchar_t* y, const wchar_t* path) override;
    bool callMovieFunction(const wchar_t* name, const wchar_t* arguments, const wchar_t* separator) override;
    bool callMovieFunctionAgain(const wchar_t* name, const wchar_t* arguments, const wchar_t* separator) override;
    void setSizeLimits(const wchar_t* maxWidth, const wchar_t* maxHeight, const wchar_t* minWidth,
                       const wchar_t* minHeight) override;
    void refuseDroppedFiles() override;
    void acceptDroppedFiles() override;
    int gotoFrame(const wchar_t* frame) override;
    int gotoLabel(const wchar_t* label) override;
    void hide() override;
    void removeRegion() override;
    void setCaptionHidden(const wchar_t* hidden) override;
    void maximise() override;
    void minimise() override;
    void restore() override;
    void setFocus() override;
    void setStatusText(const wchar_t* text) override;
    void shake(const wchar_t* count) override;
    void show() override;
    void setRegionFromFile(const wchar_t* path) override;
    std::wstring showModal() override;
    void createStatusBar() override;
    void startDrag() override;
    void stopDrag() override;
    bool setAlpha(const wchar_t* alpha) override;
    void setBaseUrl(const wchar_t* url) override;
    void setBackgroundColour(const wchar_t* colour) override;
    std::int32_t getHeight() override;
    void setHeight(const wchar_t* height) override;
    bool alwaysFalse() override { return false; }
    void setTitle(const wchar_t* title) override;
    void setTitleUnicode(const wchar_t* title) override;
    std::wstring getTitle() override;
    bool getVisible() override;
    void setVisible(const wchar_t* visible) override;
    std::int32_t getWidth() override;
    void setWidth(const wchar_t* width) override;
    std::wstring getWindowState() override;
    std::int32_t getX() override;
    void setX(const wchar_t* x) override;
    std::int32_t getY() override;
    void setY(const wchar_t* y) override;
    void showMaxButton(bool shown) override;
    void showMinButton(bool shown) override;
    void showSystemMenu(bool shown) override;
    void close() override;
    void setStyle(const wchar_t* style) override;
    void setLeftButtonWord(const wchar_t* word) override;
    int checkMiddleButtonWord(const wchar_t* word) override;
    int checkRightButtonWord(const wchar_t* word) override;
    int setVariable(const wchar_t* name, const wchar_t* value) override;
    bool setScaleMode(int mode) override;
    bool setAlignMode(int mode) override;
    std::wstring getVariable(const wchar_t* name) override;
    bool loadMovieIntoLayer(int layer, const wchar_t* url) override;
    bool setBaseUrlChecked(const wchar_t* url) override;
    bool setVariableChecked(const wchar_t* name, const wchar_t* value) override;
    void enableExitHandler() override { exitHandler_ = true; }
    void setMainMenuActionMode(const wchar_t* mode) override { mainMenuActionMode = mode ? mode : L""; }
    void setTrayMenuActionMode(const wchar_t* mode) override { trayMenuActionMode = mode ? mode : L""; }
    // The application's tray icon, reached from any form (app/app_tray.cpp).
    void removeTrayIcon() override;
    void setTrayIconFromFile(const wchar_t* path) override;
    void showTrayBalloon(const wchar_t* title, const wchar_t* text, const wchar_t* kind, int timeout,
                         const wchar_t* clickFunction) override;
    void setTrayTip(const wchar_t* tip) override;
    void setContextMenuActionMode(const wchar_t* mode) override { contextMenuActionMode_ = mode ? mode : L""; }
    std::wstring trayMenuTypeText() override;
    void setTrayMenuTypeText(const wchar_t* text) override;
    std::wstring contextMenuTypeText() override;
    void setContextMenuTypeText(const wchar_t* text) override;
    // Menus (forms/form_menus.cpp): the form's own main menu; the tray and context
    // operations act on the application's menus whichever form is called.
    void mainMenuAddSeparator(const wchar_t* menu) override;
    void mainMenuAddMenu(const wchar_t* title) override;
    void mainMenuAddItem(const wchar_t* menu, const wchar_t* item) override;
    void mainMenuSetChecked(const wchar_t* menu, const wchar_t* item, bool on) override;
    void mainMenuSetEnabled(const wchar_t* menu, const wchar_t* item, bool on) override;
    void mainMenuSetVisible(const wchar_t* menu, const wchar_t* item, bool on) override;
    void mainMenuRemoveMenu(const wchar_t* title) override;
    void mainMenuRemoveItem(const wchar_t* menu, const wchar_t* item) override;
    void trayMenuAddSeparator() override;
    void trayMenuAddItem(const wchar_t* item) override;
    void trayMenuSetChecked(const wchar_t* item, bool on) override;
    void trayMenuSetEnabled(const wchar_t* item, bool on) override;
    void trayMenuSetVisible(const wchar_t* item, bool on) override;
    void trayMenuRemove(const wchar_t* item) override;
    void contextMenuOff() override;
    void contextMenuOn() override;
    void contextMenuAddSeparator() override;
    void contextMenuAddItem(const wchar_t* item) override;
    void contextMenuSetChecked(const wchar_t* item, bool on) override;
    void contextMenuSetEnabled(const wchar_t* item, bool on) override;
    void contextMenuSetVisible(const wchar_t* item, bool on) override;
    void contextMenuRemove(const wchar_t* item) override;
    MainMenu& mainMenu() noexcept { return mainMenu_; }
    // The application's tray and context popups, the same for every form.
    PopupMenu& trayPopup() const noexcept;
    PopupMenu& contextPopup() const noexcept;
    const std::wstring& contextMenuActionMode() const noexcept { return contextMenuActionMode_; }
    // WM_DROPFILES (forms/dropped_files.cpp): raises DragDrop and releases the drop.
    void filesDropped(HDROP drop);

    void setMouseMoveExits(bool on) override { mouseMoveExits_ = on; }
    void setKeyPressExits(bool on) override { keyPressExits_ = on; }
    bool callMovieFunctionByRequest(const wchar_t* request) override;
    bool callMovieFunctionThroughVariable(const wchar_t* name, const wchar_t* arguments) override;

private:
    friend class FormProcedures;
    friend class win::WindowBase<Form, FormInterface>;

    // Window procedures (form_procedures.cpp): the form window's messages, and those of the
    // player's input window, which the form subclasses.
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK inputProcedure(Form* form, HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) noexcept;

    // Raises the event that `make` builds from the form's name and its window's sizes.
    using SizedEvent = bridge::EventCall (*)(std::wstring_view, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    void raiseSized(SizedEvent make);

    bool createWindowed(const FormDefinition& definition);
    bool createTransparent(const FormDefinition& definition);
    bool createControl(DWORD exStyle, DWORD style, int x, int y, int width, int height, HWND parent);
    void placeControl();
    bool loadMovie(FormDefinition& definition, const std::wstring& tempFolder);
    bool loadThroughGlue(FormDefinition& definition, const std::wstring& tempFolder);
    bool loadFromMemory(const std::vector<std::uint8_t>& bytes);
    void applyScale(bool noScale);
    void setRegionFrom(const std::wstring& path, int x, int y);
    void moveTo(int x, int y, int width, int height);
    void setButton(DWORD bit, bool shown);

    // Fade thread (form_movie.cpp).
    bool startFadeThread();
    void stopFadeThread();
    static DWORD WINAPI fadeThreadMain(void* parameter) noexcept;
    void fadeLoop();

    // Player operations through the control window; HRESULTs.
    HRESULT putText(UINT message, const std::wstring& text);
    HRESULT putNumber(UINT message, LONG value);
    HRESULT setPlayerVariable(const std::wstring& name, const std::wstring& value);
    HRESULT callPlayerFunction(const std::wstring& request);

    FormApplication& application_;
    std::int32_t index_;
    HWND owner_;
    HINSTANCE instance_;
    HWND screensaverHost_;
    HWND controlWindow_ = nullptr;
    HWND inputWindow_ = nullptr;
    flash::WindowSubclass inputSubclass_;

    // Options from the definition.
    bool minimiseBox_ = false, maximiseBox_ = false, systemMenu_ = false;
    bool visible_ = false, topmost_ = false, scale_ = false, keepAspect_ = false;
    bool minimised_ = false, maximised_ = false;
    bool alphaLayering_ = false, maskRegion_ = false, fixedMovieSize_ = false;
    std::int32_t borderStyle_ = 0;
    bool escapeCloses_ = true;
    bool altF4Closes_ = true;
    bool exitHandler_ = false;
    bool inPreviewWindow_ = false;

    // Fade state; the fade thread reads and writes these.
    std::atomic<bool> fadeIn_{false}, fadeOut_{false};
    std::atomic<std::uint32_t> fadeInterval_{0};
    std::atomic<std::int32_t> targetAlpha_{255};
    std::atomic<std::int32_t> currentAlpha_{255};
    std::atomic<bool> movieLoaded_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> exitRequested_{false};
    win::UniqueHandle fadeThread_;
    win::UniqueHandle fadeQuit_;

    bool statusBarCreated_ = false;
    HWND statusBar_ = nullptr;

    // Dragging the form with a mouse button.
    bool dragArmed_ = false, dragActive_ = false, dragging_ = false;
    POINT dragMouse_{};
    POINT dragOrigin_{};

    bool sizeLimits_ = false;
    std::int32_t minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;

    win::UniqueGdi<HBITMAP> maskBitmap_;
    std::int32_t buttonModes_[3] = {ignore, ignore, ignore};  // left, middle, right
    std::int32_t leftButtonWord_ = 0;
    std::int32_t fixedWidth_ = 0, fixedHeight_ = 0;
    COLORREF surroundColour_ = 0;
    bool paintBackground_ = false;
    std::wstring title_;
    std::wstring contextMenuActionMode_ = L"normal";
    MainMenu mainMenu_;
    std::wstring flashVars_;
    std::wstring modalResult_;

    // Screensaver input.
    bool mouseMoveExits_ = true, keyPressExits_ = false;
    POINT recordedCursor_{};
};

// Lets the forms serve the files their movies ask for (form_movie.cpp): registered once
// with the player the application loaded, before the first form. The handler keeps no
// state of a form, since handlers are never removed.
void registerExternalResourceHandler(flash::FlashPlayerModule* player);

}  // namespace kelvorn
