/*
 * Parses the PE headers once in the constructor and keeps the byte offsets of the file header, the
 * optional header, the data directories and each section header. Export and resource queries map
 * loader-relative addresses to file offsets through the section table. withResources rebuilds the
 * file around a new resource section: it checks relocations, drops any signature and splices in
 * the serialised tree. planMove then works out how far the later sections shift, moveSections and
 * moveDirectories patch a copy, and the header sizes and checksum are rewritten last. Every member
 * is const, so bytes_ is left unchanged and edits go to new buffers.
 */
#include "tools/pack/pe_file.h"

#include <algorithm>
#include <cstring>

namespace kelvorn::pack {
namespace {

// Indexes into the optional header's data directory array, whose entries are 8 bytes each
// (address, size).
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kSecurityDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::size_t kDebugDirectory = 6;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDebugEntrySize = 28;
// Caps the exported-name count so that a bad header cannot drive the export loops through billions
// of entries.
constexpr std::size_t kMostNames = 65536;

}  // namespace

PeFile::PeFile(Bytes bytes) : bytes_(std::move(bytes)) {
    // 64 bytes covers the DOS header, whose field at 0x3C gives the offset of the PE header.
    if (bytes_.size() < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') throw FormatError("not a Windows executable");
    const std::uint32_t peAt = readU32(bytes_, 0x3C);
    if (readU32(bytes_, peAt) != 0x00004550) throw FormatError("not a Windows executable (no PE header)");
    // The file header follows the four-byte signature, and the optional header starts 20 bytes
    // after it.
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
    // PE32+ widens several optional-header fields, so the directory count sits at 92 for PE32 and
    // at 108 for PE32+. Counts above 16 are cut to 16, and the array must fit inside the declared
    // optional header size.
    const std::size_t countAt = optionalHeaderAt_ + (magic_ == kPe32 ? 92 : 108);
    directoryCount_ = std::min<std::uint32_t>(readU32(bytes_, countAt), 16);
    directoriesAt_ = countAt + 4;
    if (directoriesAt_ + directoryCount_ * 8 > optionalHeaderAt_ + optionalSize) throw FormatError("bad optional header");
    // Section headers follow the optional header at its declared size, not at the end of the
    // directory array.
    const std::size_t sectionsAt = optionalHeaderAt_ + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = sectionsAt + i * kSectionHeaderSize;
        sections_.push_back({at, readU32(bytes_, at + 8), readU32(bytes_, at + 12), readU32(bytes_, at + 16),
                             readU32(bytes_, at + 20)});
        // The slice is discarded; only what slice does with a raw range that does not fit the file
        // matters here.
        slice(bytes_, sections_.back().rawPointer, sections_.back().rawSize);
    }
}

std::uint32_t PeFile::directoryRva(std::size_t index) const {
    // Directories beyond the stored count read as 0, which every caller treats as no directory.
    return index < directoryCount_ ? readU32(bytes_, directoryAt(index)) : 0;
}

std::uint32_t PeFile::directorySize(std::size_t index) const {
    return index < directoryCount_ ? readU32(bytes_, directoryAt(index) + 4) : 0;
}

std::size_t PeFile::offsetOf(std::uint32_t rva) const {
    for (const Section& s : sections_) {
        // Only the raw part of a section maps. With virtualAddress 0x1000, rawPointer 0x400 and
        // rawSize 0x200, address 0x1080 gives offset 0x480, while 0x1200 is not mapped by this
        // section.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) return s.rawPointer + (rva - s.virtualAddress);
    }
    throw FormatError("an address outside every section");
}

std::string PeFile::stringAt(std::uint32_t rva) const {
    std::string text;
    // Stops at a zero byte, at the end of the file or after 4096 characters; the start itself must
    // map to a section.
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
    // In the export directory the name count is at +24 and the name-pointer table at +32. Each
    // table entry is the address of a zero-ended name.
    const std::uint32_t count = readU32(bytes_, at + 24);
    if (count > kMostNames) throw FormatError("too many exported names");
    const std::uint32_t table = readU32(bytes_, at + 32);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(stringAt(readU32(bytes_, offsetOf(table + 4 * i))));
    return names;
}

std::string PeFile::exportedFileName() const {
    const std::uint32_t rva = directoryRva(kExportDirectory);
    if (!rva || !directorySize(kExportDirectory)) return {};
    // Offset 12 of the export directory holds the address of the file's own name.
    return stringAt(readU32(bytes_, offsetOf(rva) + 12));
}

std::string PeFile::exportedText(const std::string& name) const {
    const std::uint32_t rva = directoryRva(kExportDirectory);
    if (!rva || !directorySize(kExportDirectory)) return {};
    const std::size_t at = offsetOf(rva);
    const std::uint32_t count = readU32(bytes_, at + 24);
    if (count > kMostNames) throw FormatError("too many exported names");
    const std::uint32_t functions = readU32(bytes_, at + 28), names = readU32(bytes_, at + 32),
                        ordinals = readU32(bytes_, at + 36);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first exact match is used. The i-th slot of the ordinal table (2 bytes each) indexes
        // the function table (4 bytes each), and the address found there is read as zero-ended
        // text.
        if (stringAt(readU32(bytes_, offsetOf(names + 4 * i))) != name) continue;
        const std::uint16_t ordinal = readU16(bytes_, offsetOf(ordinals + 2 * i));
        return stringAt(readU32(bytes_, offsetOf(functions + 4u * ordinal)));
    }
    return {};
}

