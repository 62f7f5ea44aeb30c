// The one application object of a projector process: start-up, the services that forms
// and built-in classes call, and shutdown.
#pragma once

#include "builtins/application_class.h"
#include "builtins/application_services.h"
#include "builtins/kiosk_class.h"
#include "builtins/library_class.h"
#include "builtins/screensaver_class.h"
#include "builtins/timer_class.h"
#include "app/freeimage.h"
#include "payload/payload.h"
#include "app/screensaver_command.h"
#include "app/screensaver_host.h"
#include "app/splash_window.h"
#include "app/temp_folder.h"
#include "bridge/dispatcher.h"
#include "bridge/module_libraries.h"
#include "bridge/system_dispatcher_platform.h"
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "flashhost/player_module.h"
#include "forms/display_mode_controller.h"
#include "forms/form_application.h"
#include "forms/menus.h"

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ITaskbarList;

namespace kelvorn {

class Form;  // one form window with its player (forms/)
class RuntimeModule;  // a class the bridge can call (include/runtime_module.h)

// Forms are owned by the application's list; their type lives with the forms subsystem,
// which also supplies this deleter (app/app_forms.cpp).
struct FormDeleter {
    void operator()(Form* form) const noexcept;
};
using FormPtr = std::unique_ptr<Form, FormDeleter>;

// The one owner of a projector run, made by runProjector: the system helpers, the player
// loaded from memory, the display-mode controller, the dispatcher and its ".kex"
// libraries, the forms, the built-in classes (and with them the timers), the menus, the
// tray icon, the temporary folder. Its members go in the reverse order of their
// declaration. The services the forms and the built-in classes receive are its own, and
// nothing below it reaches a process-wide object instead.
class ProjectorApp final : public FormApplication, public builtins::ApplicationServices {
public:
    ProjectorApp();
    // Runs the shutdown, which deletes what a failed or unfinished run left in the
    // temporary folder.
    ~ProjectorApp();

    ProjectorApp(const ProjectorApp&) = delete;
    ProjectorApp& operator=(const ProjectorApp&) = delete;

    // Brings the projector up; false means the process must end with exit code -1.
    // `hostWindow` is the screensaver's host window handed to every form (none otherwise).
    bool startUp(HINSTANCE instance, HWND hostWindow);
    // Takes everything down; a second call finds nothing left to do but retries the
    // deletion of the temporary folder.
    void shutdown();

    // Stores `code` as the exit code and asks the main form to close.
    void requestExit(int code) override;
    void setTitle(const std::wstring& title) override;
    void setTopmost() override;
    void clearTopmost() override;
    // Speaks synchronously with a fresh voice; true when the voice spoke.
    bool speak(const std::wstring& text) override;
    void hideMainForm() override;
    // 0 normal, 1 screensaver, 2 kiosk.
    int projectorMode() const noexcept;
    int formCount() const noexcept override { return formCounter_; }

    int exitCode() const noexcept { return exitCode_; }
    void setExitCode(int code) noexcept { exitCode_ = code; }
    HINSTANCE instanceHandle() const noexcept override { return instance_; }
    HWND hostWindow() const noexcept { return hostWindow_; }
    const ProjectorSettings& settings() const noexcept { return settings_; }
    const std::wstring& title() const noexcept override { return title_; }
    const std::wstring& tempFolder() const noexcept { return tempFolder_.path(); }
    const std::wstring& workingDirectory() const noexcept { return workingDirectory_; }
    const std::wstring& executablePath() const noexcept { return executablePath_; }
    bool screensaverMode() const noexcept override { return screensaverMode_; }
    bool kioskMode() const noexcept override { return kioskMode_; }

