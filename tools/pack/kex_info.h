// What a ".kex" file says about itself without being loaded: the library name its linker
// recorded in the export directory ("forms.kex"), and the class names it lists in the
// optional export "KelvornModuleClasses" (module_sdk.h, KELVORN_MODULE_CLASSES).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvorn::pack {

struct KexInfo {
    std::string libraryName;
    std::vector<std::string> classes;
};

// Nothing when the bytes are not a Windows DLL this tool can read.
std::optional<KexInfo> describeKex(const std::vector<std::uint8_t>& bytes);

}  // namespace kelvorn::pack
