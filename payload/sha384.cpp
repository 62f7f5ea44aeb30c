/*
 * Computes SHA-384 through the CNG object interface on Windows and through libcrypto's one-shot
 * EVP_Digest elsewhere, returning false whenever the provider fails. deriveProtectedValueKey
 * hashes the key text and writes the digest as lower-case hex into the 97-byte key.
 */
#include "payload/sha384.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace kelvorn {

#ifdef _WIN32

bool sha384(std::span<const std::uint8_t> data, Sha384Digest& digest) {
    // BCryptHash (Windows 10) would be one call, but older systems only have the
    // object-based interface, which does the same.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // If opening the provider fails, nothing is held yet, so the function can return at once.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA384_ALGORITHM, nullptr, 0))) {
        return false;
    }
    bool ok = false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // ok stays false if the hash object cannot be created. The && skips finishing when feeding the
    // data fails, and the hash handle is destroyed only when it was created.
    if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data.data()),
                                           static_cast<ULONG>(data.size()), 0)) &&
             BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
        BCryptDestroyHash(hash);
    }
    // The provider is closed on every path that opened it.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

#else

bool sha384(std::span<const std::uint8_t> data, Sha384Digest& digest) {
    unsigned int length = 0;
    // EVP_sha384 yields 48 bytes, so any other reported length is treated as failure rather than a
    // partial digest.
    return EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha384(), nullptr) == 1 &&
           length == digest.size();
}

#endif

bool deriveProtectedValueKey(std::string_view keyText, ProtectedValueKey& key) {
    Sha384Digest digest;
    if (!sha384({reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()}, digest)) {
        // On failure the key is zeroed, so no stale bytes from an earlier key are left behind.
        key.fill(0);
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high nibble comes first: digest byte 0x3A becomes '3' then 'a'. The 48 bytes fill
        // indices 0 to 95.
        key[2 * i] = static_cast<std::uint8_t>(kHex[digest[i] >> 4]);
        key[2 * i + 1] = static_cast<std::uint8_t>(kHex[digest[i] & 0x0F]);
    }
    // Index 96 ends the key as a C string.
    key[96] = 0;
    return true;
}

std::string_view builtInKeyText() noexcept { return KELVORN_KEY_TEXT; }

}  // namespace kelvorn
