// SHA-384, from OpenSSL's libcrypto on Linux and from CNG on Windows (no OpenSSL is
// available for the cross build). Only the key derivation of protected values uses it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvorn {

using Sha384Digest = std::array<std::uint8_t, 48>;

// False only when the platform's hash provider fails.
bool sha384(std::span<const std::uint8_t> data, Sha384Digest& digest);

// The Blowfish key of protected values: the digest of the key text written as 96
// lower-case hex characters plus a terminating zero (97 bytes). Empty on failure.
using ProtectedValueKey = std::array<std::uint8_t, 97>;
bool deriveProtectedValueKey(std::string_view keyText, ProtectedValueKey& key);

// The build's key text (KELVORN_KEY_TEXT), shared by the runtime and the authoring tool.
std::string_view builtInKeyText() noexcept;

}  // namespace kelvorn
