/*
 * Blowfish with the standard key schedule, as word-pair and 8-byte block calls plus CBC over whole
 * blocks. The constructor copies the initial tables, XORs the key into the P-array, then replaces
 * P and all four S-boxes with successive encryptions of a zero block, so those encryptions run on
 * tables still being rebuilt. The byte and CBC methods convert to big-endian halves and call the
 * word-pair routines. The destructor and decryptCbc clear key material and chaining state with
 * volatile stores.
 */
#include "payload/blowfish.h"

#include <cstring>

namespace kelvorn {
namespace {
#include "payload/blowfish_tables.inc"

// Reads 4 bytes as a big-endian word: the bytes 01 02 03 04 give 0x01020304.
std::uint32_t loadBig(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void storeBig(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Clears memory in a way the optimiser may not drop as a dead store.
void wipe(void* p, std::size_t n) {
    volatile auto* v = static_cast<volatile std::uint8_t*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

// The key schedule cannot fail and allocates nothing, which is why it can be noexcept.
Blowfish::Blowfish(std::span<const std::uint8_t> key) noexcept {
    std::memcpy(p_.data(), kInitialP, sizeof kInitialP);
    std::memcpy(s_.data(), kInitialS, sizeof kInitialS);
    // An empty key leaves P at its initial values; skipping the loop also keeps the modulo below
    // from dividing by zero.
    if (!key.empty()) {
        std::size_t k = 0;
        for (auto& word : p_) {
            std::uint32_t data = 0;
            for (int b = 0; b < 4; ++b) {
                data = (data << 8) | key[k];
                // Cycles through the key: a 5-byte key gives the 18 words 20 bytes' worth of k
                // values 0..4, 0..4, and so on.
                k = (k + 1) % key.size();
            }
            word ^= data;
        }
    }
    // The pair starts at zero and is never reset: each encryption takes the previous output and
    // already uses the subkeys replaced so far, so the order of filling P, then S-boxes 0 to 3,
    // must not change.
    std::uint32_t left = 0, right = 0;
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encryptBlock(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

Blowfish::~Blowfish() {
    wipe(p_.data(), sizeof p_);
    wipe(s_.data(), sizeof s_);
}

// The round function: sums and XORs one S-box entry per byte of x, the top byte indexing box 0.
std::uint32_t Blowfish::f(std::uint32_t x) const noexcept {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

// Sixteen rounds, two per pass, each XORing a P word into one half and f of it into the other;
// P[16] and P[17] whiten the output, and the final swap undoes the last exchange.
void Blowfish::encryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= p_[i];
        r ^= f(l);
        r ^= p_[i + 1];
        l ^= f(r);
    }
    l ^= p_[16];
    r ^= p_[17];
    left = r;
    right = l;
}

// The same rounds with P taken from 17 down to 0, so it inverts encryptBlock with the same tables.
void Blowfish::decryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    std::uint32_t l = left, r = right;
    for (int i = 16; i > 0; i -= 2) {
        l ^= p_[i + 1];
        r ^= f(l);
        r ^= p_[i];
        l ^= f(r);
    }
    l ^= p_[1];
    r ^= p_[0];
    left = r;
    right = l;
}

void Blowfish::encryptBlock(std::uint8_t block[8]) const noexcept {
    std::uint32_t l = loadBig(block), r = loadBig(block + 4);
    encryptBlock(l, r);
    storeBig(block, l);
    storeBig(block + 4, r);
}

void Blowfish::decryptBlock(std::uint8_t block[8]) const noexcept {
    std::uint32_t l = loadBig(block), r = loadBig(block + 4);
    decryptBlock(l, r);
    storeBig(block, l);
    storeBig(block + 4, r);
}

// Each plaintext block is XORed with the previous ciphertext (the IV for the first); a trailing
// partial block is neither read nor changed.
void Blowfish::encryptCbc(std::span<std::uint8_t> bytes, std::array<std::uint8_t, 8> iv) const noexcept {
    for (std::size_t off = 0; off + 8 <= bytes.size(); off += 8) {
        std::uint8_t* block = bytes.data() + off;
        for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
        encryptBlock(block);
        std::memcpy(iv.data(), block, 8);
    }
}

void Blowfish::decryptCbc(std::span<std::uint8_t> bytes, std::array<std::uint8_t, 8> iv) const noexcept {
    for (std::size_t off = 0; off + 8 <= bytes.size(); off += 8) {
        std::uint8_t* block = bytes.data() + off;
        // Decryption is in place, so the ciphertext is saved first to chain into the next block.
        std::array<std::uint8_t, 8> cipher;
        std::memcpy(cipher.data(), block, 8);
        decryptBlock(block);
        for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
        iv = cipher;
    }
    // iv is a by-value copy holding the last ciphertext block; it is cleared before it goes out of
    // scope.
    wipe(iv.data(), iv.size());
}

}  // namespace kelvorn
