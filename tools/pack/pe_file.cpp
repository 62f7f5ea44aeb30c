#include "tools/pack/pe_file.h"

#include <algorithm>
#include <cstring>

namespace kelvorn::pack {
namespace {

constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kSecurityDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::size_t kDebugDirectory = 6;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDebugEntrySize = 28;
constexpr std::size_t kMostNames = 65536;

}  // namespace

PeFile::PeFile(Bytes bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') throw FormatError("not a Windows executable");
    const std::uint32_t peAt = readU32(bytes_, 0x3C);
    if (readU32(bytes_, peAt) != 0x00004550) throw FormatError("not a Windows executable (no PE header)");
    fileHeaderAt_ = peAt + 4;
    machine_ = readU16(bytes_, fileHeaderAt_);
    const std::uint16_t sectionCount = readU16(bytes_, fileHeaderAt_ + 2);
    const std::uint16_t optionalSize = readU16(bytes_, fileHeaderAt_ + 16);
    characteristics_ = readU16(bytes_, fileHeaderAt_ + 18);
    optionalHeaderAt_ = fileHeaderAt_ + 20;
    magic_ = readU16(bytes_, optionalHeaderAt_);
    if (magic_ != kPe32 && magic_ != kPe32Plus) throw FormatError("unknown optional header");
    sectionAlignment_ = readU32(bytes_, optionalHeaderAt_ + 32);
    fileAlignment_ = readU32(bytes_, optionalHeaderAt_ + 36);
    const std::size_t countAt = optionalHeaderAt_ + (magic_ == kPe32 ? 92 : 108);
    directoryCount_ = std::min<std::uint32_t>(readU32(bytes_, countAt), 16);
    directoriesAt_ = countAt + 4;
    if (directoriesAt_ + directoryCount_ * 8 > optionalHeaderAt_ + optionalSize) throw FormatError("bad optional header");
    const std::size_t sectionsAt = optionalHeaderAt_ + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = sectionsAt + i * kSectionHeaderSize;
        sections_.push_back({at, readU32(bytes_, at + 8), readU32(bytes_, at + 12), readU32(bytes_, at + 16),
                             readU32(bytes_, at + 20)});
        slice(bytes_, sections_.back().rawPointer, sections_.back().rawSize);
    }
}

std::uint32_t PeFile::directoryRva(std::size_t index) const {
    return index < directoryCount_ ? readU32(bytes_, directoryAt(index)) : 0;
}

std::uint32_t PeFile::directorySize(std::size_t index) const {
    return index < directoryCount_ ? readU32(bytes_, directoryAt(index) + 4) : 0;
}

std::size_t PeFile::offsetOf(std::uint32_t rva) const {
    for (const Section& s : sections_) {
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) return s.rawPointer + (rva - s.virtualAddress);
    }
    throw FormatError("an address outside every section");
}

std::string PeFile::stringAt(std::uint32_t rva) const {
    std::string text;
    for (std::size_t at = offsetOf(rva); at < bytes_.size() && bytes_[at] && text.size() < 4096; ++at) {
        text.push_back(static_cast<char>(bytes_[at]));
    }
    return text;
}

std::vector<std::string> PeFile::exportNames() const {
    std::vector<std::string> names;
    const std::uint32_t rva = directoryRva(kExportDirectory);
    if (!rva || !directorySize(kExportDirectory)) return names;
    const std::size_t at = offsetOf(rva);
    const std::uint32_t count = readU32(bytes_, at + 24);
    if (count > kMostNames) throw FormatError("too many exported names");
    const std::uint32_t table = readU32(bytes_, at + 32);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(stringAt(readU32(bytes_, offsetOf(table + 4 * i))));
    return names;
}

std::string PeFile::exportedFileName() const {
    const std::uint32_t rva = directoryRva(kExportDirectory);
    if (!rva || !directorySize(kExportDirectory)) return {};
    return stringAt(readU32(bytes_, offsetOf(rva) + 12));
}

const PeFile::Section& PeFile::resourceSection() const {
    const std::uint32_t rva = directoryRva(kResourceDirectory);
    for (const Section& s : sections_) {
        if (rva && s.virtualAddress == rva) return s;
    }
    throw FormatError("no resource section of its own");
}

ResourceTree PeFile::resources() const {
    if (!directoryRva(kResourceDirectory)) return {};
    const Section& s = resourceSection();
    // A virtual size of 0 stands for the raw size; beyond the raw data the section is zeros.
    const std::uint32_t size = s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
    return ResourceTree::read(slice(bytes_, s.rawPointer, size), s.virtualAddress);
}

void PeFile::checkRelocationsBelow(std::uint32_t limit) const {
    const std::uint32_t rva = directoryRva(kRelocationDirectory);
    const std::uint32_t size = directorySize(kRelocationDirectory);
    if (!rva || !size) return;
    const auto blocks = slice(bytes_, offsetOf(rva), size);
    for (std::size_t at = 0; at + 8 <= blocks.size();) {
        const std::uint32_t page = readU32(blocks, at);
        const std::uint32_t blockSize = readU32(blocks, at + 4);
        if (blockSize < 8) break;
        if (page >= limit) throw FormatError("relocations inside or after the resource section");
        at += blockSize;
    }
}

