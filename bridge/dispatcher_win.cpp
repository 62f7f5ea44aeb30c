// The dispatcher's Windows side: the system services behind DispatcherPlatform, loading
// ".kex" libraries and the command thread.
#include "bridge/dispatcher.h"

#include "bridge/module_library.h"
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace kelvorn {

using bridge::LockGuard;
using bridge::ModuleLibrary;

namespace {

// The primary flags of every runtime-error box; showRuntimeError passes them unchanged with no
// owner window.
constexpr std::uint16_t runtimeErrorStyle = message_style::Ok | message_style::IconWarning;  // 0x108
// The command thread sleeps this long after each round of ticks, so modules are ticked at most 25
// times a second, and less often when their ticks take time.
constexpr DWORD tickInterval = 40;        // milliseconds
// How long stopThread waits for the command thread to see the quit event before terminating it.
constexpr DWORD threadStopTimeout = 10000;  // milliseconds

// GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles until the
// path fits: a 300-character path gets 260 first, then 300 from a 520-character buffer, and is
// trimmed to 300. A failed call, returning zero, gives an empty path.
std::wstring moduleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

class SystemPlatform : public DispatcherPlatform {
public:
    // OutputDebugStringW reads up to a null, not the view's size, so it relies on the null the
    // caller places right after the line.
    void trace(std::wstring_view line) override { OutputDebugStringW(line.data()); }

    void showRuntimeError(const std::wstring& text) override {
        SystemHelpers::instance().showMessage(text, L"RUNTIME ERROR", runtimeErrorStyle, nullptr);
    }

    // Read afresh on each call, so each manifest shows the current directory and primary-screen
    // size of that moment.
    bridge::ManifestEnvironment manifestEnvironment() override {
        const SystemHelpers& system = SystemHelpers::instance();
        bridge::ManifestEnvironment env;
        env.currentDirectory = system.currentDirectory();
        env.executablePath = moduleFileName();
        env.screenWidth = GetSystemMetrics(SM_CXSCREEN);
        env.screenHeight = GetSystemMetrics(SM_CYSCREEN);
        env.tempPath = system.tempPath();
        env.programs = system.programsFolder();
        env.programFiles = system.programFilesFolder();
        env.windows = system.windowsFolder();
        env.system = system.systemFolder();
        env.desktop = system.desktopFolder();
        env.personal = system.personalFolder();
        env.favorites = system.favoritesFolder();
        env.startup = system.startupFolder();
        env.recent = system.recentFolder();
        env.fonts = system.fontsFolder();
        env.history = system.historyFolder();
        env.cookies = system.cookiesFolder();
        env.network = system.networkNeighbourhoodFolder();
        env.startMenu = system.startMenuFolder();
        env.appData = system.applicationDataFolder();
        env.commonAdminTools = system.commonAdminToolsFolder();
        env.commonAppData = system.commonApplicationDataFolder();
        env.commonPrograms = system.commonProgramsFolder();
        env.commonStartMenu = system.commonStartMenuFolder();
        env.commonStartup = system.commonStartupFolder();
        return env;
    }
};

// Polls the quit event without waiting, so after stopThread signals it the loop ends within one
// sleep plus one round of ticks.
DWORD WINAPI commandThread(void* parameter) noexcept {
    auto* dispatcher = static_cast<Dispatcher*>(parameter);
    HANDLE quit = dispatcher->quitEventHandle();
    while (WaitForSingleObject(quit, 0) != WAIT_OBJECT_0) {
        dispatcher->tickModules();
        Sleep(tickInterval);
    }
    return 0;
}

}  // namespace

DispatcherPlatform& systemDispatcherPlatform() {
    static SystemPlatform platform;
    return platform;
}

// No thread may run on after its dispatcher has gone.
Dispatcher::~Dispatcher() { stopThread(); }

// Fails when the folder holds no .kex file or when any library fails; libraries loaded before the
// failure stay loaded and registered, and the thread starts only when all succeed.
bool Dispatcher::loadModules(const std::wstring& folder) {
    std::vector<std::wstring> names;
    if (!SystemHelpers::instance().findFiles(folder + L"\\*.kex", names) || names.empty()) return false;
    for (const std::wstring& name : names)
        if (!loadLibraryFile(folder + L"\\" + name)) return false;
    return startThread();
}

// The unique_ptr owns the ModuleLibrary until the end, so every early return destroys it and what
// it holds.
bool Dispatcher::loadLibraryFile(const std::wstring& path) {
    auto file = std::make_unique<ModuleLibrary>();
    file->library.reset(LoadLibraryW(path.c_str()));
    if (!file->library) return false;

    file->getNumPlugins =
        reinterpret_cast<ModuleLibrary::GetNumPlugins>(reinterpret_cast<void*>(GetProcAddress(file->library.get(), "GetNumPlugins")));
    if (!file->getNumPlugins) return false;
    const int count = file->getNumPlugins();
    // -1 is refused; zero keeps a loaded library with no instances and never looks up
    // GetPluginInstance.
    if (count == -1) return false;
    for (int index = 0; index < count; ++index) {
        if (!file->getPluginInstance) {
            file->getPluginInstance = reinterpret_cast<ModuleLibrary::GetPluginInstance>(
                reinterpret_cast<void*>(GetProcAddress(file->library.get(), "GetPluginInstance")));
            if (!file->getPluginInstance) return false;
        }
        RuntimeModule* instance = file->getPluginInstance(index);
        if (!instance) return false;
        file->instances.push_back(instance);
    }

    // Every instance is initialised before any is registered: a refusal frees the
    // library, and no table may then point into it.
    for (std::size_t i = 0; i < file->instances.size(); ++i) {
        // Only the instances already initialised have their methods released; the one that refused
        // does not.
        if (!file->instances[i]->initialise()) {
            for (std::size_t done = 0; done < i; ++done) file->instances[done]->releaseMethods();
            return false;
        }
    }
    // registerModule keeps the first registration of a name, so an instance whose name is taken
    // stays owned by its library but no command reaches it.
    for (RuntimeModule* instance : file->instances) {
        instance->host = this;
        registerModule(instance->name, instance);
    }
    // The pointer in libraries_ now owns the library; unloadAll deletes it.
    libraries_.push_back(file.release());
    return true;
}

bool Dispatcher::startThread() {
    if (thread_) return true;
    // Unnamed: a named event would be shared with every other projector running in the
    // session, and stopping one would stop the others' threads.
    win::UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!quit) return false;
    // Set before CreateThread because the new thread reads the event through the dispatcher at
    // once; cleared on failure, when the UniqueHandle closes the event.
    quitEvent_ = quit.get();  // the thread reads it as it starts
    DWORD id = 0;
    win::UniqueHandle thread(CreateThread(nullptr, 0, commandThread, this, 0, &id));
    if (!thread) {
        quitEvent_ = nullptr;
        return false;
    }
    // Both handles live until stopThread, which gives them back to owners.
    quitEvent_ = quit.release();
    thread_ = thread.release();
    threadId_ = id;
    return true;
}

void Dispatcher::stopThread() {
    // Both fields are emptied first, so a later call, as from the destructor after unloadAll,
    // finds nothing to stop; the handles close when this function returns, after the wait.
    const win::UniqueHandle quit(std::exchange(quitEvent_, nullptr));
    const win::UniqueHandle thread(std::exchange(thread_, nullptr));
    threadId_ = 0;
    if (quit) SetEvent(quit.get());
    // A thread still running after the timeout is terminated with the exit code GetExitCodeThread
    // reports.
    if (thread && WaitForSingleObject(thread.get(), threadStopTimeout) != WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeThread(thread.get(), &code)) TerminateThread(thread.get(), code);
    }
}

// The thread stops first so no tick runs while modules release their methods and their libraries
// are deleted; the tables are emptied afterwards.
void Dispatcher::unloadAll() {
    stopThread();
    for (ModuleLibrary* file : libraries_) {
        for (RuntimeModule* instance : file->instances) instance->releaseMethods();
        delete file;
    }
    libraries_.clear();
    modules_.clear();
    LockGuard guard(formsLock_);
    forms_.clear();
}

}  // namespace kelvorn
