// Blowfish, the SHA-384 key derivation and protected values. Built natively and for
// win32 (run under Wine): the two builds take SHA-384 from different providers and must
// derive the same key, or a projector built on Linux could not read its own secrets.
#include "payload/blowfish.h"
#include "payload/protected_value.h"
#include "payload/sha384.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kelvorn {
namespace {

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string hex;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

struct BlowfishVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published known-answer vectors of the standard cipher.
const BlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
};

TEST(Blowfish, KnownAnswerVectors) {
    for (const auto& v : kBlowfishVectors) {
        SCOPED_TRACE(v.key);
        Blowfish cipher(fromHex(v.key));
        auto block = fromHex(v.plain);
        cipher.encryptBlock(block.data());
        EXPECT_EQ(toHex(block), v.cipher);
        cipher.decryptBlock(block.data());
        EXPECT_EQ(toHex(block), v.plain);
    }
}

TEST(Blowfish, CbcChainsBlocksAndInverts) {
    Blowfish cipher(fromHex("0123456789abcdef"));
    std::vector<std::uint8_t> data(24, 0x5A);
    const std::array<std::uint8_t, 8> iv{1, 2, 3, 4, 5, 6, 7, 8};
    auto enciphered = data;
    cipher.encryptCbc(enciphered, iv);
    // Equal plain blocks must not give equal cipher blocks.
    EXPECT_NE(std::vector(enciphered.begin(), enciphered.begin() + 8), std::vector(enciphered.begin() + 8, enciphered.begin() + 16));
    cipher.decryptCbc(enciphered, iv);
    EXPECT_EQ(enciphered, data);
}

TEST(Sha384, DigestOfAbc) {
    Sha384Digest digest;
    const std::string abc = "abc";
    ASSERT_TRUE(sha384({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}, digest));
    EXPECT_EQ(toHex(digest),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

// The same expected key and cipher output in both builds.
TEST(ProtectedValueKey, DerivedFromKeyTextAsHexDigest) {
    ProtectedValueKey key;
    ASSERT_TRUE(deriveProtectedValueKey("kelvorn-key-2026!", key));
    EXPECT_EQ(std::string(key.begin(), key.begin() + 96),
              "be2a67ea860b18c896dabf54a51037aabab3bfb2b7df83a2a653fbc1a8059bb2"
              "c2f419bb939aef322861eb3954aa6dd8");
    EXPECT_EQ(key[96], 0);

    Blowfish cipher(key);
    std::uint8_t block[8] = {};
    cipher.encryptBlock(block);
    EXPECT_EQ(toHex(block), "216c82281dace418");
}

TEST(ProtectedValue, RoundTripsAnyText) {
    for (const std::wstring& text : {std::wstring(), std::wstring(L"a"), std::wstring(L"seven77"),
                                     std::wstring(L"eight888"), std::wstring(L"caf\u00e9 \u20ac"),
                                     *utf8ToWide("astral \xF0\x9F\x98\x80 end")}) {
        const ProtectedValue value = ProtectedValue::fromText(text);
        EXPECT_EQ(value.text(), text);
        // An initialisation vector and whole blocks, text and terminating zero included.
        EXPECT_EQ(value.enciphered().size() % 8, 0u);
        EXPECT_GE(value.enciphered().size(), 16u);
    }
}

TEST(ProtectedValue, SameTextEnciphersDifferently) {
    EXPECT_NE(ProtectedValue::fromText(L"secret").enciphered(), ProtectedValue::fromText(L"secret").enciphered());
}

TEST(ProtectedValue, UnreadableBytesReadAsEmptyText) {
    EXPECT_EQ(ProtectedValue().text(), L"");
    EXPECT_EQ(ProtectedValue::fromEnciphered(std::vector<std::uint8_t>(8, 1)).text(), L"");   // no data block
    EXPECT_EQ(ProtectedValue::fromEnciphered(std::vector<std::uint8_t>(20, 1)).text(), L"");  // not whole blocks
}

// A value enciphered outside this code (an independent implementation, fixed
// initialisation vector, default key text): both builds must read what either writes.
TEST(ProtectedValue, ReadsValueEncipheredElsewhere) {
    if (builtInKeyText() != "kelvorn-key-2026!") GTEST_SKIP() << "built with another key text";
    const auto stored = fromHex("0f1e2d3c4b5a6978a4187c99854f9a4df1163b5416790ef0c3cbb377fd6d8e7e");
    EXPECT_EQ(ProtectedValue::fromEnciphered(stored).text(), L"p\u00e4ssw\u00f6rd \u20ac");
}

}  // namespace
}  // namespace kelvorn
