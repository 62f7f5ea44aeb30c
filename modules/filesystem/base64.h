// Binary data as text for the bridge: standard base64 with padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvorn::modules::files {

// Each 3 bytes become 4 digits, and a short final group is padded: {0x4D} gives chunk 0x4D0000,
// digits 19 and 16, so "TQ==".
inline std::wstring toBase64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::wstring out;
    // (n + 2) / 3 * 4 is the exact output length: 4 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                    (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(chunk >> 18) & 63];
        out += kDigits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
    }
    return out;
}

// Nothing for text that is not base64 (white space is skipped).
inline std::optional<std::vector<std::uint8_t>> fromBase64(const std::wstring& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t chunk = 0;
    int digits = 0, padding = 0;
    for (wchar_t c : text) {
        int value;
        if (c >= L'A' && c <= L'Z') value = c - L'A';
        else if (c >= L'a' && c <= L'z') value = c - L'a' + 26;
        else if (c >= L'0' && c <= L'9') value = c - L'0' + 52;
        else if (c == L'+') value = 62;
        else if (c == L'/') value = 63;
        else if (c == L'=') {
            ++padding;
            value = 0;
        } else if (c == L' ' || c == L'\r' || c == L'\n' || c == L'\t') continue;
        else return std::nullopt;
        // Once '=' has appeared only more '=' may follow, across later groups too.
        if (padding && c != L'=') return std::nullopt;
        chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
        if (++digits == 4) {
            // '=' counts as a zero digit; a group with three or four of them carries no byte and
            // is rejected.
            if (padding > 2) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(chunk >> 16));
            // Each '=' drops one byte from the group's three: "TQ==" gives one byte, 0x4D.
            if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
            if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
            chunk = 0;
            digits = 0;
        }
    }
    // Digits left over, fewer than a full group of four, make the text invalid.
    if (digits != 0) return std::nullopt;
    return out;
}

}  // namespace kelvorn::modules::files
