// The dispatcher: the one object that answers every command a movie sends. It owns the
// table of runtime modules, the table of live forms and the command thread that gives
// the modules their periodic tick.
//
// Answering a command (reading the request, the special commands, routing, the forms
// list, the manifest, escaping) is Windows-free and tested natively; what needs the
// system (message boxes, the debugger trace, the machine's folders, loading ".kex"
// libraries and the thread) goes through DispatcherPlatform or lives in
// dispatcher_win.cpp.
#pragma once

#include "base/lock.h"
#include "bridge/manifest.h"
#include "include/runtime_module.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

namespace bridge {
class ModuleLibrary;
}

// What answering a command needs from the system.
class DispatcherPlatform {
public:
    virtual ~DispatcherPlatform() = default;
    // One line per command: name, " - ", parameter text, line break. A null follows the
    // line's last character, as the system's debugger output wants it.
    virtual void trace(std::wstring_view line) = 0;
    // A modal "RUNTIME ERROR" box; returns when the person dismissed it.
    virtual void showRuntimeError(const std::wstring& text) = 0;
    virtual bridge::ManifestEnvironment manifestEnvironment() = 0;
};

#ifdef _WIN32
// The system's side (dispatcher_win.cpp): the debugger trace, the "RUNTIME ERROR" box and
// the machine's folders. It keeps no state, so one serves every dispatcher.
DispatcherPlatform& systemDispatcherPlatform();
#endif

class Dispatcher {
public:
    // What one command may bring: a longer parameter text, or more arguments, is refused
    // with an empty reply before it is split, so that a hostile movie cannot make the host
    // hold several copies of hundreds of megabytes.
    static constexpr std::size_t kMaxParameterCharacters = 16u * 1024 * 1024;
    static constexpr std::size_t kMaxArguments = 65536;

    explicit Dispatcher(DispatcherPlatform* platform = nullptr);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void setPlatform(DispatcherPlatform* platform) { platform_ = platform; }

    std::wstring handleRequest(std::wstring_view request);
    std::wstring dispatch(std::wstring_view commandName, std::wstring_view formIdText,
                          std::wstring_view parameterText);

    // The first registration of a name wins.
    void registerModule(const std::wstring& name, RuntimeModule* module);
    RuntimeModule* findModule(const std::wstring& name) const;

    // The forms table is guarded: timer callbacks look forms up on other threads while
    // the user-interface thread adds and removes forms.
    bool addForm(std::int32_t index, FormInterface* form);
    bool removeForm(std::int32_t index);
    FormInterface* findForm(std::int32_t index);
    FormInterface* findFormByName(std::wstring_view name);
    std::wstring formsList(std::int32_t formIndex);

    std::wstring manifest();

    // Stores the display-mode controller and lets the command thread tick the modules.
    void setTicking(void* displayModeController);
    bool ticking() const { return ticking_.load(); }
    void* displayModeController() const { return displayModeController_; }
    // One turn of the command thread: tick() of every module, in table order.
    void tickModules();

    // Loading ".kex" libraries and the command thread (Windows only).
    bool loadModules(const std::wstring& folder);
    bool loadLibraryFile(const std::wstring& path);
    void stopThread();
    bool threadRunning() const { return thread_ != nullptr; }
    std::uint32_t threadId() const { return threadId_; }
    // The command thread's quit event (a HANDLE); null while no thread runs.
    void* quitEventHandle() const { return quitEvent_; }
    // Stops the thread, releases every library's modules and the libraries, and empties
    // every table.
    void unloadAll();

private:
    bool startThread();
    MethodObject* findMethod(const RuntimeModule& module, std::wstring_view methodName);

    DispatcherPlatform* platform_;
    std::vector<bridge::ModuleLibrary*> libraries_;
    std::map<std::wstring, RuntimeModule*, std::less<>> modules_;
    std::map<std::int32_t, FormInterface*> forms_;
    bridge::Lock formsLock_;
    std::uint32_t threadId_ = 0;
    void* thread_ = nullptr;     // HANDLE
    void* quitEvent_ = nullptr;  // HANDLE
    void* displayModeController_ = nullptr;
    std::atomic<bool> ticking_{false};
    std::int32_t hasEiCounter_ = 0;
    // The key a method is looked up by, kept between commands so that a lookup allocates
    // nothing (the module interface fixes the methods table's key as std::wstring). One
    // serves every command: commands are answered one at a time, as a method's reply lives
    // in its object until its next invoke, and the key is free again before the invoke.
    std::wstring methodKey_;
    ArgumentList spareArguments_;
};

}  // namespace kelvorn