const PeFile::Section& PeFile::resourceSection() const {
    const std::uint32_t rva = directoryRva(kResourceDirectory);
    for (const Section& s : sections_) {
        // The resource directory must start exactly where a section starts, because withResources
        // replaces that whole section.
        if (rva && s.virtualAddress == rva) return s;
    }
    throw FormatError("no resource section of its own");
}

ResourceTree PeFile::resources() const {
    if (!directoryRva(kResourceDirectory)) return {};
    const Section& s = resourceSection();
    // A virtual size of 0 stands for the raw size; beyond the raw data the section is zeros.
    const std::uint32_t size = s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
    // The section's address is passed as the base because resource data entries refer to their
    // data by loader-relative address.
    return ResourceTree::read(slice(bytes_, s.rawPointer, size), s.virtualAddress);
}

void PeFile::checkRelocationsBelow(std::uint32_t limit) const {
    const std::uint32_t rva = directoryRva(kRelocationDirectory);
    const std::uint32_t size = directorySize(kRelocationDirectory);
    if (!rva || !size) return;
    const auto blocks = slice(bytes_, offsetOf(rva), size);
    // Each relocation block starts with its page address and its total size, which includes that
    // 8-byte head. A size below 8 ends the walk, which also keeps a zero size from looping
    // forever. A page at or past the limit is refused because its fixups would have to shift.
    for (std::size_t at = 0; at + 8 <= blocks.size();) {
        const std::uint32_t page = readU32(blocks, at);
        const std::uint32_t blockSize = readU32(blocks, at + 4);
        if (blockSize < 8) break;
        if (page >= limit) throw FormatError("relocations inside or after the resource section");
        at += blockSize;
    }
}

PeFile::Move PeFile::planMove(const Section& resources, std::uint32_t newVirtualSize, std::size_t newRawSize) const {
    Move move;
    move.resourcesRva = resources.virtualAddress;
    move.oldRawEnd = std::size_t{resources.rawPointer} + resources.rawSize;
    // Example: rawPointer 0x5000 and rawSize 0x1000 give oldRawEnd 0x6000. A new padded size of
    // 0x1800 then gives rawDelta 0x800, and a smaller section gives a negative delta.
    move.rawDelta = static_cast<std::int64_t>(resources.rawPointer + newRawSize) - static_cast<std::int64_t>(move.oldRawEnd);
    std::uint32_t nextVirtualAddress = UINT32_MAX;
    for (const Section& s : sections_) {
        const bool after = s.virtualAddress > resources.virtualAddress;
        // A section with raw data must lie after the resources in the file exactly when it lies
        // after them in memory; otherwise one pair of deltas could not move it.
        if (s.rawSize && after != (s.rawPointer >= move.oldRawEnd)) throw FormatError("sections out of order");
        if (after) nextVirtualAddress = std::min(nextVirtualAddress, s.virtualAddress);
    }
    if (nextVirtualAddress != UINT32_MAX) {
        // The next section is placed right after the resources' new aligned end. For example,
        // resources at 0x8000 with new size 0x2100 and alignment 0x1000 end at 0xB000, so a next
        // section at 0xA000 gives a delta of 0x1000. With no section after the resources the delta
        // stays 0.
        move.virtualDelta =
            static_cast<std::int64_t>(resources.virtualAddress + alignUp(newVirtualSize, sectionAlignment_)) - nextVirtualAddress;
    }
    return move;
}

// The section headers in their new places; the end of the image in memory.
std::uint32_t PeFile::moveSections(Bytes& out, const Section& resources, const Move& move, std::uint32_t newVirtualSize,
                                   std::uint32_t newRawSize) const {
    std::uint32_t imageEnd = 0;
    for (const Section& s : sections_) {
        // The identity test works because resources refers to an element of sections_.
        const bool isResources = &s == &resources;
        const std::uint32_t address = move.rva(s.virtualAddress);
        const std::uint32_t virtualSize = isResources ? newVirtualSize : s.virtualSize;
        const std::uint32_t rawSize = isResources ? newRawSize : s.rawSize;
        writeU32(out, s.headerAt + 8, virtualSize);
        writeU32(out, s.headerAt + 12, address);
        writeU32(out, s.headerAt + 16, rawSize);
        // A section with no raw data keeps its pointer field as it was.
        if (s.rawSize) writeU32(out, s.headerAt + 20, move.offset(s.rawPointer));
        // The furthest aligned end over all sections becomes the image size written by
        // withResources.
        const auto extent = static_cast<std::uint32_t>(alignUp(std::max(virtualSize, rawSize), sectionAlignment_));
        imageEnd = std::max(imageEnd, address + extent);
    }
    return imageEnd;
}

