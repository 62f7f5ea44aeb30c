#include "flashhost/player_module.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "flashhost/control_site.h"
#include "flashhost/interception.h"

namespace kelvorn::flash {

namespace {

// ---- Thunks ----------------------------------------------------------------------------

void* writeThunk(const uint8_t* bytes, size_t size) {
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (!memory) return nullptr;
    std::memcpy(memory, bytes, size);
    FlushInstructionCache(GetCurrentProcess(), memory, size);
    return memory;
}

void putImm32(uint8_t* at, const void* value) {
    uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    std::memcpy(at, &v, 4);
}

// ---- Image access ----------------------------------------------------------------------

IMAGE_NT_HEADERS32* ntHeaders(uint8_t* base) {
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

const IMAGE_DATA_DIRECTORY* directory(const FlashPlayerModule* module, int index) {
    if (!module || !module->imageBase) return nullptr;
    IMAGE_NT_HEADERS32* nt = ntHeaders(module->imageBase);
    if (static_cast<DWORD>(index) >= nt->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
    const IMAGE_DATA_DIRECTORY* d = &nt->OptionalHeader.DataDirectory[index];
    return d->VirtualAddress ? d : nullptr;
}

// The file image's headers and sections must lie inside the bytes given; a truncated or
// damaged image fails to load instead of being read past its end.
bool imageFits(const uint8_t* file, size_t size) {
    if (size < sizeof(IMAGE_DOS_HEADER)) return false;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file);
    if (dos->e_lfanew < 0 || static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > size) return false;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file + dos->e_lfanew);
    const auto& opt = nt->OptionalHeader;
    if (opt.SizeOfHeaders > size || opt.SizeOfHeaders > opt.SizeOfImage || opt.SizeOfImage == 0) return false;
    size_t sectionsAt = static_cast<size_t>(dos->e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) +
                        nt->FileHeader.SizeOfOptionalHeader;
    if (sectionsAt + nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > size) return false;
    auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(file + sectionsAt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto& s = sections[i];
        DWORD copy = s.Misc.VirtualSize < s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        if (static_cast<uint64_t>(s.VirtualAddress) + s.Misc.VirtualSize > opt.SizeOfImage) return false;
        if (copy && static_cast<uint64_t>(s.PointerToRawData) + copy > size) return false;
    }
    return true;
}

void relocate(uint8_t* base, IMAGE_NT_HEADERS32* nt) {
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (dir.Size == 0) return;
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)) - nt->OptionalHeader.ImageBase;
    DWORD offset = 0;
    while (offset < dir.Size) {
        auto* block = reinterpret_cast<IMAGE_BASE_RELOCATION*>(base + dir.VirtualAddress + offset);
        const DWORD blockSize = block->SizeOfBlock;
        if (blockSize < 8) break;  // a zero size would never advance
        if (blockSize > 9) {
            auto* entries = reinterpret_cast<const uint16_t*>(block + 1);
            const DWORD count = (blockSize - 8) / 2;
            for (DWORD i = 0; i < count; ++i) {
                if (entries[i] <= 0x0FFF) continue;  // type 0: padding
                auto* target = reinterpret_cast<uint32_t*>(base + block->VirtualAddress + (entries[i] & 0x0FFF));
                *target += delta;
            }
        }
        offset += blockSize;
    }
}

void resolveImports(FlashPlayerModule* module, uint8_t* base, IMAGE_NT_HEADERS32* nt) {
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.Size == 0 || dir.VirtualAddress == 0) return;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        const char* dllName = reinterpret_cast<const char*>(base + desc->Name);
        HMODULE dll = LoadLibraryA(dllName);
        module->dependencies.push_back(dll);
        for (auto* slot = reinterpret_cast<uint32_t*>(base + desc->FirstThunk); *slot; ++slot) {
            const uint32_t entry = *slot;
            if (entry & IMAGE_ORDINAL_FLAG32) {
                FARPROC address = dll ? GetProcAddress(dll, MAKEINTRESOURCEA(entry & 0xFFFF)) : nullptr;
                *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
                continue;
            }
            const char* name = reinterpret_cast<const char*>(base + entry + 2);
            void* address = dll ? reinterpret_cast<void*>(GetProcAddress(dll, name)) : nullptr;
            if (module->interceptions) {
                if (void* replacement = module->interceptions(dllName, name)) {
                    if (void* thunk = makeInterceptionThunk(module, address, replacement)) {
                        module->interceptionThunks.push_back(thunk);
                        address = thunk;
                    }
                }
            }
            *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
            module->imports.push_back({dllName, name, reinterpret_cast<void**>(slot)});
        }
    }
}

