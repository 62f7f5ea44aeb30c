// The ".kex" libraries a projector loads, their modules registered with a dispatcher, and
// the command thread that gives the dispatcher's modules their periodic tick.
#pragma once

#include "bridge/module_library.h"
#include "base/unique_handle.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvorn {

class Dispatcher;
class SystemHelpers;

class ModuleLibraries {
public:
    ModuleLibraries(Dispatcher& dispatcher, const SystemHelpers& system) noexcept
        : dispatcher_(dispatcher), system_(system) {}
    // No thread may run on, and no module be left in the dispatcher, once the libraries
    // are gone: the owner declares this object after its dispatcher.
    ~ModuleLibraries() { unloadAll(); }
    ModuleLibraries(const ModuleLibraries&) = delete;
    ModuleLibraries& operator=(const ModuleLibraries&) = delete;

    // Loads every ".kex" of `folder` in the order the system lists them and starts the
    // command thread; false when the folder has none or a library is refused (those
    // loaded before stay).
    bool loadModules(const std::wstring& folder);
    // One library: every module it hands out is initialised, then registered (the first
    // registration of a name wins). False, with nothing of it kept, when the library
    // cannot be loaded, lacks an entry point, or a module refuses to initialise.
    bool loadLibraryFile(const std::wstring& path);

    void stopThread();
    bool threadRunning() const noexcept { return static_cast<bool>(thread_); }
    // Stops the thread, empties the dispatcher's tables, releases every library's modules
    // and frees the libraries.
    void unloadAll();

private:
    bool startThread();
    static DWORD WINAPI commandThread(void* parameter) noexcept;

    Dispatcher& dispatcher_;
    const SystemHelpers& system_;
    std::vector<std::unique_ptr<bridge::ModuleLibrary>> libraries_;
    win::UniqueHandle quitEvent_;  // set to end the thread; unnamed, see startThread
    win::UniqueHandle thread_;
};

}  // namespace kelvorn
