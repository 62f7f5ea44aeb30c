/*
 * Maps a 32-bit PE file into freshly allocated memory by hand. checkFile first validates the
 * headers and section table against the bytes given. mapImage then copies headers and sections to
 * their virtual addresses and runs checkDirectories, relocate and resolveImports in that order,
 * through an ImageView whose every read is bounds-checked. Named imports that the module's
 * interceptions callback answers are bound to a thunk the module keeps. The pages are then
 * protected according to their sections' characteristics and the entry point is called; any
 * failure after allocation goes through fail, which unloads everything.
 */
#include "flashhost/image_mapping.h"

#include "flashhost/player_module.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace kelvorn::flash {

namespace {

// Page granularity used to split the image into runs of equal protection.
constexpr uint32_t kPageSize = 0x1000;

// Formats RVAs and offsets for failure messages; 16 characters hold "0x", eight hex digits and the
// terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Performs no checks: callers either ran checkFile's e_lfanew test first or work on the already
// mapped copy.
const IMAGE_NT_HEADERS32* headersOf(const uint8_t* image) {
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
}

// The table starts SizeOfOptionalHeader bytes after the optional header's start, not
// sizeof(IMAGE_OPTIONAL_HEADER32) bytes after it.
const IMAGE_SECTION_HEADER* sectionsOf(const uint8_t* image) {
    const auto* nt = headersOf(image);
    return reinterpret_cast<const IMAGE_SECTION_HEADER*>(reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) +
                                                         nt->FileHeader.SizeOfOptionalHeader);
}

uint32_t sectionSpan(const IMAGE_SECTION_HEADER& section) {
    // A VirtualSize of 0 falls back to the raw size. For example, VirtualSize 0 with SizeOfRawData
    // 0x400 gives a span of 0x400.
    return section.Misc.VirtualSize ? section.Misc.VirtualSize : section.SizeOfRawData;
}

// The file's headers and sections must lie inside the bytes given, and the sections inside
// the image; a truncated or damaged image is refused instead of being read past its end.
std::string checkFile(const uint8_t* file, size_t size) {
    // Each check makes the next read safe, so the order of these tests must be kept.
    if (size < sizeof(IMAGE_DOS_HEADER)) return "the image is shorter than its DOS header";
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file);
    // e_lfanew is a signed LONG, so a negative value is refused before it is used as an offset.
    if (dos->e_lfanew < 0 || static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > size) {
        return "the PE headers lie outside the image";
    }
    const auto* nt = headersOf(file);
    const auto& optional = nt->OptionalHeader;
    if (nt->Signature != IMAGE_NT_SIGNATURE || optional.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return "the image is not a 32-bit PE image";
    }
    // At most 16 directories, and the optional header must hold them all. With 16 directories it
    // needs 96 + 16 × 8 = 224 bytes.
    if (optional.NumberOfRvaAndSizes > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
        nt->FileHeader.SizeOfOptionalHeader <
            offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + optional.NumberOfRvaAndSizes * sizeof(IMAGE_DATA_DIRECTORY)) {
        return "the optional header is too short for its data directories";
    }
    if (optional.SizeOfImage == 0 || optional.SizeOfHeaders > size || optional.SizeOfHeaders > optional.SizeOfImage) {
        return "the image's size or its headers' size is wrong";
    }
    // The section table starts at e_lfanew + 24 (signature and file header) +
    // SizeOfOptionalHeader. For example, 0x80 + 24 + 224 = 0x178; four 40-byte entries then end at
    // 0x218, which must not pass SizeOfHeaders.
    const size_t sectionsAt = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                              nt->FileHeader.SizeOfOptionalHeader;
    if (sectionsAt + nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > optional.SizeOfHeaders) {
        return "the section table lies outside the headers";
    }
    const auto* sections = sectionsOf(file);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto& s = sections[i];
        // Only bytes that are both in the file and inside the section are copied; mapImage uses
        // the same minimum.
        const uint32_t copy = s.Misc.VirtualSize < s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        // The sum is widened to 64 bits, so a huge VirtualAddress cannot wrap around and pass the
        // test.
        if (s.VirtualAddress < optional.SizeOfHeaders ||
            static_cast<uint64_t>(s.VirtualAddress) + sectionSpan(s) > optional.SizeOfImage) {
            return "section " + std::to_string(i) + " lies outside the image";
        }
        // File bounds matter only for sections that have bytes to copy.
        if (copy && static_cast<uint64_t>(s.PointerToRawData) + copy > size) {
            return "the data of section " + std::to_string(i) + " lies beyond the end of the file";
        }
    }
    return {};
}

