#include "app/app.h"

#include "app/crash_filter.h"
#include "app/password_dialog.h"
#include "base/startup_trace.h"
#include "app/temp_folder.h"
#include "bridge/dispatcher.h"
#include "bridge/system_helpers.h"
#include "builtins/application_class.h"
#include "builtins/kiosk_class.h"
#include "builtins/library_class.h"
#include "builtins/screensaver_class.h"
#include "builtins/timer_class.h"
#include "flashhost/interception.h"
#include "flashhost/player_module.h"
#include "forms/display_mode_controller.h"
#include "forms/form.h"

#include <sapi.h>
#include <shobjidl.h>

#include <cwchar>
#include <direct.h>

namespace kelvorn {

namespace {

constexpr wchar_t kFallbackPayloadName[] = L"\\~~~~,~v3.exe";
constexpr int kAppIconResource = 107;
constexpr int kPlayerResource = 135;
// The shell's taskbar list, spelt out: naming the library's CLSID_TaskbarList links its
// table of every shell class id (35 KB) for this one.
constexpr CLSID kTaskbarListClsid{0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};

testing::StartUpProbe startUpProbe = nullptr;

win::ComPtr<ISpVoice> createSpeechVoice() {
    win::ComPtr<ISpVoice> voice;
    if (FAILED(CoCreateInstance(__uuidof(SpVoice), nullptr, CLSCTX_ALL, __uuidof(ISpVoice),
                                voice.putVoid()))) {
        return {};
    }
    return voice;
}

}  // namespace

LRESULT CALLBACK formWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

void testing::setStartUpProbe(StartUpProbe probe) noexcept { startUpProbe = probe; }

ProjectorApp::ProjectorApp() : applicationClass_(settings_, dispatcher_, *this), timerClass_(dispatcher_) {
    comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
    freeImage_.initialise();
}

ProjectorApp::~ProjectorApp() {
    shutdown();
    // The class refers to its small icon: the registration goes first.
    if (formSmallIcon_) UnregisterClassW(kFormWindowClass, instance_);
    freeImage_.deinitialise();
    // The forms (gone with the shutdown) and the taskbar list hold COM resources: all
    // gone before COM.
    taskbarList_.reset();
    if (comInitialised_) CoUninitialize();
}

// --- start-up ----------------------------------------------------------------------

bool ProjectorApp::startUp(HINSTANCE instance, HWND hostWindow) {
    instance_ = instance;
    hostWindow_ = hostWindow;
    if (!readSettings()) return false;
    setModeFlags();
    if (!readScreensaverCommandLine()) return false;
    if (screensaverCommand_.kind == ScreensaverCommand::configure) return true;
    registerFormWindowClass();
    if (!loadPlayer()) return false;
    if (!checkPassword()) return false;
    if (!createTempFolder()) return false;
    if (!extractRuntimeModules()) return false;
    if (startUpProbe && !startUpProbe(*this)) return false;
    startDispatcher();
    createMenus();
    applyTitle();
    setModeFlags();
    if (!registerBuiltInClasses()) return false;
    if (!openScreensaverHost()) return false;
    if (!createForms()) return false;
    attachDisplayModeController();
    startTicking();
    return true;
}

bool ProjectorApp::readSettings() {
    const startup::Stage stage("payload read");
    wchar_t directory[2048];
    if (_wgetcwd(directory, 2048)) workingDirectory_ = directory;
    wchar_t executable[1024];
    const DWORD length = GetModuleFileNameW(instance_, executable, 1024);
    if (length > 0 && length < 1024) executablePath_.assign(executable, length);

    if (!executablePath_.empty() && readPayload(executablePath_, settings_)) {
        return true;
    }
    // An executable without a payload plays the one saved beside it by the authoring tool.
    return !workingDirectory_.empty() &&
           readPayload(workingDirectory_ + kFallbackPayloadName, settings_);
}

void ProjectorApp::setModeFlags() {
    screensaverMode_ = settings_.projectorMode() == ProjectorMode::Screensaver;
    kioskMode_ = settings_.projectorMode() == ProjectorMode::Kiosk;
}

void ProjectorApp::registerFormWindowClass() {
    const startup::Stage stage("form window class registered");
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = formWindowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kAppIconResource));
    // The small icon from the resource's own small image, as the system would pick it:
    // left to the system, the registration copies the large icon back from its resource,
    // which under Wine costs more than the rest of the registration.
    win::UniqueIcon smallIcon(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                                            GetSystemMetrics(SM_CXSMICON),
                                                            GetSystemMetrics(SM_CYSMICON), 0)));
    windowClass.hIconSm = smallIcon.get();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kFormWindowClass;
    // A class already registered in this process keeps its icons.
    if (RegisterClassExW(&windowClass)) formSmallIcon_ = std::move(smallIcon);
}