Bytes PeFile::withResources(const ResourceTree& tree) const {
    const Section& resources = resourceSection();
    checkRelocationsBelow(resources.virtualAddress);
    Bytes file = bytes_;
    const std::size_t oldRawEnd = std::size_t{resources.rawPointer} + resources.rawSize;
    // An old signature sits at the end of the file; it would not match the new contents.
    if (const std::uint32_t signatureAt = directoryRva(kSecurityDirectory); signatureAt && directorySize(kSecurityDirectory)) {
        if (signatureAt < oldRawEnd || signatureAt > file.size()) throw FormatError("signature inside the image");
        file.resize(signatureAt);
        writeU32(file, directoryAt(kSecurityDirectory), 0);
        writeU32(file, directoryAt(kSecurityDirectory) + 4, 0);
    }

    Bytes section = tree.write(resources.virtualAddress);
    const auto newVirtualSize = static_cast<std::uint32_t>(section.size());
    padTo(section, fileAlignment_);
    const std::int64_t rawDelta = static_cast<std::int64_t>(resources.rawPointer + section.size()) - static_cast<std::int64_t>(oldRawEnd);
    std::int64_t virtualDelta = 0;
    std::uint32_t nextVirtualAddress = UINT32_MAX;
    for (const Section& s : sections_) {
        if (s.virtualAddress > resources.virtualAddress) nextVirtualAddress = std::min(nextVirtualAddress, s.virtualAddress);
    }
    if (nextVirtualAddress != UINT32_MAX) {
        virtualDelta = static_cast<std::int64_t>(resources.virtualAddress + alignUp(newVirtualSize, sectionAlignment_)) -
                       nextVirtualAddress;
    }
    for (const Section& s : sections_) {
        const bool after = s.virtualAddress > resources.virtualAddress;
        if (s.rawSize && after != (s.rawPointer >= oldRawEnd)) throw FormatError("sections out of order");
    }

    Bytes out(file.begin(), file.begin() + resources.rawPointer);
    out.insert(out.end(), section.begin(), section.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(oldRawEnd), file.end());
    const auto movedRva = [&](std::uint32_t rva) { return static_cast<std::uint32_t>(rva + virtualDelta); };
    const auto movedOffset = [&](std::uint32_t at) {
        return at >= oldRawEnd ? static_cast<std::uint32_t>(at + rawDelta) : at;
    };

    std::uint32_t imageEnd = 0;
    for (const Section& s : sections_) {
        std::uint32_t address = s.virtualAddress, virtualSize = s.virtualSize, rawSize = s.rawSize;
        if (&s == &resources) {
            virtualSize = newVirtualSize;
            rawSize = static_cast<std::uint32_t>(section.size());
        } else if (s.virtualAddress > resources.virtualAddress) {
            address = movedRva(address);
            if (s.rawSize) writeU32(out, s.headerAt + 20, movedOffset(s.rawPointer));
        }
        writeU32(out, s.headerAt + 8, virtualSize);
        writeU32(out, s.headerAt + 12, address);
        writeU32(out, s.headerAt + 16, rawSize);
        imageEnd = std::max<std::uint32_t>(imageEnd, address + static_cast<std::uint32_t>(alignUp(std::max(virtualSize, rawSize), sectionAlignment_)));
    }

    for (std::size_t i = 0; i < directoryCount_; ++i) {
        const std::uint32_t rva = directoryRva(i);
        if (!rva || i == kSecurityDirectory || i == kResourceDirectory) continue;
        if (rva < resources.virtualAddress) continue;
        // Only directories whose contents hold no addresses of their own can move along.
        if (i != kRelocationDirectory && i != kDebugDirectory) throw FormatError("a data directory after the resources");
        writeU32(out, directoryAt(i), movedRva(rva));
    }
    writeU32(out, directoryAt(kResourceDirectory), resources.virtualAddress);
    writeU32(out, directoryAt(kResourceDirectory) + 4, newVirtualSize);
    if (const std::uint32_t debug = directoryRva(kDebugDirectory)) {
        const std::size_t at = offsetOf(debug);
        for (std::size_t e = 0; e + kDebugEntrySize <= directorySize(kDebugDirectory); e += kDebugEntrySize) {
            const std::uint32_t address = readU32(bytes_, at + e + 20);
            const std::uint32_t pointer = readU32(bytes_, at + e + 24);
            const std::size_t entryAt = movedOffset(static_cast<std::uint32_t>(at + e));
            if (address > resources.virtualAddress) writeU32(out, entryAt + 20, movedRva(address));
            writeU32(out, entryAt + 24, movedOffset(pointer));
        }
    }

    if (const std::uint32_t symbols = readU32(out, fileHeaderAt_ + 8)) writeU32(out, fileHeaderAt_ + 8, movedOffset(symbols));
    const std::uint32_t initialised = readU32(out, optionalHeaderAt_ + 8);
    writeU32(out, optionalHeaderAt_ + 8, static_cast<std::uint32_t>(std::max<std::int64_t>(0, initialised + rawDelta)));
    writeU32(out, optionalHeaderAt_ + 56, imageEnd);
    writeU32(out, optionalHeaderAt_ + 64, 0);
    writeU32(out, optionalHeaderAt_ + 64, checksum(out, optionalHeaderAt_ + 64));
    return out;
}

std::uint32_t PeFile::checksum(std::span<const std::uint8_t> file, std::size_t checksumAt) {
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < file.size(); at += 2) {
        if (at == checksumAt || at == checksumAt + 2) continue;
        sum += at + 1 < file.size() ? std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 : file[at];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace kelvorn::pack
