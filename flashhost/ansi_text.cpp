#include "flashhost/ansi_text.h"

#include <windows.h>

namespace kelvorn::flash {

std::string toAnsi(std::wstring_view text) {
    const size_t length = text.size();
    if (length == 0) return {};
    // One pass in the usual case: a code page takes at most two bytes a character, except
    // UTF-8, which takes three and finds the room short. A long text is measured first
    // rather than given room for twice its size.
    constexpr size_t kMeasuredFrom = 64 * 1024;
    std::string out(length < kMeasuredFrom ? length * 2 : 0, '\0');
    int size = out.empty() ? 0
                           : WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(length), out.data(),
                                                 static_cast<int>(out.size()), nullptr, nullptr);
    if (size <= 0) {
        size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        out.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(length), out.data(), size, nullptr, nullptr);
        }
    }
    out.resize(static_cast<size_t>(size > 0 ? size : 0));
    return out;
}

}  // namespace kelvorn::flash