bool ProjectorApp::loadPlayer() {
    const startup::Stage stage("player loaded");
    const std::span<const std::uint8_t> player = system_.binaryResource(instance_, kPlayerResource);
    if (player.empty()) return false;
    playerModule_.reset(flash::loadPlayerModule(player.data(), player.size(), flash::playerInterception));
    if (!playerModule_) return false;
    registerExternalResourceHandler(playerModule_.get());
    return true;
}

bool ProjectorApp::checkPassword() {
    const startup::Stage stage("password checked");
    // The flag alone decides: a password stored without it asks for nothing.
    return !settings_.passwordRequired || askPassword(instance_, settings_.title, settings_.password);
}

bool ProjectorApp::createTempFolder() {
    const startup::Stage stage("temporary folder made");
    if (!tempFolder_.create()) return false;
    // A crash must not leave the runtime modules and deciphered movies behind either.
    crash::removeFolderOnCrash(tempFolder_.path(), tempFolder_.lockHandle());
    return true;
}

bool ProjectorApp::extractRuntimeModules() {
    const startup::Stage stage("runtime modules written");
    return kelvorn::extractRuntimeModules(settings_.runtimeModules, tempFolder_.path());
}

void ProjectorApp::deleteTempFolder() { tempFolder_.remove(); }

void ProjectorApp::startDispatcher() {
    const startup::Stage stage("dispatcher started");
    if (moduleLibraries_.loadModules(tempFolder_.path())) return;
    // The second place is the executable's own folder, never the current directory: a
    // ".kex" planted in the folder a projector is started from (a downloads folder)
    // must not be loaded and run. The outcome is not checked.
    const std::size_t slash = executablePath_.rfind(L'\\');
    if (slash != std::wstring::npos) moduleLibraries_.loadModules(executablePath_.substr(0, slash));
}

void ProjectorApp::createMenus() {
    const startup::Stage stage("menus made");
    trayMenu_.reset(CreateMenu());
    contextMenu_.reset(CreateMenu());
    for (HMENU bar : {trayMenu_.get(), contextMenu_.get()}) {
        if (bar) AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"");
    }
    if (trayMenu_) trayPopup_.attach(GetSubMenu(trayMenu_.get(), 0));
    if (contextMenu_) contextPopup_.attach(GetSubMenu(contextMenu_.get(), 0));
}

void ProjectorApp::applyTitle() { setTitle(settings_.title); }

bool ProjectorApp::registerBuiltInClasses() {
    const startup::Stage stage("built-in classes registered");
    // Each built-in class is initialised and then registered, in this order; the ".kex" files loaded before keep any name they took (the first
    // registration wins).
    // The mode classes exist in their mode only: elsewhere the movie's calls to them are
    // calls to an unknown class.
    if (!registerBuiltIn(applicationClass_)) return false;
    if (kioskMode_) {
        kioskClass_.setEnvironment({&system_, instance_, tempFolder_.path(), &keyboardLock_});
        if (!registerBuiltIn(kioskClass_)) return false;
    }
    if (!registerBuiltIn(libraryClass_)) return false;
    if (screensaverMode_ && !registerBuiltIn(screensaverClass_)) return false;
    return registerBuiltIn(timerClass_);
}

