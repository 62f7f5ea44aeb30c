/*
 * Converts text between UTF-8, UTF-16 and std::wstring, whose units are UTF-16 where wchar_t has
 * 16 bits and UTF-32 otherwise. Decoding UTF-8 is strict and gives up on the whole string at the
 * first bad sequence. The conversions out of a wide string never fail: forEachCodePoint yields
 * code points and flags those no encoding may carry, and each caller writes U+FFFD in their place.
 * With a 16-bit wchar_t both UTF-16 conversions are plain copies, so lone surrogates pass through
 * them unchanged.
 */
#include "base/utf8.h"

namespace kelvorn {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        // A code point from U+10000 up becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(c));
}

// Walks a wide string as code points; on Windows pairs surrogates, leaves lone ones.
template <typename F>
void forEachCodePoint(std::wstring_view wide, F&& f) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            // A high surrogate pairs only with a low one right after it; one at the end or before
            // anything else falls through and is flagged as invalid.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
                char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    f(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), false);
                    ++i;
                    continue;
                }
            }
            f(c, isSurrogate(c));
        } else {
            // With a 32-bit wchar_t, values above U+10FFFF are flagged as well, since neither
            // UTF-8 nor UTF-16 can carry them.
            f(c, isSurrogate(c) || c > 0x10FFFF);
        }
    }
}

}  // namespace

std::optional<std::wstring> utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t c;
        char32_t minimum;
        // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; a
        // stray continuation byte or a lead from 0xF8 up fails. `minimum` rejects overlong forms:
        // C0 80 decodes to 0, below 0x80.
        if ((lead & 0xE0) == 0xC0) {
            extra = 1; c = lead & 0x1F; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2; c = lead & 0x0F; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3; c = lead & 0x07; minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // The sequence needs `extra` more bytes after the lead: a three-byte lead with only one
        // byte after it has n - i = 2, so it fails before any read past the end.
        if (n - i <= extra) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cont = p[i + k];
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        // Leads F4 to F7 can still decode past U+10FFFF, and ED A0 80 decodes to the surrogate
        // U+D800; both fail here.
        if (c < minimum || c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
        appendWide(out, c);
        i += extra + 1;
    }
    return out;
}

std::string wideToUtf8(std::wstring_view wide) {
    std::string out;
    // Each wide unit gives at least one byte, so the input's length is a lower bound for the
    // output's.
    out.reserve(wide.size());
    forEachCodePoint(wide, [&](char32_t c, bool invalid) {
        if (invalid) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 11 bits: U+00E9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    });
    return out;
}

std::u16string wideToUtf16(std::wstring_view wide) {
    if constexpr (sizeof(wchar_t) == 2) {
        // wchar_t and char16_t are both 16 bits here, so the units are copied as they stand.
        return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
    } else {
        std::u16string out;
        out.reserve(wide.size());
        forEachCodePoint(wide, [&](char32_t c, bool invalid) {
            if (invalid) c = kReplacement;
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        });
        return out;
    }
}

std::wstring utf16ToWide(std::u16string_view utf16) {
    if constexpr (sizeof(wchar_t) == 2) {
        return std::wstring(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size());
    } else {
        std::wstring out;
        out.reserve(utf16.size());
        for (std::size_t i = 0; i < utf16.size(); ++i) {
            char32_t c = utf16[i];
            // Only a high surrogate directly followed by a low one forms a pair; any other
            // surrogate is replaced.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                utf16[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else if (isSurrogate(c)) {
                c = kReplacement;
            }
            out.push_back(static_cast<wchar_t>(c));
        }
        return out;
    }
}

}  // namespace kelvorn
