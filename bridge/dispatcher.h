// The dispatcher: the one object that answers every command a movie sends. It holds the
// table of runtime modules and the table of live forms.
//
// Answering a command (reading the request, the special commands, routing, the forms
// list, the manifest, escaping) is Windows-free and tested natively; what needs the
// system (message boxes, the debugger trace, the machine's folders) goes through
// DispatcherPlatform. Loading ".kex" libraries and the command thread that ticks the
// modules belong to ModuleLibraries (bridge/module_libraries.h), which registers into a
// dispatcher and must go before it.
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

class Dispatcher {
public:
    // What one command may bring: a longer parameter text, or more arguments, is refused
    // with an empty reply before it is split, so that a hostile movie cannot make the host
    // hold several copies of hundreds of megabytes.
    static constexpr std::size_t kMaxParameterCharacters = 16u * 1024 * 1024;
    static constexpr std::size_t kMaxArguments = 65536;

    explicit Dispatcher(DispatcherPlatform* platform = nullptr);
    ~Dispatcher() = default;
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

    // Empties the module and form tables (the modules' libraries are about to go).
    void clear();

private:
    MethodObject* findMethod(const RuntimeModule& module, std::wstring_view methodName);

    DispatcherPlatform* platform_;
    std::map<std::wstring, RuntimeModule*, std::less<>> modules_;
    std::map<std::int32_t, FormInterface*> forms_;
    bridge::Lock formsLock_;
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
