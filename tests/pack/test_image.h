// Small 32-bit Windows images made in memory for the authoring tool's tests: headers,
// a code section (with an export directory when names are given), the resource section,
// a relocation section and a COFF symbol table after the sections, as the linker lays
// out the runtime.
#pragma once

#include "tools/pack/pe_file.h"
#include "tools/pack/resource_tree.h"

#include <string>
#include <vector>

namespace kelvorn::pack::testing {

// dll switches the characteristics word buildImage writes, exports adds an export name table only
// when non-empty, and relocationPage is the page the single relocation block names, 0x1000 being
// the code section.
struct TestImage {
    bool dll = false;
    std::vector<std::string> exports;
    ResourceTree resources;
    std::uint32_t relocationPage = 0x1000;
};

// The PE header sits at 0x40 (recorded at 0x3C), the optional header 24 bytes after it, and the
// section table after the 224 bytes written as the optional header's size.
inline constexpr std::size_t kPeAt = 0x40;
inline constexpr std::size_t kOptionalAt = kPeAt + 24;
inline constexpr std::size_t kSectionsAt = kOptionalAt + 224;
inline constexpr std::size_t kChecksumAt = kOptionalAt + 64;
// Directories are eight bytes each, address then size: buildImage fills exports at +0, resources
// at +16 and relocations at +40.
inline constexpr std::size_t kDirectoriesAt = kOptionalAt + 96;

inline void putSection(Bytes& file, int index, const char* name, std::uint32_t virtualSize, std::uint32_t address,
                       std::uint32_t rawSize, std::uint32_t rawAt) {
    // Section headers are 40 bytes each; the name is copied without a terminator into the zeroed
    // header.
    const std::size_t at = kSectionsAt + 40 * static_cast<std::size_t>(index);
    for (int i = 0; name[i]; ++i) file[at + i] = static_cast<std::uint8_t>(name[i]);
    writeU32(file, at + 8, virtualSize);
    writeU32(file, at + 12, address);
    writeU32(file, at + 16, rawSize);
    writeU32(file, at + 20, rawAt);
    writeU32(file, at + 36, 0x40000040);
}

// Layout: 0x400 bytes of headers, then .text, .rsrc and .reloc, each padded to 0x200, at addresses
// 0x1000, 0x2000 and the page after the resources, then the symbol table at the end.
inline Bytes buildImage(const TestImage& image) {
    Bytes file(0x400, 0);
    file[0] = 'M';
    file[1] = 'Z';
    writeU32(file, 0x3C, kPeAt);
    writeU32(file, kPeAt, 0x00004550);
    writeU16(file, kPeAt + 4, 0x014C);
    // Three sections, matching the indices passed to putSection below.
    writeU16(file, kPeAt + 6, 3);
    writeU16(file, kPeAt + 20, 224);
    writeU16(file, kPeAt + 22, static_cast<std::uint16_t>(image.dll ? 0x2102 : 0x0102));
    writeU16(file, kOptionalAt, 0x10B);
    writeU32(file, kOptionalAt + 28, 0x00400000);
    writeU32(file, kOptionalAt + 32, 0x1000);
    writeU32(file, kOptionalAt + 36, 0x200);
    writeU32(file, kOptionalAt + 60, 0x400);
    writeU16(file, kOptionalAt + 68, 2);
    writeU32(file, kOptionalAt + 92, 16);

    // .text at 0x1000: the export directory, its tables and names.
    Bytes text(0x200, 0);
    if (!image.exports.empty()) {
        // The name address table sits at 0x40 and the strings from 0x80, leaving 384 bytes for
        // names in the 0x200-byte section.
        const std::size_t names = 0x40, strings = 0x80;
        writeU32(text, 24, static_cast<std::uint32_t>(image.exports.size()));
        writeU32(text, 32, 0x1000 + names);
        std::size_t at = strings;
        for (std::size_t i = 0; i < image.exports.size(); ++i) {
            writeU32(text, names + 4 * i, static_cast<std::uint32_t>(0x1000 + at));
            for (char c : image.exports[i]) text[at++] = static_cast<std::uint8_t>(c);
            // Skips one byte, left zero by the buffer, to end each name.
            ++at;
        }
        writeU32(file, kDirectoriesAt, 0x1000);
        writeU32(file, kDirectoriesAt + 4, 0x40);
    }
    putSection(file, 0, ".text", 0x200, 0x1000, 0x200, 0x400);
    file.insert(file.end(), text.begin(), text.end());

    Bytes resources = image.resources.write(0x2000);
    // The unpadded size goes into the directory and the section's virtual size; only the raw size
    // and file bytes are padded to 0x200.
    const auto resourceSize = static_cast<std::uint32_t>(resources.size());
    padTo(resources, 0x200);
    putSection(file, 1, ".rsrc", resourceSize, 0x2000, static_cast<std::uint32_t>(resources.size()),
               static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), resources.begin(), resources.end());
    writeU32(file, kDirectoriesAt + 16, 0x2000);
    writeU32(file, kDirectoriesAt + 20, resourceSize);

    // A sample tree under one page gives 0x3000; three pages of resources give 0x5000.
    const auto relocationAddress = static_cast<std::uint32_t>(0x2000 + alignUp(resourceSize, 0x1000));
    Bytes relocations;
    appendU32(relocations, image.relocationPage);
    // Block size 12: the eight-byte page and size header plus two 16-bit entries, the second zero.
    appendU32(relocations, 12);
    appendU16(relocations, 0x3010);
    appendU16(relocations, 0);
    putSection(file, 2, ".reloc", 12, relocationAddress, 0x200, static_cast<std::uint32_t>(file.size()));
    relocations.resize(0x200, 0);
    file.insert(file.end(), relocations.begin(), relocations.end());
    writeU32(file, kDirectoriesAt + 40, relocationAddress);
    writeU32(file, kDirectoriesAt + 44, 12);
    // Set one page past the relocation section's start, so an edit that moves that section must
    // move this word too.
    writeU32(file, kOptionalAt + 56, relocationAddress + 0x1000);

    // One symbol and a string table holding a long section name, as mingw leaves them.
    writeU32(file, kPeAt + 12, static_cast<std::uint32_t>(file.size()));
    writeU32(file, kPeAt + 16, 1);
    // An 18-byte symbol record, then the string table, whose first word 0x10 counts itself and
    // ".debug_info" with its zero: 4 + 12 = 16.
    const std::string symbols = std::string("_start\0\0", 8) + std::string(10, '\1') + std::string("\x10\0\0\0.debug_info\0", 16);
    file.insert(file.end(), symbols.begin(), symbols.end());
    // The checksum is written last so it covers the finished bytes.
    writeU32(file, kChecksumAt, PeFile::checksum(file, kChecksumAt));
    return file;
}

}  // namespace kelvorn::pack::testing