// Only 32-bit relocations (type 3) occur in a 32-bit image; type 0 pads a block.
std::string relocate(uint8_t* base, const ImageView& view) {
    bool fits = true;
    const IMAGE_DATA_DIRECTORY* directory = view.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC, &fits);
    if (!fits) return "the relocation directory lies outside the image";
    if (!directory) return {};
    // The delta is taken modulo 2^32, so an image moved below its preferred base works too.
    // ImageBase 0x10000000 mapped at 0x02A00000 gives 0xF2A00000, and 0x10001234 + 0xF2A00000
    // wraps to 0x02A01234.
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)) - headersOf(base)->OptionalHeader.ImageBase;
    uint32_t offset = 0;
    while (offset < directory->Size) {
        // The bytes left are too few for even a block header.
        if (directory->Size - offset < sizeof(IMAGE_BASE_RELOCATION)) return "the relocation table is cut short";
        const auto* block = view.at<IMAGE_BASE_RELOCATION>(directory->VirtualAddress + offset);
        const uint32_t blockSize = block->SizeOfBlock;
        // A block must cover its own 8-byte header, which also guarantees the offset advances each
        // pass, and must not run past the table.
        if (blockSize < sizeof(IMAGE_BASE_RELOCATION) || blockSize > directory->Size - offset) {
            return "the relocation block at " + hex(offset) + " runs past the relocation table";
        }
        const auto* entries = reinterpret_cast<const uint16_t*>(block + 1);
        // The entries are 16-bit; an odd trailing byte is ignored.
        for (uint32_t i = 0; i < (blockSize - sizeof(IMAGE_BASE_RELOCATION)) / 2; ++i) {
            const uint16_t entry = entries[i];
            // The top four bits give the type and the low twelve the offset from the block's page.
            if ((entry >> 12) == IMAGE_REL_BASED_ABSOLUTE) continue;
            if ((entry >> 12) != IMAGE_REL_BASED_HIGHLOW) return "a relocation of type " + std::to_string(entry >> 12);
            const uint64_t target = static_cast<uint64_t>(block->VirtualAddress) + (entry & 0x0FFF);
            // All four patched bytes must lie inside the image.
            if (target > UINT32_MAX || !view.contains(static_cast<uint32_t>(target), 4)) {
                return "a relocation at " + hex(block->VirtualAddress) + " points outside the image";
            }
            uint32_t value;
            // memcpy is used because a relocation target need not be 4-byte aligned.
            std::memcpy(&value, base + target, 4);
            value += delta;
            std::memcpy(base + target, &value, 4);
        }
        offset += blockSize;
    }
    return {};
}

// Without an interceptions callback, or when the callback returns null, the real address is bound
// directly. Otherwise the import is bound to a thunk joining the real address to the replacement,
// kept in interceptionThunks for the module's lifetime. When no thunk is made, null comes back and
// resolveDescriptor reports the function as missing.
void* resolveByName(FlashPlayerModule* module, HMODULE dll, const char* dllName, const char* name) {
    void* address = reinterpret_cast<void*>(GetProcAddress(dll, name));
    if (!address || !module->interceptions) return address;
    void* replacement = module->interceptions(dllName, name);
    if (!replacement) return address;
    win::UniqueVirtualMemory thunk = makeInterceptionThunk(module, address, replacement);
    void* entry = thunk.get();
    if (thunk) module->interceptionThunks.push_back(std::move(thunk));
    return entry;
}

std::string resolveDescriptor(FlashPlayerModule* module, uint8_t* base, const ImageView& view,
                              const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    const char* dllName = view.string(descriptor.Name);
    if (!dllName) return "an import's library name lies outside the image";
    win::UniqueLibrary library(LoadLibraryA(dllName));
    if (!library) return std::string("the library ") + dllName + " cannot be loaded";
    const HMODULE dll = library.get();
    // The library handle is held by the module, so the DLL stays loaded while the image calls into
    // it; unloadImage releases these after the image.
    module->dependencies.push_back(std::move(library));
    // The walk goes over the bound table (FirstThunk) in 4-byte slots, reading each lookup value
    // from the slot it then overwrites, and stops at the first zero slot.
    for (uint32_t slotRva = descriptor.FirstThunk;; slotRva += 4) {
        // Each slot is bounds-checked before it is read or written.
        if (!view.at<uint32_t>(slotRva)) return std::string("the import table of ") + dllName + " runs outside the image";
        auto* slot = reinterpret_cast<uint32_t*>(base + slotRva);
        const uint32_t entry = *slot;
        if (entry == 0) return {};
        void* address = nullptr;
        // With the high bit set, the low 16 bits are an ordinal.
        if (entry & IMAGE_ORDINAL_FLAG32) {
            address = reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(entry & 0xFFFF)));
            if (!address) return std::string(dllName) + " has no function of ordinal " + std::to_string(entry & 0xFFFF);
        } else {
            // The RVA points at a 2-byte hint followed by the name; the guard stops RVA + 2 from
            // wrapping.
            const char* name = entry <= UINT32_MAX - 2 ? view.string(entry + 2) : nullptr;
            if (!name) return std::string("an import name of ") + dllName + " lies outside the image";
            address = resolveByName(module, dll, dllName, name);
            if (!address) return std::string(dllName) + " has no function " + name;
            // Only name imports are recorded, each with the slot it was bound into.
            module->imports.push_back({dllName, name, reinterpret_cast<void**>(slot)});
        }
        *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    }
}

