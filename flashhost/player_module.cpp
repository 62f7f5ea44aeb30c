/*
 * Maps a player image held in memory into a FlashPlayerModule, registers an ANSI and a wide
 * control window class whose procedure is reached through a thunk carrying the module pointer, and
 * finds exports and resources inside the mapped image. loadPlayerModule maps the image and then
 * registers the classes, destroying the module and reporting a reason if either step fails. The
 * constructor initialises COM and starts a process-wide working-set trim timer; the destructor
 * undoes these so that intercepted imports keep working until the image is unloaded. Every lookup
 * into the image goes through ImageView bounds checks.
 */
#include "flashhost/player_module.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/exception_barrier.h"
#include "base/proc_address.h"
#include "flashhost/control_site.h"
#include "flashhost/image_mapping.h"
#include "flashhost/interception.h"

namespace kelvorn::flash {

namespace {

// ---- Thunks ----------------------------------------------------------------------------

win::UniqueVirtualMemory writeThunk(const uint8_t* bytes, size_t size) {
    // Committed as executable and writable, because the thunk is run as code.
    win::UniqueVirtualMemory memory(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!memory) return memory;
    std::memcpy(memory.get(), bytes, size);
    // Flushes the instruction cache so the freshly copied bytes are what executes.
    FlushInstructionCache(GetCurrentProcess(), memory.get(), size);
    return memory;
}

void putImm32(uint8_t* at, const void* value) {
    // Only the low 32 bits of the pointer are stored in the 4-byte slot.
    uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    std::memcpy(at, &v, 4);
}

// ---- Window classes --------------------------------------------------------------------

LRESULT CALLBACK classProcedure(FlashPlayerModule* module, HWND window, UINT message, WPARAM wp, LPARAM lp) noexcept {
    if (message == WM_CREATE) {
        // -1 refuses the window, as a failed creation must.
        return exceptionBarrier(LRESULT{-1},
                                [&] { return createControlSite(module, window, reinterpret_cast<CREATESTRUCTW*>(lp)); });
    }
    // The wide class makes Unicode windows; their default processing must be the wide one
    // or window texts arrive cut at the first character.
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wp, lp) : DefWindowProcA(window, message, wp, lp);
}

bool registerClasses(FlashPlayerModule* module) {
    // The thunk must exist before either class, since both classes use it as their window
    // procedure.
    module->windowProcThunk = makeWindowProcThunk(module, reinterpret_cast<void*>(&classProcedure));
    if (!module->windowProcThunk) return false;
    module->ansiClassName = makeUniqueClassName();
    // Class names are one namespace for ANSI and wide registrations: a wide class under
    // the ANSI class's name would be refused, and no control window could be made. The
    // wide class gets a unique name of its own.
    const std::string wideName = makeUniqueClassName();
    // The generated names contain only ASCII characters, so widening each char yields the same
    // name.
    module->wideClassName.assign(wideName.begin(), wideName.end());

    WNDCLASSEXA ansi{};
    ansi.cbSize = sizeof ansi;
    // CS_GLOBALCLASS lets windows of these classes be created from other modules in the process.
    ansi.style = CS_GLOBALCLASS | CS_DBLCLKS;
    ansi.lpfnWndProc = reinterpret_cast<WNDPROC>(module->windowProcThunk.get());
    ansi.hInstance = module->instanceValue;
    ansi.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ansi.lpszClassName = module->ansiClassName.c_str();
    module->ansiClassAtom = RegisterClassExA(&ansi);

    // RegisterClassExW is looked up at run time; without it, wideClassAtom stays 0 and
    // createControlWindow refuses to create windows.
    if (const win::UniqueLibrary user32{LoadLibraryA("user32.dll")}) {
        using RegisterW = ATOM(WINAPI*)(const WNDCLASSEXW*);
        if (auto registerW = win::procAddress<RegisterW>(user32.get(), "RegisterClassExW")) {
            WNDCLASSEXW wide{};
            wide.cbSize = sizeof wide;
            wide.style = ansi.style;
            wide.lpfnWndProc = ansi.lpfnWndProc;
            wide.hInstance = module->instanceValue;
            wide.hbrBackground = ansi.hbrBackground;
            wide.lpszClassName = module->wideClassName.c_str();
            module->wideClassAtom = registerW(&wide);
        }
    }
    // Only the ANSI registration decides success.
    return module->ansiClassAtom != 0;
}

// Runs every 10 seconds through the timer set in the constructor; passing -1 for both sizes asks
// the system to trim the process's working set.
void CALLBACK trimWorkingSet(HWND, UINT, UINT_PTR, DWORD) noexcept {
    using SetSize = BOOL(WINAPI*)(HANDLE, SIZE_T, SIZE_T);
    if (auto set = win::procAddress<SetSize>(GetModuleHandleA("kernel32.dll"), "SetProcessWorkingSetSize"))
        set(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

// The resource tree is addressed by offsets from its root; every directory, entry and
// name is checked against the resource directory before it is read.
bool entryMatches(const ImageView& tree, const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const char* wanted) {
    // Values up to 0xFFFF are integer resource ids rather than string pointers, and can match only
    // entries that have ids.
    const bool isId = reinterpret_cast<uintptr_t>(wanted) <= 0xFFFF;
    if (isId) return !entry.NameIsString && entry.Id == static_cast<WORD>(reinterpret_cast<uintptr_t>(wanted));
    if (!entry.NameIsString) return false;
    // A string name is a length word followed by that many WCHARs, both checked to lie inside the
    // tree.
    const auto* length = tree.at<WORD>(entry.NameOffset);
    const auto* text = length ? tree.at<WCHAR>(entry.NameOffset + 2, *length) : nullptr;
    if (!text) return false;
    char ansi[512];
    // Converted with the ANSI code page into at most 511 bytes; a failed conversion leaves an
    // empty string, which matches only an empty wanted name.
    int n = WideCharToMultiByte(CP_ACP, 0, text, *length, ansi, sizeof ansi - 1, nullptr, nullptr);
    ansi[n > 0 ? n : 0] = '\0';
    // Case-sensitive comparison.
    return lstrcmpA(ansi, wanted) == 0;
}

// The entries of the resource directory at `offset`, or null when they do not fit.
const IMAGE_RESOURCE_DIRECTORY_ENTRY* resourceEntries(const ImageView& tree, uint32_t offset, int& count) {
    const auto* directory = tree.at<IMAGE_RESOURCE_DIRECTORY>(offset);
    if (!directory) return nullptr;
    // Named and id entries follow the directory header as one array.
    count = directory->NumberOfNamedEntries + directory->NumberOfIdEntries;
    return tree.at<IMAGE_RESOURCE_DIRECTORY_ENTRY>(offset + sizeof(IMAGE_RESOURCE_DIRECTORY), count);
}

// The offset of the subdirectory that `key` names, or 0 (the root is never a subdirectory).
uint32_t subdirectory(const ImageView& tree, uint32_t offset, const char* key) {
    int count = 0;
    const auto* entries = resourceEntries(tree, offset, count);
    for (int i = 0; entries && i < count; ++i)
        if (entries[i].DataIsDirectory && entryMatches(tree, entries[i], key)) return entries[i].OffsetToDirectory;
    return 0;
}

}  // namespace

// ---- Public operations -----------------------------------------------------------------

win::UniqueVirtualMemory makeWindowProcThunk(void* object, void* procedure) {
    // The object pointer goes into the slot at byte 2 and the procedure pointer into the slot at
    // byte 8 of this fixed sequence.
    uint8_t bytes[13] = {0x58, 0x68, 0, 0, 0, 0, 0x50, 0x68, 0, 0, 0, 0, 0xC3};
    putImm32(bytes + 2, object);
    putImm32(bytes + 8, procedure);
    return writeThunk(bytes, sizeof bytes);
}

win::UniqueVirtualMemory makeInterceptionThunk(void* context, void* real, void* replacement) {
    // Context, real and replacement go into the slots at bytes 2, 7 and 13.
    uint8_t bytes[18] = {0x58, 0x68, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0x50, 0x68, 0, 0, 0, 0, 0xC3};
    putImm32(bytes + 2, context);
    putImm32(bytes + 7, real);
    putImm32(bytes + 13, replacement);
    return writeThunk(bytes, sizeof bytes);
}

std::string makeUniqueClassName() {
    char name[64];
    GUID guid;
    if (SUCCEEDED(CoCreateGuid(&guid))) {
        // The fourth group takes Data4's last four bytes: together with Data1..Data3 that
        // keeps the whole version-4 GUID's randomness of practical interest.
        uint32_t tail = (static_cast<uint32_t>(guid.Data4[4]) << 24) | (guid.Data4[5] << 16) |
                        (guid.Data4[6] << 8) | guid.Data4[7];
        std::snprintf(name, sizeof name, "%.8x_%.8x_%.8x_%.8x", static_cast<unsigned>(guid.Data1),
                      static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3), static_cast<unsigned>(tail));
    } else {
        // The fallback's counter is shared by all callers in the process.
        static LONG sequence = 0;
        // Two names asked for within one tick must still differ.
        std::snprintf(name, sizeof name, "quillon__%lu_%ld", static_cast<unsigned long>(GetTickCount()),
                      InterlockedIncrement(&sequence));
    }
    return name;
}

// Loads urlmon once, under the lock, and keeps the two export addresses; if the load fails, the
// next call tries again. Missing exports come back as null entries.
RealUrlmon ResourceContext::realUrlmon() {
    bridge::LockGuard guard(urlmonLock);
    if (!urlmon) {
        urlmon.reset(LoadLibraryA("urlmon.dll"));
        if (urlmon) {
            urlmonEntries = {GetProcAddress(urlmon.get(), "CreateURLMoniker"),
                             GetProcAddress(urlmon.get(), "RegisterBindStatusCallback")};
        }
    }
    return urlmonEntries;
}

FlashPlayerModule::FlashPlayerModule() {
    // SUCCEEDED also covers S_FALSE, which needs a matching CoUninitialize just like S_OK.
    comInitialised = SUCCEEDED(CoInitialize(nullptr));
    // A timer without a window fires through the message loop of the thread that made it, every
    // 10000 ms.
    trimTimer = SetTimer(nullptr, 0, 10000, trimWorkingSet);
}

FlashPlayerModule::~FlashPlayerModule() {
    // Pending streams and handlers go first, while the image and urlmon are still loaded.
    releaseResourceContext(this);
    // The classes are unregistered before the thunk that serves as their procedure is freed.
    if (ansiClassAtom) UnregisterClassA(reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ansiClassAtom)), instanceValue);
    if (wideClassAtom) UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(wideClassAtom)), instanceValue);
    windowProcThunk.reset();  // no window of the classes is left to call it
    if (trimTimer) KillTimer(nullptr, trimTimer);
    if (comInitialised) CoUninitialize();
    // The player's detach still calls its intercepted imports (it unregisters its window
    // class): the locks and maps they use go only after the image.
    unloadImage(this);
    soundSampleSizes.clear();
    soundFormats.clear();
    cursorsById.clear();  // cursors made from the image stay: they may still be in use
    cursorsByName.clear();
    classNames.clear();
    // urlmon is freed only after the image, whose detach may still reach intercepted functions.
    resources.urlmon.reset();
    interceptionThunks.clear();
}

