/*
 * Turns a PeImage into the bytes of a 32-bit DLL file. The relocation blocks are first flattened
 * into one buffer so that its length can go into the headers. The file then has a fixed layout:
 * 0x200 bytes of headers, 0x1000 raw bytes of .text at file offset 0x200, and 0x200 raw bytes of
 * .reloc at 0x1200. The code, the data words and the relocation bytes are copied into that
 * zero-filled buffer last.
 */
#include "pe_builder.h"

#include <windows.h>

#include <cstring>

namespace kelvorn::testing {

std::vector<uint8_t> buildPe(const PeImage& image) {
    constexpr uint32_t kFileAlign = 0x200, kHeaders = 0x200;
    std::vector<uint8_t> relocs;
    for (const auto& block : image.relocations) {
        // A nonzero override is written as SizeOfBlock unchecked. Otherwise the size is the 8-byte
        // header plus 2 per entry, e.g. 3 entries give 14, with no padding added to a multiple of
        // 4.
        const uint32_t size = block.sizeOverride ? block.sizeOverride
                                                 : static_cast<uint32_t>(8 + block.entries.size() * 2);
        const size_t at = relocs.size();
        relocs.resize(at + 8);
        std::memcpy(&relocs[at], &block.page, 4);
        std::memcpy(&relocs[at + 4], &size, 4);
        for (uint16_t e : block.entries) {
            // Each entry is written low byte first, as the loader reads it.
            relocs.push_back(static_cast<uint8_t>(e));
            relocs.push_back(static_cast<uint8_t>(e >> 8));
        }
    }
    const uint32_t relocSize = static_cast<uint32_t>(relocs.size());

    // 0x200 + 0x1000 + 0x200 = 0x1400 bytes. Zero-filling leaves every header field not set below
    // at 0.
    std::vector<uint8_t> file(kHeaders + 0x1000 + 0x200, 0);  // headers, .text raw, .reloc raw
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(file.data());
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    // The NT headers start right after the 64-byte DOS header.
    dos->e_lfanew = 0x40;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(file.data() + 0x40);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt->FileHeader.NumberOfSections = 2;
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt->FileHeader.Characteristics = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;
    auto& opt = nt->OptionalHeader;
    opt.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    // An image without code gets entry point 0.
    opt.AddressOfEntryPoint = image.code.empty() ? 0 : kCodeRva;
    opt.ImageBase = image.imageBase;
    opt.SectionAlignment = 0x1000;
    opt.FileAlignment = kFileAlign;
    opt.MajorSubsystemVersion = 4;
    // Three pages: headers, .text at 0x1000 and .reloc at 0x2000.
    opt.SizeOfImage = 0x3000;
    opt.SizeOfHeaders = kHeaders;
    opt.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    opt.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    // The directory's size is the flattened byte count, which differs from the sum of the blocks'
    // SizeOfBlock whenever an override is used.
    opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {0x2000, relocSize};

    auto* sections = IMAGE_FIRST_SECTION(nt);
    std::memcpy(sections[0].Name, ".text", 5);
    sections[0].Misc.VirtualSize = 0x1000;
    sections[0].VirtualAddress = kCodeRva;
    sections[0].SizeOfRawData = 0x1000;
    sections[0].PointerToRawData = kHeaders;
    sections[0].Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;
    std::memcpy(sections[1].Name, ".reloc", 6);
    // VirtualSize stays at least 1 when there are no relocations.
    sections[1].Misc.VirtualSize = relocSize ? relocSize : 1;
    sections[1].VirtualAddress = 0x2000;
    sections[1].SizeOfRawData = 0x200;
    sections[1].PointerToRawData = kHeaders + 0x1000;
    sections[1].Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;

    std::memcpy(&file[kHeaders], image.code.data(), image.code.size());
    // Each pair writes 4 bytes at its RVA's offset into .text, e.g. RVA 0x1234 lands at file
    // offset 0x200 + 0x234 = 0x434.
    for (auto [rva, value] : image.data) std::memcpy(&file[kHeaders + rva - kCodeRva], &value, 4);
    std::memcpy(&file[kHeaders + 0x1000], relocs.data(), relocs.size());
    return file;
}

}  // namespace kelvorn::testing
