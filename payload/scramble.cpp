#include "payload/scramble.h"

namespace kelvorn {
namespace {

// The format's constants (docs/payload-format.md). Whatever writes payloads for this
// runtime must use the same values.
constexpr std::uint32_t kMultiplier = 0x3D;  // M
constexpr std::uint32_t kStringOffset = 0xA7;  // C
constexpr std::size_t kStringBlock = 512;

constexpr std::uint32_t blobOffset(BlobKind kind) {  // K
    switch (kind) {
    case BlobKind::Movie: return 0x5B;
    case BlobKind::File: return 0x91;
    case BlobKind::SplashImage: return 0x2E;
    case BlobKind::SecondImage: return 0xC4;
    }
    return 0;
}

}  // namespace

void scrambleString(std::span<std::uint8_t> bytes) noexcept {
    const std::size_t fullBlocks = bytes.size() / kStringBlock;
    for (std::size_t k = 0; k < fullBlocks; ++k) {
        // Offset k inside block k; past block 511 that position lies in a later block,
        // which is still inside the string because block k is full.
        bytes[k * kStringBlock + k] ^= static_cast<std::uint8_t>(k * kMultiplier + kStringOffset);
    }
    const std::size_t tail = bytes.size() % kStringBlock;
    std::uint8_t* tailBytes = bytes.data() + fullBlocks * kStringBlock;
    for (std::size_t i = 0; i < tail; ++i) {
        tailBytes[i] ^= static_cast<std::uint8_t>(tail + kStringOffset + i * kMultiplier);
    }
}

std::uint8_t blobMask(std::size_t index, std::size_t size, BlobKind kind) noexcept {
    return static_cast<std::uint8_t>(index * kMultiplier + size + blobOffset(kind));
}

void scrambleBlob(std::span<std::uint8_t> bytes, BlobKind kind) noexcept {
    // The mask depends on the index only modulo 256: build one period and XOR it over
    // the block in 256-byte strides (which the compiler vectorises), so multi-megabyte
    // movies and files unscramble at close to memory speed.
    const std::size_t n = bytes.size();
    std::uint8_t period[256];
    for (std::size_t i = 0; i < sizeof period; ++i) period[i] = blobMask(i, n, kind);
    std::uint8_t* p = bytes.data();
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        for (std::size_t j = 0; j < 256; ++j) p[i + j] ^= period[j];
    }
    for (std::size_t j = 0; i < n; ++i, ++j) p[i] ^= period[j];
}

}  // namespace kelvorn
