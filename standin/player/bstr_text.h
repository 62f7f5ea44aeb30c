// Texts as the player keeps and logs them: BSTRs as wide strings or UTF-8, flags and
// numbers as the transcript writes them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "standin/player/transcript.h"

namespace kelvorn::standin {

inline std::string boolText(VARIANT_BOOL v) { return v ? "true" : "false"; }
inline std::string numberText(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}
inline std::wstring fromBstr(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }
inline std::string utf8(BSTR s) { return s ? toUtf8(s, static_cast<int>(SysStringLen(s))) : std::string(); }

// Buffers kept from call to call save the allocator on the round trip, but one runaway call
// of tens of megabytes must not keep its memory for the rest of the movie's life: past what
// an ordinary call needs, the buffer gives it back.
template <typename Text>
void releaseIfOversized(Text& text) {
    constexpr std::size_t kKeptCapacity = 64 * 1024;
    if (text.capacity() > kKeptCapacity) Text().swap(text);
}

}  // namespace kelvorn::standin
