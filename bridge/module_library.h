// One loaded ".kex" file: the library handle, its two entry points and the module objects
// it handed out. The objects belong to the library file; this object only frees the
// library when it goes.
#pragma once

#include "base/unique_handle.h"
#include "include/runtime_module.h"

#include <windows.h>

#include <vector>

namespace kelvorn::bridge {

class ModuleLibrary {
public:
    // The two exports, with the C calling convention.
    using GetNumPlugins = int(__cdecl*)();
    using GetPluginInstance = RuntimeModule*(__cdecl*)(int);

    win::UniqueLibrary library;  // declared first, so the entry points and objects go before it
    GetPluginInstance getPluginInstance = nullptr;
    GetNumPlugins getNumPlugins = nullptr;
    std::vector<RuntimeModule*> instances;
};

}  // namespace kelvorn::bridge
