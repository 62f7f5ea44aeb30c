/*
 * Makes faulty copies of a 32-bit DLL file for loader tests, and rewrites resources of an
 * executable on disk. damagedImages copies the file once per fault and lets a lambda patch that
 * copy, either in its PE headers through headers, directory and fileOffsetOf or in its text
 * through replaceText. A copy is kept only when its patch found the target. replaceResource first
 * learns which languages hold the resource, then writes the new bytes under each of them in a
 * single update.
 */
#include "damaged_images.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace kelvorn::testing {

namespace {

IMAGE_NT_HEADERS32* headers(std::vector<uint8_t>& file) {
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(file.data() + reinterpret_cast<IMAGE_DOS_HEADER*>(file.data())->e_lfanew);
}

IMAGE_DATA_DIRECTORY& directory(std::vector<uint8_t>& file, int index) {
    return headers(file)->OptionalHeader.DataDirectory[index];
}

// Overwrites the first occurrence of `from` with `to` (same length).
bool replaceText(std::vector<uint8_t>& file, const std::string& from, const std::string& to) {
    auto found = std::search(file.begin(), file.end(), from.begin(), from.end());
    if (found == file.end() || from.size() != to.size()) return false;
    std::copy(to.begin(), to.end(), found);
    return true;
}

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

}  // namespace

uint32_t fileOffsetOf(const std::vector<uint8_t>& file, uint32_t rva) {
    auto& copy = const_cast<std::vector<uint8_t>&>(file);
    IMAGE_NT_HEADERS32* nt = headers(copy);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // Only bytes present in the file count: an rva of 0x3010 in a section at 0x3000 whose raw
        // data starts at 0x1400 maps to 0x1410.
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData) {
            return section->PointerToRawData + (rva - section->VirtualAddress);
        }
    }
    return 0;
}

std::vector<DamagedImage> damagedImages(const std::vector<uint8_t>& dll, const std::string& importedLibrary) {
    std::vector<DamagedImage> images;
    // A lambda returning false drops its copy, so fewer than five images means a fault could not
    // be placed.
    const auto add = [&](const char* fault, const char* reason, auto&& damage) {
        DamagedImage image{fault, reason, dll};
        if (damage(image.bytes)) images.push_back(std::move(image));
    };
    add("truncated relocation table", "runs past the relocation table", [](std::vector<uint8_t>& file) {
        // The first block claims more than the table holds.
        const uint32_t at = fileOffsetOf(file, directory(file, IMAGE_DIRECTORY_ENTRY_BASERELOC).VirtualAddress);
        if (!at) return false;
        // Sets the first block's SizeOfBlock to the whole table's size plus 8: a 0x40-byte table
        // gets a first block claiming 0x48.
        const uint32_t size = directory(file, IMAGE_DIRECTORY_ENTRY_BASERELOC).Size + 8;
        std::memcpy(&file[at + 4], &size, 4);
        return true;
    });
    add("import of a missing function", "has no function GetTickCounX",
        [](std::vector<uint8_t>& file) { return replaceText(file, "GetTickCount", "GetTickCounX"); });
    add("resource directory outside the image", "resource directory lies outside", [](std::vector<uint8_t>& file) {
        // Leaves only 8 bytes before the image's end, too few for a 16-byte resource directory
        // header.
        directory(file, IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress = headers(file)->OptionalHeader.SizeOfImage - 8;
        return true;
    });
    add("import directory outside the image", "import directory lies outside", [](std::vector<uint8_t>& file) {
        // Adding even one 20-byte import descriptor to this address wraps past 2^32.
        directory(file, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress = 0xFFFFFFF0u;
        return true;
    });
    add("library that cannot be loaded", "cannot be loaded", [&](std::vector<uint8_t>& file) {
        std::string missing = importedLibrary;
        // The name keeps its length but no longer matches, e.g. kelvorn-fixture-ordinal.dll
        // becomes xelvorn-fixture-ordinal.dll.
        missing[0] = missing[0] == 'x' ? 'y' : 'x';
        return replaceText(file, importedLibrary, missing);
    });
    return images;
}

bool replaceResource(const std::wstring& path, const wchar_t* type, int id, const std::vector<uint8_t>& bytes) {
    std::vector<WORD> languages;
    if (HMODULE file = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        EnumResourceLanguagesW(file, type, MAKEINTRESOURCEW(id), collectLanguage, reinterpret_cast<LONG_PTR>(&languages));
        FreeLibrary(file);
    }
    if (languages.empty()) return false;
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    if (!update) return false;
    bool replaced = true;
    for (WORD language : languages) {
        replaced = replaced && UpdateResourceW(update, type, MAKEINTRESOURCEW(id), language,
                                               const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    }
    // !replaced discards every change when any update failed; the && above has already skipped the
    // languages after that failure.
    return EndUpdateResourceW(update, !replaced) && replaced;
}

}  // namespace kelvorn::testing
