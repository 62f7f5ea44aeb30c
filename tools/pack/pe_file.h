// The parts of a Windows executable (PE) that the authoring tool reads and edits: its
// kind (32 or 64 bits, program or DLL), its exports, and its resource section, which
// it replaces with a rewritten one.
#pragma once

#include "tools/pack/le_bytes.h"
#include "tools/pack/resource_tree.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvorn::pack {

class PeFile {
public:
    // Throws FormatError saying what is wrong when `bytes` is not a PE file this tool reads.
    explicit PeFile(Bytes bytes);

    bool is32Bit() const { return magic_ == kPe32; }
    bool isI386() const { return machine_ == 0x014C; }
    bool isDll() const { return (characteristics_ & 0x2000) != 0; }

    // The exported names, and the name the export directory gives the file.
    std::vector<std::string> exportNames() const;
    std::string exportedFileName() const;
    // The zero-ended text a data export of that name points at; empty without one.
    std::string exportedText(const std::string& name) const;

    // An empty tree when the file has no resources.
    ResourceTree resources() const;

    // The file with its resource section replaced by `tree`. The sections after it move
    // along (loader-relative addresses and file offsets both), with the directories that
    // point into them, the symbol table and the header's sizes and checksum. A signature
    // on the original is dropped: it no longer matches. Throws FormatError when the
    // layout cannot be edited safely (no resource section; relocations or other
    // directories inside the moved range that cannot be moved along).
    Bytes withResources(const ResourceTree& tree) const;

    static std::uint32_t checksum(std::span<const std::uint8_t> file, std::size_t checksumAt);

private:
    struct Section {
        std::size_t headerAt;
        std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
    };
    // Where what follows the resources goes: loader addresses past the resources' start and
    // file offsets from their old end move by the deltas.
    struct Move {
        std::uint32_t resourcesRva = 0;
        std::size_t oldRawEnd = 0;
        std::int64_t virtualDelta = 0, rawDelta = 0;
        std::uint32_t rva(std::uint32_t a) const {
            return a > resourcesRva ? static_cast<std::uint32_t>(a + virtualDelta) : a;
        }
        std::uint32_t offset(std::uint32_t at) const {
            return at >= oldRawEnd ? static_cast<std::uint32_t>(at + rawDelta) : at;
        }
    };
    static constexpr std::uint16_t kPe32 = 0x10B;
    static constexpr std::uint16_t kPe32Plus = 0x20B;

    std::uint32_t directoryRva(std::size_t index) const;
    std::uint32_t directorySize(std::size_t index) const;
    std::size_t directoryAt(std::size_t index) const { return directoriesAt_ + index * 8; }
    std::size_t offsetOf(std::uint32_t rva) const;  // throws when no section maps it
    const Section& resourceSection() const;
    std::string stringAt(std::uint32_t rva) const;
    void checkRelocationsBelow(std::uint32_t rva) const;
    Move planMove(const Section& resources, std::uint32_t newVirtualSize, std::size_t newRawSize) const;
    std::uint32_t moveSections(Bytes& out, const Section& resources, const Move& move, std::uint32_t newVirtualSize,
                               std::uint32_t newRawSize) const;
    void moveDirectories(Bytes& out, const Section& resources, const Move& move, std::uint32_t newVirtualSize) const;

    Bytes bytes_;
    std::size_t fileHeaderAt_ = 0, optionalHeaderAt_ = 0, directoriesAt_ = 0;
    std::uint16_t machine_ = 0, characteristics_ = 0, magic_ = 0;
    std::uint32_t sectionAlignment_ = 0, fileAlignment_ = 0, directoryCount_ = 0;
    std::vector<Section> sections_;
};

}  // namespace kelvorn::pack