FlashPlayerModule* loadPlayerModule(const void* image, size_t size, InterceptionLookup interceptions,
                                    std::string* failure) {
    std::string reason;
    auto module = std::make_unique<FlashPlayerModule>();
    module->interceptions = interceptions;
    if (!image || !size) {
        // A null image or a size of 0 is refused before any mapping is tried.
        reason = "no image was given";  // only images in memory: no registry, no files
    } else {
        reason = mapImage(module.get(), static_cast<const uint8_t*>(image), size);
        // The classes are registered only once the image has mapped.
        if (reason.empty() && !registerClasses(module.get())) reason = "the control window class cannot be registered";
    }
    // On failure, the unique_ptr destroys the partly built module, and the reason is logged and
    // copied out.
    if (reason.empty()) return module.release();
    OutputDebugStringA(("Kelvorn: the player image is refused: " + reason + "\n").c_str());
    if (failure) *failure = std::move(reason);
    return nullptr;
}

bool destroyPlayerModule(FlashPlayerModule* module) {
    if (!module) return false;
    delete module;
    return true;
}

HWND createControlWindow(FlashPlayerModule* module, DWORD exStyle, const wchar_t* windowName, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    // Control windows are always wide; without a wide class, no window can be made.
    if (!module || !module->wideClassAtom) return nullptr;
    using CreateW = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
    auto create = win::procAddress<CreateW>(GetModuleHandleA("user32.dll"), "CreateWindowExW");
    if (!create) return nullptr;
    // The atom is passed in place of a class name.
    return create(exStyle, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(module->wideClassAtom)), windowName, style,
                  x, y, width, height, parent, menu, instance, param);
}