    Dispatcher& dispatcher() noexcept override { return dispatcher_; }
    // Stops the command thread and releases the ".kex" modules and their libraries.
    void unloadRuntimeModules() override { moduleLibraries_.unloadAll(); }
    SystemHelpers& systemHelpers() noexcept override { return system_; }
    flash::FlashPlayerModule* playerModule() noexcept override { return playerModule_.get(); }
    DisplayModeController& displayModes() noexcept { return displayModes_; }
    Form* mainForm() const noexcept { return mainForm_; }
    // The main form's window; null while there is no main form.
    HWND mainWindow() const noexcept;
    // True once the main form has finished closing; the message loop then ends.
    bool mainFormExitRequested() const noexcept;
    const std::vector<FormPtr>& forms() const noexcept { return forms_; }
    // The index that the next form made will get (forms made by the movie, too).
    int takeFormIndex() noexcept { return formCounter_++; }
    // A form made by the movie's createForm (app/app_forms.cpp): `type` is a border-style
    // word or "transparent". False for a name in use, an unreadable movie or a failed
    // creation; nothing of the form is left then.
    bool createFormAtRunTime(const std::wstring& name, const std::wstring& type, const std::wstring& moviePath,
                             int x, int y, int width, int height) override;

    HMENU trayMenu() const noexcept { return trayMenu_.get(); }
    HMENU contextMenu() const noexcept { return contextMenu_.get(); }
    PopupMenu& trayPopup() noexcept override { return trayPopup_; }
    PopupMenu& contextPopup() noexcept override { return contextPopup_; }
    // Rebuild and track the tray or context popup at a point on the screen, owned by the
    // main form (whose window receives their clicks); nothing without a main form. The
    // context menu also needs its switch on (forms/menus.cpp).
    void showTrayMenu(int x, int y);
    void showContextMenu(int x, int y) override;
    bool contextMenuEnabled() const noexcept { return contextMenuEnabled_; }
    void setContextMenuEnabled(bool enabled) noexcept override { contextMenuEnabled_ = enabled; }
    std::wstring& menuTypeText(int which) noexcept override { return menuTypeTexts_[which & 1]; }

    // The tray icon and the application's minimise and restore (app/app_tray.cpp).
    // Start-up with the settings' tray flag: shows the icon once, with no tooltip.
    void addTrayIcon();
    // With minimise-to-tray on the main form goes to the tray (whichever form asked),
    // otherwise form `formIndex` minimises; either way the main form hears AppMinimize.
    void minimise(std::int32_t formIndex) override;
    // Every form restores itself in creation order; the main form then hears AppRestore.
    void restore() override;
    // The main form's WM_USER + 1: the icon's mouse messages.
    void onTrayMessage(UINT identifier, UINT mouseMessage) override;
    void setTrayIconFile(const std::wstring& path) override;
    void setTrayTip(const std::wstring& text) override;
    void showBalloon(const std::wstring& title, const std::wstring& text, const std::wstring& kind,
                     UINT timeoutMilliseconds, const std::wstring& tag) override;
    void removeTrayIcon() override;
    bool trayIconShown() const noexcept { return trayIconShown_; }

    bool minimiseToTray() const noexcept { return minimiseToTray_; }
    void setMinimiseToTray(bool enabled) noexcept override { minimiseToTray_ = enabled; }
    NOTIFYICONDATAW& trayIconData() noexcept { return trayIconData_; }
    HICON trayIcon() const noexcept { return trayIcon_; }
    std::wstring& balloonTag() noexcept override { return balloonTag_; }
    // The shell's taskbar list, made and initialised on first use (only a projector
    // without a taskbar button needs it); null when the shell has none.
    ITaskbarList* taskbarList();
    // The main form's taskbar button goes, through the taskbar list.
    void dropTaskbarButton() override;

    // The main form's splash (app/app_splash.cpp), run from inside the transparent main
    // form's creation: shows the settings' picture and waits until it has run its time.
    // Returns at once without a splash flag, a picture or a main form. Always true.
    bool runSplash() override;

    // Start-up steps also used by tests: the player, from the executable's resource, and
    // the temporary folder.
    bool loadPlayer();
    bool createTempFolder();
    bool extractRuntimeModules();
    void deleteTempFolder();

private:
    // The start-up stages, in the order startUp runs them; each is the one place for the
    // subsystem it brings up.
    bool readSettings();  // the payload of the executable, or of the file saved beside it
    void setModeFlags();  // read again once the settings are final
    void registerFormWindowClass();
    bool checkPassword();
    void startDispatcher();  // loads the ".kex" modules written to the temporary folder
    void createMenus();
    void applyTitle();
    bool registerBuiltInClasses();
    bool registerBuiltIn(RuntimeModule& module);
    // A screensaver's command line (app/app_screensaver.cpp): false for a preview window
    // that does not exist. "/c" shows the settings box and leaves nothing to run.
    bool readScreensaverCommandLine();
    void showScreensaverSettings();
    bool openScreensaverHost();  // before the forms ("/s" only)
    bool createForms();          // app/app_forms.cpp
    void finishMainForm();       // after the last form (app/app_forms.cpp)
    void removeTaskbarButton();
    void attachDisplayModeController();
    void startTicking();