bool ProjectorApp::registerBuiltIn(RuntimeModule& module) {
    if (!module.initialise()) return false;
    dispatcher_.registerModule(module.name, &module);
    return true;
}

void ProjectorApp::attachDisplayModeController() {
    const startup::Stage stage("display-mode controller attached");
    displayModes_.attach(mainWindow());
}

void ProjectorApp::startTicking() { dispatcher_.setTicking(&displayModes_); }

// --- services ----------------------------------------------------------------------

ITaskbarList* ProjectorApp::taskbarList() {
    // Made when first needed: most projectors drop their taskbar button at start-up, but
    // one that keeps it never loads the shell's class.
    if (!taskbarList_ && SUCCEEDED(CoCreateInstance(kTaskbarListClsid, nullptr, CLSCTX_INPROC_SERVER,
                                                    __uuidof(ITaskbarList), taskbarList_.putVoid()))) {
        taskbarList_->HrInit();
    }
    return taskbarList_.get();
}

int ProjectorApp::projectorMode() const noexcept {
    if (screensaverMode_) return static_cast<int>(ProjectorMode::Screensaver);
    if (kioskMode_) return static_cast<int>(ProjectorMode::Kiosk);
    return static_cast<int>(ProjectorMode::Normal);
}

void ProjectorApp::requestExit(int code) {
    exitCode_ = code;
    if (HWND window = mainWindow()) SendMessageW(window, WM_CLOSE, 0, 0);
}

void ProjectorApp::setTitle(const std::wstring& title) {
    title_ = title;
    if (HWND window = mainWindow()) SetWindowTextW(window, title_.c_str());
}

void ProjectorApp::setTopmost() {
    if (HWND window = mainWindow()) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void ProjectorApp::clearTopmost() {
    if (HWND window = mainWindow()) {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

bool ProjectorApp::speak(const std::wstring& text) {
    win::ComPtr<ISpVoice> voice = createSpeechVoice();
    return voice && SUCCEEDED(voice->Speak(text.c_str(), 0, nullptr));
}

// --- shutdown ----------------------------------------------------------------------

void ProjectorApp::shutdown() {
    removeTrayIcon();
    // A timer firing on its own thread must not reach a form that is being destroyed.
    timerClass_.releaseTimers();
    destroyForms();
    screensaverHost_.destroy();
    // The main form's destruction already did this when there was one; without forms
    // the modules must still be released before their files are deleted.
    moduleLibraries_.unloadAll();  // stops the command thread first
    if (keyboardLock_.library) {
        keyboardLock_.entryPoints.fill(nullptr);
        keyboardLock_.library.reset();
    }
    removeTrayIcon();
    displayModes_.release();
    deleteTempFolder();
    startup::flush();
}

// --- the entry point's work ----------------------------------------------------------

void runMessageLoop(const ProjectorApp& app) {
    startup::mark("message loop entered");
    MSG message;
    // -1 reports a failing call, not a message: treat it as the end of the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (app.mainFormExitRequested()) {
            ShowWindow(app.mainWindow(), SW_HIDE);
            break;
        }
    }
}

int runProjector(HINSTANCE instance) {
    startup::mark("entry");
    crash::installCrashFilter();
    startup::mark("crash filter installed");
    ProjectorApp app;
    startup::mark("application object made");
    if (!app.startUp(instance, nullptr)) return -1;
    runMessageLoop(app);
    startup::mark("message loop left");
    app.shutdown();
    // The way out is part of a cold start too: the trace ends with it.
    startup::mark("shut down");
    startup::flush();
    return app.exitCode();
}

}  // namespace kelvorn