// Descriptors are read until one with a zero Name ends the array; each descriptor is
// bounds-checked first.
std::string resolveImports(FlashPlayerModule* module, uint8_t* base, const ImageView& view) {
    bool fits = true;
    const IMAGE_DATA_DIRECTORY* directory = view.directory(IMAGE_DIRECTORY_ENTRY_IMPORT, &fits);
    if (!fits) return "the import directory lies outside the image";
    if (!directory) return {};
    for (uint32_t rva = directory->VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* descriptor = view.at<IMAGE_IMPORT_DESCRIPTOR>(rva);
        if (!descriptor) return "the import descriptors run outside the image";
        if (descriptor->Name == 0) return {};
        std::string failure = resolveDescriptor(module, base, view, *descriptor);
        if (!failure.empty()) return failure;
    }
}

// Every directory the host reads, now or later, must lie inside the image; so must the TLS
// directory, although its callbacks are not run.
std::string checkDirectories(const ImageView& view) {
    const std::pair<int, const char*> directories[] = {{IMAGE_DIRECTORY_ENTRY_BASERELOC, "relocation"},
                                                       {IMAGE_DIRECTORY_ENTRY_IMPORT, "import"},
                                                       {IMAGE_DIRECTORY_ENTRY_EXPORT, "export"},
                                                       {IMAGE_DIRECTORY_ENTRY_RESOURCE, "resource"},
                                                       {IMAGE_DIRECTORY_ENTRY_TLS, "TLS"}};
    for (const auto& [index, name] : directories) {
        bool fits = true;
        view.directory(index, &fits);
        if (!fits) return std::string("the ") + name + " directory lies outside the image";
    }
    return {};
}

// For example, execute with read but no write gives PAGE_EXECUTE_READ, and no flags at all give
// PAGE_NOACCESS.
DWORD protectionFor(DWORD characteristics) {
    const bool execute = characteristics & IMAGE_SCN_MEM_EXECUTE;
    const bool write = characteristics & IMAGE_SCN_MEM_WRITE;
    const bool read = characteristics & IMAGE_SCN_MEM_READ;
    if (execute) return write ? PAGE_EXECUTE_READWRITE : read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (write) return PAGE_READWRITE;
    return read ? PAGE_READONLY : PAGE_NOACCESS;
}

// Each page gets what the sections on it ask for (sections smaller than a page share
// one); the headers and the gaps between sections are read-only.
std::vector<DWORD> pageCharacteristics(const uint8_t* base, uint32_t imageSize) {
    const auto* nt = headersOf(base);
    std::vector<DWORD> pages((imageSize + kPageSize - 1) / kPageSize, IMAGE_SCN_MEM_READ);
    const auto* sections = sectionsOf(base);
    constexpr DWORD kAccess = IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;
    std::vector<bool> claimed(pages.size(), false);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto& s = sections[i];
        const uint32_t span = sectionSpan(s);
        if (span == 0) continue;
        // The last page is (VirtualAddress + span − 1) / 0x1000; checkFile already kept that sum
        // within SizeOfImage, so the index stays inside pages.
        for (uint32_t page = s.VirtualAddress / kPageSize; page <= (s.VirtualAddress + span - 1) / kPageSize; ++page) {
            pages[page] = (claimed[page] ? pages[page] : 0) | (s.Characteristics & kAccess);
            claimed[page] = true;
        }
    }
    return pages;
}

// Each run of neighbouring pages with equal characteristics gets one VirtualProtect call, and the
// first failure stops the loop.
bool protectSections(uint8_t* base, const std::vector<DWORD>& pages) {
    for (size_t first = 0; first < pages.size();) {
        size_t end = first + 1;
        while (end < pages.size() && pages[end] == pages[first]) ++end;
        DWORD previous = 0;
        if (!VirtualProtect(base + first * kPageSize, (end - first) * kPageSize, protectionFor(pages[first]), &previous)) {
            return false;
        }
        first = end;
    }
    return true;
}