    void destroyForms();  // app/app_forms.cpp
    // The common set-up of every registration that adds or moves the icon.
    void prepareTrayIconData(HWND window);
    // False when the shell refused the icon; the window then stays as it was.
    bool hideMainFormInTray(HWND window);

    // First, so they go last. The system helpers keep the system libraries loaded on
    // first use (the print dialogs, the common controls) until every window is gone.
    SystemHelpers system_;
    // The player, loaded once by loadPlayer: every form's control window is of its
    // classes, so it goes after the forms.
    flash::UniquePlayerModule playerModule_;
    // Released by the shutdown; goes after the ".kex" libraries, whose modules may hold
    // DirectDraw objects of its library.
    DisplayModeController displayModes_;
    // The forms leave the dispatcher's table, and the built-in classes its registry, as
    // they go.
    SystemDispatcherPlatform dispatcherPlatform_{system_};
    Dispatcher dispatcher_{&dispatcherPlatform_};
    // Before the dispatcher it registers into: its command thread ticks the dispatcher's
    // modules.
    ModuleLibraries moduleLibraries_{dispatcher_, system_};
    builtins::KeyboardLock keyboardLock_;
    HINSTANCE instance_ = nullptr;
    HWND hostWindow_ = nullptr;
    ScreensaverCommand screensaverCommand_;
    ScreensaverHost screensaverHost_{*this};
    win::UniqueMenu contextMenu_;
    win::UniqueMenu trayMenu_;
    HICON trayIcon_ = nullptr;
    PopupMenu trayPopup_{MenuKind::tray};
    PopupMenu contextPopup_{MenuKind::context};
    TempFolder tempFolder_;
    std::vector<FormPtr> forms_;
    int formCounter_ = 0;
    Form* mainForm_ = nullptr;
    std::wstring title_;
    bool screensaverMode_ = false;
    bool kioskMode_ = false;
    bool minimiseToTray_ = false;
    int exitCode_ = 0;
    ProjectorSettings settings_;
    NOTIFYICONDATAW trayIconData_{};
    std::array<std::wstring, 2> menuTypeTexts_{L"normal", L"normal"};
    SplashWindow splash_;
    bool contextMenuEnabled_ = true;
    std::wstring balloonTag_;
    // Whether the shell holds our icon now: a removed icon is added again, not modified.
    bool trayIconShown_ = false;
    // The icon of setTrayIconFile; the default icon is a shared resource icon.
    win::UniqueIcon trayIconFromFile_;
    win::ComPtr<ITaskbarList> taskbarList_;
    // The form window class's small icon, while this object's registration of the class
    // stands.
    win::UniqueIcon formSmallIcon_;

    std::wstring workingDirectory_;
    std::wstring executablePath_;
    FreeImageLibrary freeImage_;
    bool comInitialised_ = false;

    // The built-in classes, registered with the dispatcher at start-up; the mode classes
    // in their mode only. Last, so they go first: they use the settings and this object.
    builtins::ApplicationClass applicationClass_;
    builtins::KioskClass kioskClass_;
    builtins::LibraryClass libraryClass_{settings_, system_};
    builtins::ScreensaverClass screensaverClass_;
    builtins::TimerClass timerClass_;
};

// The entry point's work: common controls, start-up, the message loop, shutdown. Returns
// the process exit code (-1 when start-up fails).
int runProjector(HINSTANCE instance);

// The message loop of the user-interface thread. Ends on WM_QUIT (or a failing
// GetMessageW) and after any dispatched message once the main form has closed for good.
void runMessageLoop(const ProjectorApp& app);

namespace testing {
// Test programs only: called by start-up right after the runtime modules are written;
// returning false fails start-up there, as any later step may.
using StartUpProbe = bool (*)(const ProjectorApp& app);
void setStartUpProbe(StartUpProbe probe) noexcept;
}  // namespace testing

}  // namespace kelvorn