void unloadImage(FlashPlayerModule* module) {
    if (!module->imageBase) return;
    if (module->entryPoint) {
        module->entryPoint(reinterpret_cast<HINSTANCE>(module->imageBase), DLL_THREAD_DETACH, nullptr);
        module->entryPoint(reinterpret_cast<HINSTANCE>(module->imageBase), DLL_PROCESS_DETACH, nullptr);
    }
    VirtualFree(module->imageBase, 0, MEM_RELEASE);
    module->imageBase = nullptr;
    module->entryPoint = nullptr;
    module->imports.clear();
    for (HMODULE dll : module->dependencies)
        if (dll) FreeLibrary(dll);
    module->dependencies.clear();
}

bool mapImage(FlashPlayerModule* module, const uint8_t* file, size_t size) {
    unloadImage(module);
    if (!imageFits(file, size)) return false;
    auto* fileNt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file + reinterpret_cast<const IMAGE_DOS_HEADER*>(file)->e_lfanew);
    const DWORD imageSize = fileNt->OptionalHeader.SizeOfImage;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, imageSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (!base) return false;
    std::memcpy(base, file, fileNt->OptionalHeader.SizeOfHeaders);
    IMAGE_NT_HEADERS32* nt = ntHeaders(base);
    auto* sections = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto& s = sections[i];
        std::memset(base + s.VirtualAddress, 0, s.Misc.VirtualSize);
        DWORD copy = s.Misc.VirtualSize < s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        if (copy) std::memcpy(base + s.VirtualAddress, file + s.PointerToRawData, copy);
    }
    relocate(base, nt);
    module->imageBase = base;  // set before the imports, so that a failure unloads it
    resolveImports(module, base, nt);
    FlushInstructionCache(GetCurrentProcess(), base, imageSize);
    if (nt->OptionalHeader.AddressOfEntryPoint) {
        module->entryPoint = reinterpret_cast<FlashPlayerModule::EntryPoint>(base + nt->OptionalHeader.AddressOfEntryPoint);
        module->entryPoint(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr);
        module->entryPoint(reinterpret_cast<HINSTANCE>(base), DLL_THREAD_ATTACH, nullptr);
    }
    return true;
}

// ---- Window classes --------------------------------------------------------------------

LRESULT CALLBACK classProcedure(FlashPlayerModule* module, HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_CREATE) return createControlSite(module, window, reinterpret_cast<CREATESTRUCTW*>(lp));
    // The wide class makes Unicode windows; their default processing must be the wide one
    // or window texts arrive cut at the first character.
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wp, lp) : DefWindowProcA(window, message, wp, lp);
}

