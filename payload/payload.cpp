// The payload's records: their blobs, images, movies and tables, and the marker.
#include "payload/payload.h"

#include "payload/stdio_file.h"

#include <zlib.h>

#include <cstddef>
#include <new>

namespace kelvorn {
namespace {

// The marker's bytes XORed with a mask that only exists at run time.
constexpr std::uint8_t kMaskedMarker[8] = {0x14 ^ 0xA5, 0x09 ^ 0xA5, 0x13 ^ 0xA5, 0x49 ^ 0xA5,
                                           0x49 ^ 0xA5, 0x13 ^ 0xA5, 0x09 ^ 0xA5, 0x14 ^ 0xA5};
// Read through volatile, the mask must be fetched at run time, so the unmasked marker is not
// computed ahead of time.
volatile std::uint8_t markerMask = 0xA5;

}  // namespace

std::array<std::uint8_t, 8> payloadMarker() noexcept {
    std::array<std::uint8_t, 8> marker;
    const std::uint8_t mask = markerMask;
    for (std::size_t i = 0; i < marker.size(); ++i) marker[i] = kMaskedMarker[i] ^ mask;
    return marker;
}

// Scrambles the whole copy with the key stream of kind before storing it.
ScrambledBlob ScrambledBlob::fromPlain(std::vector<std::uint8_t> plain, BlobKind kind) {
    ScrambledBlob blob(kind);
    blob.stored_.assign(plain);
    scrambleBlob(blob.stored_, kind);
    return blob;
}

ScrambledBlob ScrambledBlob::fromStored(std::vector<std::uint8_t> stored, BlobKind kind) {
    ScrambledBlob blob(kind);
    blob.stored_.assign(stored);
    return blob;
}

// Unscrambling calls the same scrambleBlob that fromPlain scrambles with, on a fresh copy, so
// stored_ stays scrambled.
std::vector<std::uint8_t> ScrambledBlob::unscrambled() const {
    std::vector<std::uint8_t> plain(stored_.begin(), stored_.end());
    scrambleBlob(plain, kind_);
    return plain;
}

std::optional<std::vector<std::uint8_t>> CompressedImage::decompressed() const {
    // An empty block or a non-positive stored length means no image.
    if (data.empty() || rawLength <= 0) return std::nullopt;
    // The raw length comes from the file: a zlib stream cannot inflate to more than
    // about 1032 times its own size, so anything beyond that is corrupt and must not
    // become an allocation.
    const std::uint64_t limit = static_cast<std::uint64_t>(data.size()) * 1032 + 64;
    if (static_cast<std::uint64_t>(rawLength) > limit) return std::nullopt;
    try {
        const std::vector<std::uint8_t> packed = data.unscrambled();
        // The buffer is sized to the declared length: a stream that inflates to more makes
        // uncompress fail, and nullopt is returned.
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(rawLength));
        uLongf size = static_cast<uLongf>(raw.size());
        if (uncompress(raw.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) {
            return std::nullopt;
        }
        // Trims to the bytes actually produced when the stream is shorter than declared.
        raw.resize(size);
        return raw;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool FormDefinition::writeMovieTo(const NativePath& path) const {
    const std::vector<std::uint8_t> bytes = movieBytes();
    payload_io::UniqueFile f = payload_io::openFile(path, true);
    if (!f) return false;
    // An empty movie skips the write, so success then depends on the flush alone.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
    return std::fflush(f.get()) == 0;
}

int FormDefinition::movieVersion() const noexcept {
    const auto& stored = movie.stored();
    if (stored.size() < 4) return -1;
    // Deciphers one byte by XORing it with blobMask for position 3 of a blob of this size and
    // kind, without unscrambling the whole movie.
    return stored[3] ^ blobMask(3, stored.size(), movie.kind());
}

bool FormDefinition::setMovieVersion(std::uint8_t version) noexcept {
    auto& stored = movie.stored();
    if (stored.size() < 4) return false;
    // Writes the byte back masked the same way, so unscrambled() later returns the new version.
    stored[3] = version ^ blobMask(3, stored.size(), movie.kind());
    return true;
}

bool FormDefinition::readMovieFrom(const NativePath& path) {
    auto bytes = payload_io::readWholeFile(path);
    if (!bytes) return false;
    // Replaces the movie only after the read succeeded, keeping the old one on failure.
    movie = ScrambledBlob::fromPlain(std::move(*bytes), BlobKind::Movie);
    return true;
}

// Returns a pointer into the table, valid until the table is changed; null when the name is
// absent.
const ScrambledBlob* ProjectorSettings::findEmbeddedFile(const std::wstring& name) const {
    const auto it = embeddedFileTable.find(name);
    return it == embeddedFileTable.end() ? nullptr : &it->second;
}

std::optional<std::wstring> ProjectorSettings::secureVariable(const std::wstring& name) const {
    const auto it = secureVariableTable.find(name);
    if (it == secureVariableTable.end()) return std::nullopt;
    return it->second.text();
}

std::optional<std::wstring> ProjectorSettings::globalVariable(const std::wstring& name) const {
    const auto it = globalVariableTable.find(name);
    if (it == globalVariableTable.end()) return std::nullopt;
    return it->second.text();
}

// The map iterates in key order, which is the order the header promises.
std::vector<std::pair<std::wstring, std::wstring>> ProjectorSettings::globalVariables() const {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    out.reserve(globalVariableTable.size());
    for (const auto& [name, value] : globalVariableTable) out.emplace_back(name, value.text());
    return out;
}

}  // namespace kelvorn
