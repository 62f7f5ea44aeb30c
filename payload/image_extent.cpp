/*
 * Finds the file offset just past the raw data of the sections of a PE image, from its first
 * bytes. Every header field is read little-endian from head and each offset is checked against
 * head.size() before use; section ranges are checked against the whole file's size. Any failed
 * check yields 0.
 */
#include "payload/image_extent.h"

#include <algorithm>

namespace kelvorn {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}

// Builds a 32-bit little-endian value from two 16-bit reads.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

constexpr std::size_t kNewHeaderOffset = 0x3C;  // e_lfanew in the DOS header
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;

}  // namespace

std::uint64_t imageDataEnd(std::span<const std::uint8_t> head, std::uint64_t fileSize) noexcept {
    if (head.size() < kNewHeaderOffset + 4 || head[0] != 'M' || head[1] != 'Z') return 0;
    const std::uint64_t pe = le32(head, kNewHeaderOffset);
    const std::uint64_t fileHeader = pe + 4;
    // Ensures the PE signature and the 20-byte file header both lie inside head.
    if (fileHeader + kFileHeaderSize > head.size()) return 0;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return 0;
    // Section count sits 2 bytes into the file header and the optional header size 16 bytes in;
    // the section table follows the optional header.
    const std::uint64_t sectionCount = le16(head, fileHeader + 2);
    const std::uint64_t optionalHeaderSize = le16(head, fileHeader + 16);
    const std::uint64_t sectionTable = fileHeader + kFileHeaderSize + optionalHeaderSize;
    if (sectionCount == 0 || sectionTable + sectionCount * kSectionHeaderSize > head.size()) return 0;

    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(sectionTable + i * kSectionHeaderSize);
        const std::uint64_t rawSize = le32(head, at + 16);
        const std::uint64_t rawOffset = le32(head, at + 20);
        if (rawSize == 0) continue;  // uninitialised data has no bytes in the file
        // Example: sections at 0x400 of 0x1000 bytes and at 0x1400 of 0x200 bytes give an end of
        // 0x1600, and a file shorter than that gives 0.
        if (rawOffset + rawSize > fileSize) return 0;
        end = std::max(end, rawOffset + rawSize);
    }
    return end;
}

}  // namespace kelvorn
