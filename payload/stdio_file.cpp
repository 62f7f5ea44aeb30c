/*
 * Wraps C stdio for the payload code. It opens paths as wide strings on Windows and narrow ones
 * elsewhere, seeks with 64-bit offsets, measures a file by seeking to its end and rewinding, and
 * reads a whole file into a vector, with every failure returned as an empty optional.
 */
#include "payload/stdio_file.h"

#include <limits>
#include <new>

namespace kelvorn::payload_io {

UniqueFile openFile(const NativePath& path, bool write) {
#ifdef _WIN32
    // Binary modes keep Windows from translating line ends. "wb+" creates or truncates the file.
    return UniqueFile(_wfopen(path.c_str(), write ? L"wb+" : L"rb"));
#else
    return UniqueFile(std::fopen(path.c_str(), write ? "wb+" : "rb"));
#endif
}

bool seekFile(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    // The 64-bit variants are used because fseek takes a long, which is 32 bits on Windows.
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::optional<std::uint64_t> fileSize(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return std::nullopt;
    const __int64 size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
    const off_t size = ftello(f);
#endif
    // A negative position means ftell failed. Rewinding leaves the file ready to be read from its
    // start.
    if (size < 0 || !seekFile(f, 0)) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const NativePath& path) {
    UniqueFile f = openFile(path, false);
    if (!f) return std::nullopt;
    const auto size = fileSize(f.get());
    // Sizes above half of size_t's range are refused before the cast and the allocation.
    if (!size || *size > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
    try {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
        // A short read yields nothing rather than a partly filled vector.
        if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kelvorn::payload_io
