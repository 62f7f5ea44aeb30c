// Blowfish (64-bit blocks, 16 rounds, the standard initial tables) for protected
// values. The key schedule is the standard one: it cycles through the key bytes to fill
// the 18 P-array words, so of a key longer than 72 bytes (the 97-byte key of protected
// values) only the first 72 bytes take effect.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kelvorn {

class Blowfish {
public:
    explicit Blowfish(std::span<const std::uint8_t> key) noexcept;
    ~Blowfish();  // wipes the subkeys
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    void encryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
    void decryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;

    // 8 bytes in place, big-endian halves (the usual byte order of the test vectors).
    void encryptBlock(std::uint8_t block[8]) const noexcept;
    void decryptBlock(std::uint8_t block[8]) const noexcept;

    // CBC over whole blocks; `bytes` must be a multiple of 8 long.
    void encryptCbc(std::span<std::uint8_t> bytes, std::array<std::uint8_t, 8> iv) const noexcept;
    void decryptCbc(std::span<std::uint8_t> bytes, std::array<std::uint8_t, 8> iv) const noexcept;

private:
    std::uint32_t f(std::uint32_t x) const noexcept;

    std::array<std::uint32_t, 18> p_;
    std::array<std::array<std::uint32_t, 256>, 4> s_;
};

}  // namespace kelvorn
