// Text conversion between the payload's UTF-8, the UTF-16 of Windows and std::wstring.
// std::wstring holds UTF-16 where wchar_t is 16 bits (Windows) and UTF-32 where it is
// 32 bits (Linux), so the same code serves the runtime and the native tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// Strict decoding: overlong forms, surrogates encoded in UTF-8, code points above
// U+10FFFF and truncated sequences give nullopt.
std::optional<std::wstring> utf8ToWide(std::string_view utf8);

// Unpaired surrogates (possible in a Windows string) become U+FFFD.
std::string wideToUtf8(std::wstring_view wide);

// UTF-16 code units, whatever the width of wchar_t.
std::u16string wideToUtf16(std::wstring_view wide);
// Unpaired surrogates become U+FFFD on a 32-bit wchar_t; kept as they are on Windows.
std::wstring utf16ToWide(std::u16string_view utf16);

}  // namespace kelvorn
