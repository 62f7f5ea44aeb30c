// Conversions between function pointer types for what GetProcAddress returns and for the
// real functions the player's intercepted imports are handed as FARPROC. FARPROC only says
// "some exported function"; calling through it needs the export's own type. The conversion
// goes through the generic function pointer type `void (*)()`, which converts to every
// other function pointer type and back unchanged and tells the compiler the change of type
// is meant (a direct cast between unrelated function types is the mistake its warning is
// there to catch).
#pragma once

#include <windows.h>

#include <type_traits>

namespace kelvorn::win {

template <typename Pointer>
inline constexpr bool kIsFunctionPointer =
    std::is_pointer_v<Pointer> && std::is_function_v<std::remove_pointer_t<Pointer>>;

// `procedure` as a pointer to the function type `Function`; null stays null.
template <typename Function, typename Procedure>
Function functionCast(Procedure procedure) noexcept {
    static_assert(kIsFunctionPointer<Function> && kIsFunctionPointer<Procedure>,
                  "functionCast converts between function pointer types only");
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(procedure));
}

// The export `name` of `module` with its own type; null when either is missing.
template <typename Function>
Function procAddress(HMODULE module, const char* name) noexcept {
    return module ? functionCast<Function>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace kelvorn::win