bool registerClasses(FlashPlayerModule* module) {
    module->windowProcThunk = makeWindowProcThunk(module, reinterpret_cast<void*>(&classProcedure));
    if (!module->windowProcThunk) return false;
    module->ansiClassName = makeUniqueClassName();
    // Class names are one namespace for ANSI and wide registrations: a wide class under
    // the ANSI class's name would be refused, and no control window could be made. The
    // wide class gets a unique name of its own.
    const std::string wideName = makeUniqueClassName();
    module->wideClassName.assign(wideName.begin(), wideName.end());

    WNDCLASSEXA ansi{};
    ansi.cbSize = sizeof ansi;
    ansi.style = CS_GLOBALCLASS | CS_DBLCLKS;
    ansi.lpfnWndProc = reinterpret_cast<WNDPROC>(module->windowProcThunk);
    ansi.hInstance = module->instanceValue;
    ansi.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ansi.lpszClassName = module->ansiClassName.c_str();
    module->ansiClassAtom = RegisterClassExA(&ansi);

    if (HMODULE user32 = LoadLibraryA("user32.dll")) {
        using RegisterW = ATOM(WINAPI*)(const WNDCLASSEXW*);
        if (auto registerW = procAddress<RegisterW>(user32, "RegisterClassExW")) {
            WNDCLASSEXW wide{};
            wide.cbSize = sizeof wide;
            wide.style = ansi.style;
            wide.lpfnWndProc = ansi.lpfnWndProc;
            wide.hInstance = module->instanceValue;
            wide.hbrBackground = ansi.hbrBackground;
            wide.lpszClassName = module->wideClassName.c_str();
            module->wideClassAtom = registerW(&wide);
        }
        FreeLibrary(user32);
    }
    return module->ansiClassAtom != 0;
}

void CALLBACK trimWorkingSet(HWND, UINT, UINT_PTR, DWORD) {
    using SetSize = BOOL(WINAPI*)(HANDLE, SIZE_T, SIZE_T);
    if (auto set = procAddress<SetSize>(GetModuleHandleA("kernel32.dll"), "SetProcessWorkingSetSize"))
        set(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

bool languageMatches(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const char* wanted, const uint8_t* root) {
    const bool isId = reinterpret_cast<uintptr_t>(wanted) <= 0xFFFF;
    if (isId) return !entry.NameIsString && entry.Id == static_cast<WORD>(reinterpret_cast<uintptr_t>(wanted));
    if (!entry.NameIsString) return false;
    auto* name = reinterpret_cast<const IMAGE_RESOURCE_DIR_STRING_U*>(root + entry.NameOffset);
    char ansi[512];
    int n = WideCharToMultiByte(CP_ACP, 0, name->NameString, name->Length, ansi, sizeof ansi - 1, nullptr, nullptr);
    ansi[n > 0 ? n : 0] = '\0';
    return lstrcmpA(ansi, wanted) == 0;
}

const IMAGE_RESOURCE_DIRECTORY* subdirectory(const uint8_t* root, const IMAGE_RESOURCE_DIRECTORY* dir, const char* key) {
    auto* entries = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(dir + 1);
    const int count = dir->NumberOfNamedEntries + dir->NumberOfIdEntries;
    for (int i = 0; i < count; ++i)
        if (entries[i].DataIsDirectory && languageMatches(entries[i], key, root))
            return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root + entries[i].OffsetToDirectory);
    return nullptr;
}

struct ProcessModuleHolder {
    FlashPlayerModule* module = nullptr;
    ~ProcessModuleHolder() { destroyPlayerModule(std::exchange(module, nullptr)); }
};
ProcessModuleHolder& holder() {
    static ProcessModuleHolder instance;
    return instance;
}

}  // namespace

// ---- Public operations -----------------------------------------------------------------

void* makeWindowProcThunk(void* object, void* procedure) {
    uint8_t bytes[13] = {0x58, 0x68, 0, 0, 0, 0, 0x50, 0x68, 0, 0, 0, 0, 0xC3};
    putImm32(bytes + 2, object);
    putImm32(bytes + 8, procedure);
    return writeThunk(bytes, sizeof bytes);
}

void* makeInterceptionThunk(void* context, void* real, void* replacement) {
    uint8_t bytes[18] = {0x58, 0x68, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0x50, 0x68, 0, 0, 0, 0, 0xC3};
    putImm32(bytes + 2, context);
    putImm32(bytes + 7, real);
    putImm32(bytes + 13, replacement);
    return writeThunk(bytes, sizeof bytes);
}

void freeThunk(void* thunk) {
    if (thunk) VirtualFree(thunk, 0, MEM_RELEASE);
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
        static LONG sequence = 0;
        // Two names asked for within one tick must still differ.
        std::snprintf(name, sizeof name, "quillon__%lu_%ld", static_cast<unsigned long>(GetTickCount()),
                      InterlockedIncrement(&sequence));
    }
    return name;
}

