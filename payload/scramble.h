// The reversible scrambling that every string and blob of a projector payload goes
// through. Both operations are XOR masks, so one routine scrambles and unscrambles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvorn {

// Which offset a blob's key stream uses.
enum class BlobKind {
    Movie,          // movies and extra blocks of a form definition
    File,           // runtime modules and embedded files
    SplashImage,    // the settings' splash image
    SecondImage,    // the settings' second image (and a form's mask bitmap)
};

// Strings: in full 512-byte block k only the byte at offset k changes; the tail is
// masked byte by byte.
void scrambleString(std::span<std::uint8_t> bytes) noexcept;

// Blobs: byte i of an n-byte block is masked with (i * M + n + K(kind)).
void scrambleBlob(std::span<std::uint8_t> bytes, BlobKind kind) noexcept;

// The mask of byte `index` in a blob of `size` bytes, for reading or patching a single
// byte (the SWF version byte) without touching the rest.
std::uint8_t blobMask(std::size_t index, std::size_t size, BlobKind kind) noexcept;

}  // namespace kelvorn
