// SQLite REAL values as replies. Windows-free, so the native tests check it too.
#pragma once

#include "module_sdk.h"

#include <cmath>
#include <cwchar>
#include <string>

namespace kelvorn::modules::sqlite {

// A REAL with the fifteen digits a movie's Number keeps, written without an exponent,
// which the reply syntax does not have.
inline std::wstring realReply(double value) {
    if (!std::isfinite(value)) return sdk::reply::null();
    wchar_t text[400];
    std::swprintf(text, 400, L"%.15g", value);
    if (!std::wcschr(text, L'e')) return text;
    const int fraction = std::fabs(value) >= 1 ? 0 : 15 - static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::swprintf(text, 400, L"%.*f", fraction, value);
    std::wstring out = text;
    if (out.find(L'.') != std::wstring::npos) {
        while (out.back() == L'0') out.pop_back();
        if (out.back() == L'.') out.pop_back();
    }
    return out;
}

}  // namespace kelvorn::modules::sqlite