// Failure path for everything after allocation: the partly built image, its libraries and its
// thunks' bookkeeping are dropped before the reason is returned.
std::string fail(FlashPlayerModule* module, std::string reason) {
    unloadImage(module);
    return reason;
}

}  // namespace

const IMAGE_DATA_DIRECTORY* ImageView::directory(int index, bool* fits) const noexcept {
    // fits is set true first, so an absent directory returns null with fits still true.
    if (fits) *fits = true;
    if (!base) return nullptr;
    const auto* nt = headersOf(base);
    // An index beyond NumberOfRvaAndSizes counts as absent, as does a zero address or size.
    if (static_cast<DWORD>(index) >= nt->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
    const IMAGE_DATA_DIRECTORY* entry = &nt->OptionalHeader.DataDirectory[index];
    if (entry->VirtualAddress == 0 || entry->Size == 0) return nullptr;
    if (!contains(entry->VirtualAddress, entry->Size)) {
        if (fits) *fits = false;
        return nullptr;
    }
    return entry;
}

ImageView imageView(const FlashPlayerModule* module) noexcept {
    if (!module || !module->image) return {};
    return {module->imageBase(), module->imageSize};
}

std::string mapImage(FlashPlayerModule* module, const uint8_t* file, size_t size) {
    // Any image already held is detached and released before the new file is examined.
    unloadImage(module);
    std::string failure = checkFile(file, size);
    if (!failure.empty()) return failure;
    // Read from the file itself, whose headers checkFile has just validated.
    const auto& fileOptional = headersOf(file)->OptionalHeader;
    const uint32_t imageSize = fileOptional.SizeOfImage;
    // Held by the module at once, so that every failure below unloads it.
    module->image.reset(VirtualAlloc(nullptr, imageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // Nothing is loaded yet, so the failure is returned without fail.
    if (!module->image) return "no memory for an image of " + std::to_string(imageSize) + " bytes";
    uint8_t* const base = module->imageBase();
    module->imageSize = imageSize;
    // Only the headers and section data are copied; everything else keeps the zeros of newly
    // committed memory, which gives each section's tail past its raw data.
    std::memcpy(base, file, fileOptional.SizeOfHeaders);
    const auto* sections = sectionsOf(base);
    for (int i = 0; i < headersOf(base)->FileHeader.NumberOfSections; ++i) {
        const auto& s = sections[i];
        const uint32_t copy = s.Misc.VirtualSize < s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        if (copy) std::memcpy(base + s.VirtualAddress, file + s.PointerToRawData, copy);
    }
    const ImageView view = imageView(module);
    failure = checkDirectories(view);
    // Directories are checked before relocate and resolveImports read them, and the later steps
    // are skipped once a failure is set.
    if (failure.empty()) failure = relocate(base, view);
    if (failure.empty()) failure = resolveImports(module, base, view);
    if (!failure.empty()) return fail(module, failure);

    const std::vector<DWORD> pages = pageCharacteristics(base, imageSize);
    const uint32_t entry = headersOf(base)->OptionalHeader.AddressOfEntryPoint;
    // An entry point must lie inside the image, on a page whose sections include the execute flag;
    // a zero entry point means none is called.
    if (entry && (!view.contains(entry, 1) || !(pages[entry / kPageSize] & IMAGE_SCN_MEM_EXECUTE))) {
        return fail(module, "the entry point lies outside the image's code");
    }
    if (!protectSections(base, pages)) return fail(module, "the sections' protections cannot be set");
    // Relocation and import binding wrote into pages that will run as code.
    FlushInstructionCache(GetCurrentProcess(), base, imageSize);
    if (entry) {
        module->entryPoint = reinterpret_cast<FlashPlayerModule::EntryPoint>(base + entry);
        // Process attach comes before thread attach, and the results of both calls are ignored.
        module->entryPoint(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr);
        module->entryPoint(reinterpret_cast<HINSTANCE>(base), DLL_THREAD_ATTACH, nullptr);
    }
    return {};
}

void unloadImage(FlashPlayerModule* module) {
    if (!module->image) return;
    // The detach reasons come in the reverse order of the attach calls.
    if (module->entryPoint) {
        const auto instance = reinterpret_cast<HINSTANCE>(module->imageBase());
        module->entryPoint(instance, DLL_THREAD_DETACH, nullptr);
        module->entryPoint(instance, DLL_PROCESS_DETACH, nullptr);
    }
    // The image goes before the libraries it imports from.
    module->image.reset();
    module->imageSize = 0;
    module->entryPoint = nullptr;
    // The recorded imports point at slots inside the image just released.
    module->imports.clear();
    module->dependencies.clear();
}

}  // namespace kelvorn::flash
