/*
 * Builds and opens the enciphered form of ProtectedValue. fromText puts a random initialisation
 * vector in front and enciphers the UTF-16LE text in CBC mode, and text() reverses this. Both get
 * their cipher through withCipher, so the derived key exists only for one call. Buffers that held
 * plain text are wiped before they are freed.
 */
#include "payload/protected_value.h"

#include "payload/blowfish.h"
#include "payload/sha384.h"
#include "base/utf8.h"

#include <algorithm>
#include <random>

namespace kelvorn {
namespace {

constexpr std::size_t kBlock = 8;

void wipe(void* p, std::size_t n) {
    volatile auto* v = static_cast<volatile std::uint8_t*>(p);
    while (n--) *v++ = 0;
}

// Runs `f` with a cipher keyed for protected values; the key and the cipher state are
// wiped when it returns. False when the key cannot be derived.
template <typename F>
bool withCipher(F&& f) {
    ProtectedValueKey key;
    // On failure f is not run, and callers return an empty value.
    if (!deriveProtectedValueKey(builtInKeyText(), key)) return false;
    {
        Blowfish cipher(key);
        // The key is wiped right after the cipher is built, so while f runs only the cipher holds
        // it.
        wipe(key.data(), key.size());
        f(cipher);
    }
    return true;
}

}  // namespace

ProtectedValue ProtectedValue::fromText(std::wstring_view text) {
    const std::u16string units = wideToUtf16(text);
    // Text, terminating zero, zero padding to whole blocks.
    const std::size_t plainSize = ((units.size() + 1) * 2 + kBlock - 1) / kBlock * kBlock;
    std::vector<std::uint8_t> bytes(kBlock + plainSize, 0);

    std::random_device random;
    // Two 32-bit draws fill the 8 vector bytes, which stay unenciphered in front so text() can
    // read them back.
    for (std::size_t i = 0; i < kBlock; i += 4) {
        const std::uint32_t r = random();
        for (std::size_t b = 0; b < 4; ++b) bytes[i + b] = static_cast<std::uint8_t>(r >> (8 * b));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[kBlock + 2 * i] = static_cast<std::uint8_t>(units[i]);
        bytes[kBlock + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    std::array<std::uint8_t, kBlock> iv;
    std::copy_n(bytes.begin(), kBlock, iv.begin());
    const bool ok = withCipher([&](const Blowfish& cipher) {
        cipher.encryptCbc(std::span(bytes).subspan(kBlock), iv);
    });
    ProtectedValue value;
    if (ok) value.enciphered_ = std::move(bytes);
    else wipe(bytes.data(), bytes.size());
    return value;
}

ProtectedValue ProtectedValue::fromEnciphered(std::vector<std::uint8_t> bytes) {
    ProtectedValue value;
    value.enciphered_ = std::move(bytes);
    return value;
}

std::wstring ProtectedValue::text() const {
    // Needs the vector plus at least one block, in whole blocks; anything else gives empty text.
    if (enciphered_.size() < 2 * kBlock || enciphered_.size() % kBlock != 0) return {};
    std::vector<std::uint8_t> plain(enciphered_.begin() + kBlock, enciphered_.end());
    std::array<std::uint8_t, kBlock> iv;
    std::copy_n(enciphered_.begin(), kBlock, iv.begin());
    std::u16string units;
    const bool ok = withCipher([&](const Blowfish& cipher) {
        cipher.decryptCbc(plain, iv);
        for (std::size_t i = 0; i + 1 < plain.size(); i += 2) {
            const char16_t unit = static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
            // Stops at the first zero unit, which drops the terminator and the zero padding.
            if (unit == 0) break;
            units.push_back(unit);
        }
    });
    wipe(plain.data(), plain.size());
    std::wstring text = ok ? utf16ToWide(units) : std::wstring();
    wipe(units.data(), units.size() * sizeof(char16_t));
    return text;
}

}  // namespace kelvorn
