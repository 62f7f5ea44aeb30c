// The start-up code that registers a program's unwind tables first asks whether a shared
// libgcc DLL is loaded, so as to register them with that copy. Our programs link libgcc
// statically and never share it, so the answer cannot matter; yet under Wine asking for a
// module that is not loaded searches the whole DLL path on disk, about 0.6 ms of every
// start (more than half of what the stand-in player's start-up code costs).
// kelvorn_answer_libgcc_lookup (cmake/KelvornLibgccLookup.cmake) links this file into a
// program and sends that code's GetModuleHandleA here; every other name goes to the real
// function. Like base/terminate_handler.cpp it must be an object of the program itself.
#include <windows.h>

namespace {

// The name the registration code asks for, whatever libgcc's exception model.
bool isSharedLibgcc(LPCSTR name) {
    if (!name) return false;
    const char prefix[] = "libgcc_s_";
    for (int i = 0; prefix[i]; ++i)
        if (name[i] != prefix[i]) return false;
    return true;
}

}  // namespace

extern "C" {

// The import slot that --wrap calls the original, and the one that takes its place (ld
// keeps the target's leading underscore in front of its __real_ and __wrap_ prefixes).
extern HMODULE(WINAPI* const realModuleHandleImport)(LPCSTR) __asm__("___real__imp__GetModuleHandleA@4");

HMODULE WINAPI kelvornStartUpModuleHandle(LPCSTR name) {
    if (isSharedLibgcc(name)) return nullptr;
    return realModuleHandleImport(name);
}

HMODULE(WINAPI* wrappedModuleHandleImport)(LPCSTR) __asm__("___wrap__imp__GetModuleHandleA@4") =
    kelvornStartUpModuleHandle;

}  // extern "C"
