// Little-endian fields of Windows file formats (executables, resources, icon files), read
// with bounds checks and written by appending, on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvorn::pack {

using Bytes = std::vector<std::uint8_t>;

// A read past the end of the data: the file is truncated or one of its offsets is wrong.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::uint16_t readU16(std::span<const std::uint8_t> data, std::size_t at) {
    if (at > data.size() || data.size() - at < 2) throw FormatError("truncated");
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

inline std::uint32_t readU32(std::span<const std::uint8_t> data, std::size_t at) {
    return readU16(data, at) | static_cast<std::uint32_t>(readU16(data, at + 2)) << 16;
}

inline void writeU16(Bytes& data, std::size_t at, std::uint16_t value) {
    data.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
    data[at] = static_cast<std::uint8_t>(value);
}

inline void writeU32(Bytes& data, std::size_t at, std::uint32_t value) {
    writeU16(data, at, static_cast<std::uint16_t>(value));
    writeU16(data, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void appendU16(Bytes& data, std::uint16_t value) {
    data.push_back(static_cast<std::uint8_t>(value));
    data.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void appendU32(Bytes& data, std::uint32_t value) {
    appendU16(data, static_cast<std::uint16_t>(value));
    appendU16(data, static_cast<std::uint16_t>(value >> 16));
}

inline void padTo(Bytes& data, std::size_t alignment) {
    while (data.size() % alignment) data.push_back(0);
}

inline std::size_t alignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// A slice that must lie inside the data.
inline std::span<const std::uint8_t> slice(std::span<const std::uint8_t> data, std::size_t at, std::size_t size) {
    if (at > data.size() || data.size() - at < size) throw FormatError("truncated");
    return data.subspan(at, size);
}

}  // namespace kelvorn::pack
