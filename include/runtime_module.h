// The runtime-module interface: every class a movie can call is a RuntimeModule holding
// MethodObjects. Built-in classes derive from these classes inside the executable;
// ".kex" libraries derive from them in a separate build and hand their objects to the
// host through two C exports:
//
//   extern "C" __declspec(dllexport) int GetNumPlugins(void);
//   extern "C" __declspec(dllexport) kelvorn::RuntimeModule* GetPluginInstance(int index);
//
// Host and library share these objects, so their layout is a binary contract: see
// docs/runtime-modules.md before changing anything here. The "slot" comments number the
// virtual operations from the destructor, slot 0 (docs/runtime-modules.md, Slots).
// module_sdk.h has the helpers for writing one (docs/sdk.md). Everything is inline, so a
// library needs this header and nothing else of the host.
#pragma once

#include "form_interface.h"

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace kelvorn {

class Dispatcher;

// The decoded arguments of one command, in order.
using ArgumentList = std::vector<std::wstring>;

class MethodObject {
public:
    MethodObject() = default;
    MethodObject(const MethodObject&) = delete;
    MethodObject& operator=(const MethodObject&) = delete;

    virtual ~MethodObject() = default;  // slot 0
    // Runs the method for the calling form and returns the characters of `result`. The
    // host copies them at once; they stay valid until the next invoke of this object.
    virtual const wchar_t* invoke(FormInterface* form, const ArgumentList& arguments) = 0;  // slot 1
    virtual std::wstring name() = 0;  // slot 2

    // The reply of the last invoke, in the bridge's value syntax.
    std::wstring result;
};

class RuntimeModule {
public:
    RuntimeModule(std::wstring author, std::wstring version, std::wstring name)
        : author(std::move(author)), version(std::move(version)), name(std::move(name)) {}
    RuntimeModule(const RuntimeModule&) = delete;
    RuntimeModule& operator=(const RuntimeModule&) = delete;

    virtual ~RuntimeModule() { RuntimeModule::releaseMethods(); }  // slot 0
    // Creates the method objects (addMethod each); false refuses the module.
    virtual bool initialise() = 0;  // slot 1
    virtual void releaseMethods() {  // slot 2
        for (auto& entry : methods) delete entry.second;
        methods.clear();
    }
    // About every 40 ms on the host's command thread, never on a user-interface thread.
    virtual void tick() = 0;  // slot 3

    // The first method of a name wins; the table owns what it accepted.
    void addMethod(MethodObject* method) {
        if (method) methods.emplace(method->name(), method);
    }
    MethodObject* findMethod(const std::wstring& methodName) const {
        auto found = methods.find(methodName);
        return found == methods.end() ? nullptr : found->second;
    }

    std::wstring author;
    std::wstring version;
    std::wstring name;  // the full bridge name, "kel." included
    std::map<std::wstring, MethodObject*> methods;
    Dispatcher* host = nullptr;  // set by the host for modules of ".kex" files
    bool enabled = true;
};

// The layout this version of the contract fixes (docs/runtime-modules.md). A library or
// host whose toolchain lays these classes out differently does not compile.
#if defined(__MINGW32__) && defined(__i386__)
static_assert(_GLIBCXX_USE_CXX11_ABI == 1, "runtime modules use the C++11 string ABI of libstdc++");
static_assert(sizeof(wchar_t) == 2 && sizeof(void*) == 4);
static_assert(sizeof(std::wstring) == 24 && sizeof(std::map<std::wstring, MethodObject*>) == 24 &&
              sizeof(ArgumentList) == 12);
static_assert(sizeof(MethodObject) == 28 && sizeof(RuntimeModule) == 108 && sizeof(FormInterface) == 80);
#endif

}  // namespace kelvorn