void* findExport(const FlashPlayerModule* module, const char* name) {
    const ImageView view = imageView(module);
    const IMAGE_DATA_DIRECTORY* dir = view.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!dir || !name) return nullptr;
    const auto* exports = view.at<IMAGE_EXPORT_DIRECTORY>(dir->VirtualAddress);
    if (!exports) return nullptr;
    const auto* names = view.at<DWORD>(exports->AddressOfNames, exports->NumberOfNames);
    const auto* ordinals = view.at<WORD>(exports->AddressOfNameOrdinals, exports->NumberOfNames);
    const auto* functions = view.at<DWORD>(exports->AddressOfFunctions, exports->NumberOfFunctions);
    if (!names || !ordinals || !functions) return nullptr;
    void* found = nullptr;
    // Every name is scanned, and a later match replaces an earlier one. A match counts only when
    // its ordinal is within range and its address lies inside the image.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* exported = view.string(names[i]);
        if (!exported || lstrcmpA(exported, name) != 0 || ordinals[i] >= exports->NumberOfFunctions) continue;
        if (view.contains(functions[ordinals[i]], 1)) found = module->imageBase() + functions[ordinals[i]];
    }
    return found;
}

bool findResource(const FlashPlayerModule* module, const char* type, const char* name, ResourceData& out) {
    const ImageView image = imageView(module);
    const IMAGE_DATA_DIRECTORY* dir = image.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (!dir) return false;
    const ImageView tree{image.base + dir->VirtualAddress, dir->Size};
    // The resource tree has three levels: type, then name, then language entries under that name.
    const uint32_t byType = subdirectory(tree, 0, type);
    const uint32_t byName = byType ? subdirectory(tree, byType, name) : 0;
    int count = 0;
    const auto* entries = byName ? resourceEntries(tree, byName, count) : nullptr;
    if (!entries) return false;
    // Languages are tried in this order; each entry's Id is compared with the low word of the
    // candidate. For example, an entry with Id 1033 matches the last candidate when no earlier
    // locale found an entry.
    const LCID languages[] = {GetThreadLocale(), GetSystemDefaultLCID(), GetUserDefaultLCID(), 0, 1033};
    for (LCID language : languages) {
        for (int i = 0; i < count; ++i) {
            if (entries[i].NameIsString || entries[i].DataIsDirectory || entries[i].Id != LOWORD(language)) continue;
            const auto* data = tree.at<IMAGE_RESOURCE_DATA_ENTRY>(entries[i].OffsetToData);
            // A matching entry whose data lies outside the image ends the search with false; no
            // further language is tried.
            if (!data || !image.contains(data->OffsetToData, data->Size)) return false;
            out.data = module->imageBase() + data->OffsetToData;
            out.size = data->Size;
            return true;
        }
    }
    return false;
}

// Lets smart pointers destroy a module the same way destroyPlayerModule does.
void PlayerModuleDeleter::operator()(FlashPlayerModule* module) const noexcept { destroyPlayerModule(module); }

}  // namespace kelvorn::flash
