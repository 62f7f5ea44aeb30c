/*
 * Writes one log line only when KELVORN_KBDLOCK_LOG holds a path. The line and its break are
 * converted to UTF-8 and appended, and the file is opened and closed again on each call.
 */
#include "kbdlock/call_log.h"

#include "base/unique_handle.h"

#include <windows.h>

namespace kelvorn::kbdlock {

void logCall(const std::wstring& line) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KELVORN_KBDLOCK_LOG", path, MAX_PATH);
    // Zero means there is no such variable. A length of MAX_PATH or more means the path did not
    // fit, so the line is dropped rather than written to a cut-off path.
    if (length == 0 || length >= MAX_PATH) return;
    const std::wstring text = line + L"\n";
    // This first conversion only measures the size, which the second call then fills.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    // Opened for each line: a line is whole on disk even when the program dies next.
    win::UniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace kelvorn::kbdlock
