// The replacement routines behind the player's intercepted imports. Each is __stdcall and
// gets (real function, module, the caller's own arguments), as the interception thunk
// pushes them.
#include "flashhost/interception.h"

#include <mmsystem.h>

#include <cstring>
#include <vector>

#include "base/exception_barrier.h"
#include "base/proc_address.h"
#include "flashhost/ansi_text.h"
#include "flashhost/messages.h"

namespace kelvorn::flash {

namespace {

// Values up to 0xFFFF are integer IDs or atoms, not string pointers, and are never dereferenced.
bool isAtom(const void* name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// The mapped image's base serves as its instance handle, so only calls naming that base are served
// from the image.
bool ownInstance(FlashPlayerModule* module, HINSTANCE instance) {
    return instance && reinterpret_cast<uint8_t*>(instance) == module->imageBase();
}

// ---- urlmon -----------------------------------------------------------------------------

HRESULT WINAPI replaceCreateURLMoniker(FARPROC, FlashPlayerModule* module, IMoniker* context, LPCWSTR url,
                                       IMoniker** out) {
    // Every moniker the player creates is made through createWrappingMoniker, and the real
    // function is never called.
    return createWrappingMoniker(module, context, url, out);
}

// ---- Window classes and windows ---------------------------------------------------------

// The unique name under which a class the player asked for was registered, or null.
const char* uniqueClassName(FlashPlayerModule* module, const char* asked) {
    // The caller must hold handlerLock. Matching is case-insensitive, and the returned pointer
    // lies inside classNames, so callers copy it before releasing the lock.
    for (const auto& [name, unique] : module->classNames)
        if (lstrcmpiA(name.c_str(), asked) == 0) return unique.c_str();
    return nullptr;
}

HWND WINAPI replaceCreateWindowExA(FARPROC real, FlashPlayerModule* module, DWORD exStyle, LPCSTR className,
                                   LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent,
                                   HMENU menu, HINSTANCE instance, LPVOID param) {
    using Fn = HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
    std::string unique;
    if (className && !isAtom(className)) {
        bridge::LockGuard lock(module->resources.handlerLock);
        if (const char* found = uniqueClassName(module, className)) {
            // The name is copied while the lock is held, because the map entry's pointer is not
            // used after the lock ends.
            unique = found;
            className = unique.c_str();
        }
    }
    // Any non-null instance becomes instanceValue, the same one registerUnique gives the copied
    // class.
    if (instance) instance = module->instanceValue;
    return win::functionCast<Fn>(real)(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                      instance, param);
}

// The copy registered under a fresh unique name, remembered in the class-name map.
template <typename ClassStructure>
ATOM registerUnique(FARPROC real, FlashPlayerModule* module, const ClassStructure* original) {
    using Fn = ATOM(WINAPI*)(const ClassStructure*);
    // A null structure or an atom class name is registered unchanged.
    if (!original || isAtom(original->lpszClassName)) return win::functionCast<Fn>(real)(original);
    ClassStructure copy = *original;
    const std::string unique = makeUniqueClassName();
    {
        bridge::LockGuard lock(module->resources.handlerLock);
        // The player's name is paired with the fresh name. Registering the same name twice adds a
        // second pair, and uniqueClassName keeps returning the earlier one.
        module->classNames.emplace_back(original->lpszClassName, unique);
    }
    // unique outlives the real call, so the copy's name pointer stays valid until registration has
    // read it.
    copy.lpszClassName = unique.c_str();
    copy.hInstance = module->instanceValue;
    return win::functionCast<Fn>(real)(&copy);
}

ATOM WINAPI replaceRegisterClassExA(FARPROC real, FlashPlayerModule* module, const WNDCLASSEXA* wc) {
    return registerUnique(real, module, wc);
}

ATOM WINAPI replaceRegisterClassA(FARPROC real, FlashPlayerModule* module, const WNDCLASSA* wc) {
    return registerUnique(real, module, wc);
}

BOOL WINAPI replaceUnregisterClassA(FARPROC real, FlashPlayerModule* module, LPCSTR className, HINSTANCE instance) {
    using Fn = BOOL(WINAPI*)(LPCSTR, HINSTANCE);
    if (className && !isAtom(className)) {
        std::string unique;
        {
            bridge::LockGuard lock(module->resources.handlerLock);
            if (const char* found = uniqueClassName(module, className)) unique = found;
        }
        // A class the player registered is unregistered under its unique name and instanceValue;
        // unmapped names and atoms pass through as given.
        if (!unique.empty()) return win::functionCast<Fn>(real)(unique.c_str(), module->instanceValue);
    }
    return win::functionCast<Fn>(real)(className, instance);
}

// ---- Resources of the image -------------------------------------------------------------

HCURSOR cursorFromImage(FlashPlayerModule* module, LPCSTR name) {
    ResourceData group;
    // The group entry (type 12) is read first; LookupIconIdFromDirectory with FALSE picks the
    // cursor image that best suits the display, and that id is then looked up as type 1. Version
    // 0x00030000 is the resource format CreateIconFromResource expects.
    if (!findResource(module, MAKEINTRESOURCEA(12), name, group)) return nullptr;  // RT_GROUP_CURSOR
    const int id = LookupIconIdFromDirectory(static_cast<PBYTE>(const_cast<void*>(group.data)), FALSE);
    if (id <= 0) return nullptr;
    ResourceData cursor;
    if (!findResource(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(id), cursor)) return nullptr;  // RT_CURSOR
    return reinterpret_cast<HCURSOR>(
        CreateIconFromResource(static_cast<PBYTE>(const_cast<void*>(cursor.data)), cursor.size, FALSE, 0x00030000));
}

HCURSOR WINAPI replaceLoadCursorA(FARPROC real, FlashPlayerModule* module, HINSTANCE instance, LPCSTR name) {
    using Fn = HCURSOR(WINAPI*)(HINSTANCE, LPCSTR);
    // Cursors of any other module come from the real function.
    if (!ownInstance(module, instance)) return win::functionCast<Fn>(real)(instance, name);
    if (!name) return nullptr;
    bridge::LockGuard lock(module->resources.handlerLock);
    const bool byId = isAtom(name);
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    if (byId) {
        // Repeated loads of the same cursor return the handle made the first time, cached by id or
        // by name under handlerLock.
        if (auto it = module->cursorsById.find(id); it != module->cursorsById.end()) return it->second;
    } else if (auto it = module->cursorsByName.find(name); it != module->cursorsByName.end()) {
        return it->second;
    }
    HCURSOR cursor = cursorFromImage(module, name);
    // A failed load is not cached, so the next call tries the image again.
    if (cursor) {
        if (byId)
            module->cursorsById[id] = cursor;
        else
            module->cursorsByName[name] = cursor;
    }
    return cursor;
}

HMENU WINAPI replaceLoadMenuA(FARPROC real, FlashPlayerModule* module, HINSTANCE instance, LPCSTR name) {
    using Fn = HMENU(WINAPI*)(HINSTANCE, LPCSTR);
    if (!ownInstance(module, instance)) return win::functionCast<Fn>(real)(instance, name);
    ResourceData menu;
    if (!name || !findResource(module, MAKEINTRESOURCEA(4), name, menu)) return nullptr;  // RT_MENU
    // The menu template is built straight from the image's RT_MENU (type 4) data.
    return LoadMenuIndirectA(menu.data);
}

// ---- Sound ------------------------------------------------------------------------------

MMRESULT WINAPI replaceWaveOutOpen(FARPROC real, FlashPlayerModule* module, LPHWAVEOUT device, UINT id,
                                   LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    using Fn = MMRESULT(WINAPI*)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
    // soundLock is held across the real call and the map update, and the write and close
    // replacements take the same lock, so a device's entries never change while one of its buffers
    // is being processed.
    bridge::LockGuard lock(module->soundLock);
    const MMRESULT result = win::functionCast<Fn>(real)(device, id, format, callback, instance, flags);
    // A WAVE_FORMAT_QUERY call opens no device, so nothing is recorded for it.
    if (result == MMSYSERR_NOERROR && device && *device && format && !(flags & WAVE_FORMAT_QUERY)) {
        // Bytes per sample per device; 16-bit audio gives 2.
        module->soundSampleSizes[*device] = format->wBitsPerSample / 8;
        // PCM callers may hand a 16-byte PCMWAVEFORMAT whose cbSize is not theirs to read.
        const size_t extra = format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize;
        std::vector<uint8_t> copy(sizeof(WAVEFORMATEX) + extra, 0);
        // For PCM, 16 bytes go into the 18-byte buffer and the zeroed cbSize follows them. For any
        // other tag, 18 + cbSize bytes are copied.
        std::memcpy(copy.data(), format, format->wFormatTag == WAVE_FORMAT_PCM ? 16 : copy.size());
        module->soundFormats[*device] = std::move(copy);
    }
    return result;
}

void processSound(FlashPlayerModule* module, HWAVEOUT device, WAVEHDR* header) {
    // With sound off the buffer is zeroed in place, so silence still reaches the device.
    if (!header || !header->lpData) return;
    if (!module->soundOn) {
        std::memset(header->lpData, 0, header->dwBufferLength);
        return;
    }
    auto sizeIt = module->soundSampleSizes.find(device);
    // The listener sees each buffer before volume scaling, with a null format when the device was
    // never recorded.
    if (module->soundListener) {
        auto formatIt = module->soundFormats.find(device);
        using Listener = void(CALLBACK*)(const WAVEFORMATEX*, const void*, DWORD, void*);
        reinterpret_cast<Listener>(module->soundListener)(
            formatIt == module->soundFormats.end() ? nullptr
                                                   : reinterpret_cast<const WAVEFORMATEX*>(formatIt->second.data()),
            header->lpData, header->dwBufferLength, module->soundListenerUser);
    }
    const LONG volume = module->volume;
    // Full volume (0xFFFF) or an unrecorded device leaves samples unchanged; only 1- and 2-byte
    // samples are scaled.
    if (volume == 0xFFFF || sizeIt == module->soundSampleSizes.end()) return;
    if (sizeIt->second == 1) {
        auto* samples = reinterpret_cast<int8_t*>(header->lpData);
        for (DWORD i = 0; i < header->dwBufferLength; ++i)
            samples[i] = static_cast<int8_t>(samples[i] * volume / 65535);
    } else if (sizeIt->second == 2) {
        auto* samples = reinterpret_cast<int16_t*>(header->lpData);
        for (DWORD i = 0; i < header->dwBufferLength / 2; ++i)
            samples[i] = static_cast<int16_t>(samples[i] * volume / 65535);
    }
}

MMRESULT WINAPI replaceWaveOutWrite(FARPROC real, FlashPlayerModule* module, HWAVEOUT device, LPWAVEHDR header,
                                    UINT size) {
    using Fn = MMRESULT(WINAPI*)(HWAVEOUT, LPWAVEHDR, UINT);
    bridge::LockGuard lock(module->soundLock);
    // The buffer is processed in place before the device receives it.
    processSound(module, device, header);
    return win::functionCast<Fn>(real)(device, header, size);
}

MMRESULT WINAPI replaceWaveOutClose(FARPROC real, FlashPlayerModule* module, HWAVEOUT device) {
    using Fn = MMRESULT(WINAPI*)(HWAVEOUT);
    bridge::LockGuard lock(module->soundLock);
    const MMRESULT result = win::functionCast<Fn>(real)(device);
    // A device is forgotten only when it actually closed.
    if (result == MMSYSERR_NOERROR) {
        module->soundSampleSizes.erase(device);
        module->soundFormats.erase(device);
    }
    return result;
}

// ---- Files and libraries ----------------------------------------------------------------

std::wstring widenAnsi(const char* text) {
    // n counts the terminator, so 1 or less, or 0 on failure, gives an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring out(static_cast<size_t>(n - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    return out;
}

// The player's Base in the ANSI code page; asked for its length first, so that no Base is
// too long for the buffer.
std::string ansiBase(HWND control) {
    if (!control || !IsWindow(control)) return {};
    S1OutBlock probe{nullptr, 0, E_FAIL};
    SendMessageA(control, FHM_BASE_GET_A, 0, reinterpret_cast<LPARAM>(&probe));
    if (FAILED(probe.hr) || probe.length <= 1) return {};
    std::string base(static_cast<size_t>(probe.length), '\0');
    S1OutBlock get{base.data(), probe.length, E_FAIL};
    SendMessageA(control, FHM_BASE_GET_A, 0, reinterpret_cast<LPARAM>(&get));
    if (FAILED(get.hr) || get.length != probe.length) return {};
    base.resize(std::strlen(base.c_str()));
    return base;
}

HANDLE WINAPI replaceCreateFileA(FARPROC real, FlashPlayerModule* module, LPCSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags, HANDLE templateFile) {
    using Fn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    auto createFile = win::functionCast<Fn>(real);
    MemoryPath memory;
    // Only names that parseMemoryPath accepts are redirected; the number selects the control whose
    // Base prefixes the path.
    if (name && parseMemoryPath(widenAnsi(name), memory)) {
        HWND control = nullptr;
        {
            bridge::LockGuard lock(module->resources.windowLock);
            if (auto it = module->resources.windows.find(memory.number); it != module->resources.windows.end())
                control = it->second;
        }
        std::string base = ansiBase(control);
        if (base.empty()) {
            char directory[MAX_PATH + 1] = {};
            const DWORD n = GetCurrentDirectoryA(MAX_PATH, directory);
            // A directory that does not fit in MAX_PATH leaves base empty, so the path begins with
            // a backslash.
            if (n > 0 && n < MAX_PATH) base = directory;
        }
        std::string path = base + "/" + toAnsi(memory.remainder);
        // For example, Base "C:\movies" with remainder "clips/a.flv" becomes
        // "C:\movies\clips\a.flv".
        for (char& c : path)
            if (c == '/') c = '\\';
        HANDLE file = createFile(path.c_str(), access, share, security, disposition, flags, templateFile);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    // Reached for ordinary names and whenever the redirected open fails.
    return createFile(name, access, share, security, disposition, flags, templateFile);
}

HANDLE WINAPI replaceCreateFileW(FARPROC, FlashPlayerModule*, LPCWSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags, HANDLE templateFile) {
    using Fn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    // The real pointer is ignored; kernel32's CreateFileW is looked up on every call, and
    // INVALID_HANDLE_VALUE is returned if it is not found.
    auto createFile = win::procAddress<Fn>(GetModuleHandleA("kernel32.dll"), "CreateFileW");
    if (!createFile) return INVALID_HANDLE_VALUE;
    return createFile(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI replaceFlushInstructionCache(FARPROC real, FlashPlayerModule*, HANDLE process, LPCVOID base, SIZE_T size) {
    using Fn = BOOL(WINAPI*)(HANDLE, LPCVOID, SIZE_T);
    // The player writes code into pages it got as data; make them executable first.
    DWORD old = 0;
    // A null base or zero size skips the protection change, and its result is not checked.
    if (base && size) VirtualProtect(const_cast<LPVOID>(base), size, PAGE_EXECUTE_READWRITE, &old);
    return win::functionCast<Fn>(real)(process, base, size);
}

// The player's support library is left out on purpose: a name whose last component is
// "swsupport.dll" or "swsupport" is refused as if the file were missing.
bool refusedLibrary(const char* name) {
    if (!name) return false;
    // Only a name containing a backslash is tested, so "C:\x\SwSupport.DLL" is refused while a
    // bare "swsupport.dll" is passed to the real function.
    const char* slash = std::strrchr(name, '\\');
    if (!slash) return false;
    return lstrcmpiA(slash, "\\swsupport.dll") == 0 || lstrcmpiA(slash, "\\swsupport") == 0;
}

HMODULE WINAPI replaceLoadLibraryA(FARPROC real, FlashPlayerModule*, LPCSTR name) {
    using Fn = HMODULE(WINAPI*)(LPCSTR);
    if (refusedLibrary(name)) {
        // Refused with the same error code a missing file produces.
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return win::functionCast<Fn>(real)(name);
}

// What a replaced function answers when the host's side of it threw: the failure its
// caller already handles.
template <typename Result>
Result failureOf() noexcept { return Result{}; }  // null handles, FALSE, a zero atom
// HRESULT callers see E_FAIL.
template <>
HRESULT failureOf<HRESULT>() noexcept { return E_FAIL; }
template <>
HANDLE failureOf<HANDLE>() noexcept { return INVALID_HANDLE_VALUE; }  // CreateFileA/W
// Wave callers see MMSYSERR_ERROR.
template <>
MMRESULT failureOf<MMRESULT>() noexcept { return MMSYSERR_ERROR; }

// The one wrapper every replacement is reached through: the player calls it as it would
// the system function, so nothing thrown on the host's side may unwind into the player.
template <auto Replacement>
struct Guarded;
// The partial specialisation takes the result and argument types from the replacement's own
// pointer type.
template <typename Result, typename... Arguments, Result(WINAPI* Replacement)(Arguments...)>
struct Guarded<Replacement> {
    // call keeps the replacement's signature and WINAPI convention, so it can be bound wherever
    // the replacement itself would be.
    static Result WINAPI call(Arguments... arguments) noexcept {
        return exceptionBarrier(failureOf<Result>(), [&] { return Replacement(arguments...); });
    }
};

template <auto Replacement>
void* guarded() noexcept {
    // The address of this replacement's guarded instantiation.
    return reinterpret_cast<void*>(&Guarded<Replacement>::call);
}

struct Interception {
    const char* name;
    void* replacement;
};

// Replacements are looked up by function name alone.
const Interception kInterceptions[] = {
    {"CreateURLMoniker", guarded<&replaceCreateURLMoniker>()},
    {"CreateWindowExA", guarded<&replaceCreateWindowExA>()},
    {"RegisterClassExA", guarded<&replaceRegisterClassExA>()},
    {"RegisterClassA", guarded<&replaceRegisterClassA>()},
    {"UnregisterClassA", guarded<&replaceUnregisterClassA>()},
    {"LoadCursorA", guarded<&replaceLoadCursorA>()},
    {"LoadMenuA", guarded<&replaceLoadMenuA>()},
    {"waveOutOpen", guarded<&replaceWaveOutOpen>()},
    {"waveOutWrite", guarded<&replaceWaveOutWrite>()},
    {"waveOutClose", guarded<&replaceWaveOutClose>()},
    {"CreateFileA", guarded<&replaceCreateFileA>()},
    {"CreateFileW", guarded<&replaceCreateFileW>()},
    {"FlushInstructionCache", guarded<&replaceFlushInstructionCache>()},
    {"LoadLibraryA", guarded<&replaceLoadLibraryA>()},
};

}  // namespace

// The library name is ignored and function names match case-insensitively; null means the name is
// not in the table.
void* playerInterception(const char*, const char* function) {
    if (!function) return nullptr;
    for (const auto& entry : kInterceptions)
        if (lstrcmpiA(entry.name, function) == 0) return entry.replacement;
    return nullptr;
}

}  // namespace kelvorn::flash