void PeFile::moveDirectories(Bytes& out, const Section& resources, const Move& move, std::uint32_t newVirtualSize) const {
    for (std::size_t i = 0; i < directoryCount_; ++i) {
        const std::uint32_t rva = directoryRva(i);
        // The security entry holds a file offset rather than an address and is handled in
        // withResources. Directories before the resources stay where they are.
        if (!rva || i == kSecurityDirectory || i == kResourceDirectory || rva < resources.virtualAddress) continue;
        // Only directories whose contents hold no addresses of their own can move along.
        if (i != kRelocationDirectory && i != kDebugDirectory) throw FormatError("a data directory after the resources");
        writeU32(out, directoryAt(i), move.rva(rva));
    }
    // The resource directory keeps its address and takes the unpadded size of the new tree.
    writeU32(out, directoryAt(kResourceDirectory), resources.virtualAddress);
    writeU32(out, directoryAt(kResourceDirectory) + 4, newVirtualSize);
    // Debug entries name their data both by address and by file offset.
    if (const std::uint32_t debug = directoryRva(kDebugDirectory)) {
        const std::size_t at = offsetOf(debug);
        // Entries are read from the original bytes and written at their moved offset in out. The
        // data address (+20) and the file pointer (+24) each move by their own delta, and a zero
        // address stays zero because Move::rva shifts only values past the resources.
        for (std::size_t e = 0; e + kDebugEntrySize <= directorySize(kDebugDirectory); e += kDebugEntrySize) {
            const std::size_t entryAt = move.offset(static_cast<std::uint32_t>(at + e));
            writeU32(out, entryAt + 20, move.rva(readU32(bytes_, at + e + 20)));
            writeU32(out, entryAt + 24, move.offset(readU32(bytes_, at + e + 24)));
        }
    }
    // The symbol table pointer is a file offset; zero means there is none and is left alone.
    if (const std::uint32_t symbols = readU32(out, fileHeaderAt_ + 8)) writeU32(out, fileHeaderAt_ + 8, move.offset(symbols));
}

Bytes PeFile::withResources(const ResourceTree& tree) const {
    const Section& resources = resourceSection();
    // Done first, so a file with fixups in the moved range fails before anything is built.
    checkRelocationsBelow(resources.virtualAddress);
    Bytes file = bytes_;
    // An old signature sits at the end of the file; it would not match the new contents.
    if (const std::uint32_t signatureAt = directoryRva(kSecurityDirectory); signatureAt && directorySize(kSecurityDirectory)) {
        // This field is a file offset. It must lie after the resource data and inside the file, so
        // cutting the file there leaves every section's data intact.
        if (signatureAt < std::size_t{resources.rawPointer} + resources.rawSize || signatureAt > file.size()) {
            throw FormatError("signature inside the image");
        }
        file.resize(signatureAt);
        writeU32(file, directoryAt(kSecurityDirectory), 0);
        writeU32(file, directoryAt(kSecurityDirectory) + 4, 0);
    }

    // The tree is laid out for the section's current address, which the section keeps.
    Bytes section = tree.write(resources.virtualAddress);
    // The unpadded size becomes the virtual size and the directory size; only the bytes placed in
    // the file are padded to the file alignment.
    const auto newVirtualSize = static_cast<std::uint32_t>(section.size());
    padTo(section, fileAlignment_);
    const Move move = planMove(resources, newVirtualSize, section.size());

    // The new file is the bytes before the old resources, then the new section, then everything
    // from the old raw end on (after any signature has been cut off).
    Bytes out(file.begin(), file.begin() + resources.rawPointer);
    out.insert(out.end(), section.begin(), section.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(move.oldRawEnd), file.end());
    const std::uint32_t imageEnd =
        moveSections(out, resources, move, newVirtualSize, static_cast<std::uint32_t>(section.size()));
    moveDirectories(out, resources, move, newVirtualSize);

    // The initialised-data size follows the raw change, clamped at 0. The image size and the
    // checksum come after every other write, because the checksum covers the whole file.
    const std::uint32_t initialised = readU32(out, optionalHeaderAt_ + 8);
    writeU32(out, optionalHeaderAt_ + 8, static_cast<std::uint32_t>(std::max<std::int64_t>(0, initialised + move.rawDelta)));
    writeU32(out, optionalHeaderAt_ + 56, imageEnd);
    writeU32(out, optionalHeaderAt_ + 64, checksum(out, optionalHeaderAt_ + 64));
    return out;
}

std::uint32_t PeFile::checksum(std::span<const std::uint8_t> file, std::size_t checksumAt) {
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < file.size(); at += 2) {
        if (at == checksumAt || at == checksumAt + 2) continue;
        // Little-endian 16-bit words are summed, with the carry folded back after each add; an odd
        // last byte counts on its own. Both halves of the checksum field are skipped, so its old
        // value does not matter. For example, 0xFFFF plus 0x0002 folds to 0x0002. The file length
        // is added at the end.
        sum += at + 1 < file.size() ? std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 : file[at];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace kelvorn::pack
