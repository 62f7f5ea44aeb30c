// Damaged copies of a real DLL file, each with one fault a player image from the field
// might carry, for the loader's refusals and for projectors that must not start on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn::testing {

struct DamagedImage {
    const char* fault;   // what is wrong, for test output
    const char* reason;  // a text the loader's refusal must contain
    std::vector<uint8_t> bytes;
};

// The file offset of `rva` in a DLL file image, or 0 when no section holds it.
uint32_t fileOffsetOf(const std::vector<uint8_t>& file, uint32_t rva);

// Copies of `dll` (a mingw-built DLL with relocations, imports of "GetTickCount" and
// from `importedLibrary`, and resources): a truncated relocation table, an import of a
// function that does not exist, a resource directory pointing outside the image, an
// import directory pointing outside it, a library that cannot be loaded.
std::vector<DamagedImage> damagedImages(const std::vector<uint8_t>& dll, const std::string& importedLibrary);

// Replaces resource `type`/`id` of the executable at `path` in every language it has.
bool replaceResource(const std::wstring& path, const wchar_t* type, int id, const std::vector<uint8_t>& bytes);

}  // namespace kelvorn::testing
