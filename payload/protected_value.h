// A text kept enciphered in memory and deciphered into a fresh string on each read.
//
// Enciphered form (also the stored form of a value record of kind 1): an 8-byte
// initialisation vector, then the UTF-16LE text with its terminating zero, padded with
// zeros to a multiple of 8 bytes, enciphered with Blowfish in CBC mode under the key
// derived from the build's key text (see sha384.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

class ProtectedValue {
public:
    ProtectedValue() = default;

    // Enciphers `text` under a fresh random initialisation vector.
    static ProtectedValue fromText(std::wstring_view text);
    // Holds bytes that are already in the enciphered form (a value record of kind 1).
    static ProtectedValue fromEnciphered(std::vector<std::uint8_t> bytes);

    // The deciphered text; empty when the value is empty or cannot be deciphered.
    std::wstring text() const;

    const std::vector<std::uint8_t>& enciphered() const noexcept { return enciphered_; }
    bool empty() const noexcept { return enciphered_.empty(); }

private:
    std::vector<std::uint8_t> enciphered_;
};

}  // namespace kelvorn