FlashPlayerModule::FlashPlayerModule() {
    resources.urlmon = LoadLibraryA("urlmon.dll");
    if (resources.urlmon) {
        resources.realCreateUrlMoniker = GetProcAddress(resources.urlmon, "CreateURLMoniker");
        resources.realRegisterBindStatusCallback = GetProcAddress(resources.urlmon, "RegisterBindStatusCallback");
    }
    comInitialised = SUCCEEDED(CoInitialize(nullptr));
    trimTimer = SetTimer(nullptr, 0, 10000, trimWorkingSet);
}

FlashPlayerModule::~FlashPlayerModule() {
    releaseResourceContext(this);
    if (ansiClassAtom) UnregisterClassA(reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ansiClassAtom)), instanceValue);
    if (wideClassAtom) UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(wideClassAtom)), instanceValue);
    freeThunk(windowProcThunk);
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
    if (resources.urlmon) FreeLibrary(resources.urlmon);
    for (void* thunk : interceptionThunks) freeThunk(thunk);
}

FlashPlayerModule* loadPlayerModule(const void* image, size_t size, InterceptionLookup interceptions) {
    if (!image || !size) return nullptr;  // only images in memory: no registry, no files
    auto module = std::make_unique<FlashPlayerModule>();
    module->interceptions = interceptions;
    if (!mapImage(module.get(), static_cast<const uint8_t*>(image), size)) return nullptr;
    if (!registerClasses(module.get())) return nullptr;
    return module.release();
}

bool destroyPlayerModule(FlashPlayerModule* module) {
    if (!module) return false;
    delete module;
    return true;
}

HWND createControlWindow(FlashPlayerModule* module, DWORD exStyle, const wchar_t* windowName, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!module || !module->wideClassAtom) return nullptr;
    using CreateW = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
    auto create = procAddress<CreateW>(GetModuleHandleA("user32.dll"), "CreateWindowExW");
    if (!create) return nullptr;
    return create(exStyle, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(module->wideClassAtom)), windowName, style,
                  x, y, width, height, parent, menu, instance, param);
}

void* findExport(const FlashPlayerModule* module, const char* name) {
    const IMAGE_DATA_DIRECTORY* dir = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!dir || !name) return nullptr;
    uint8_t* base = module->imageBase;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir->VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    void* found = nullptr;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (lstrcmpA(reinterpret_cast<const char*>(base + names[i]), name) == 0)
            found = base + functions[ordinals[i]];
    return found;
}

bool findResource(const FlashPlayerModule* module, const char* type, const char* name, ResourceData& out) {
    const IMAGE_DATA_DIRECTORY* dir = directory(module, IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (!dir) return false;
    const uint8_t* root = module->imageBase + dir->VirtualAddress;
    auto* top = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root);
    const IMAGE_RESOURCE_DIRECTORY* byType = subdirectory(root, top, type);
    const IMAGE_RESOURCE_DIRECTORY* byName = byType ? subdirectory(root, byType, name) : nullptr;
    if (!byName) return false;
    const LCID languages[] = {GetThreadLocale(), GetSystemDefaultLCID(), GetUserDefaultLCID(), 0, 1033};
    auto* entries = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(byName + 1);
    const int count = byName->NumberOfNamedEntries + byName->NumberOfIdEntries;
    for (LCID language : languages) {
        for (int i = 0; i < count; ++i) {
            if (entries[i].NameIsString || entries[i].DataIsDirectory || entries[i].Id != LOWORD(language)) continue;
            auto* data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(root + entries[i].OffsetToData);
            out.data = module->imageBase + data->OffsetToData;
            out.size = data->Size;
            return true;
        }
    }
    return false;
}

FlashPlayerModule* processPlayerModule() { return holder().module; }

void setProcessPlayerModule(FlashPlayerModule* module) {
    FlashPlayerModule* old = std::exchange(holder().module, module);
    if (old && old != module) destroyPlayerModule(old);
}

}  // namespace kelvorn::flash
