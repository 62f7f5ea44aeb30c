// The paths FileSystem and FileSystem.BinaryFile accept, and the failures they report.
#pragma once

#include "module_sdk.h"

#include "../common/unique_handle.h"

#include <windows.h>

#include <string>

namespace kelvorn::modules::files {

// A path argument: absolute ("C:\..." or "\\server\share\..."), "/" taken as "\", and no
// ".." segment anywhere, so that no path a movie builds from its pieces leaves the folder
// it names. Relative paths are refused too: they would depend on the current directory.
inline std::wstring checkedPath(const sdk::Arguments& a, std::size_t i) {
    std::wstring path = a.nonEmpty(i);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    const bool unc = path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.';
    if (!drive && !unc) sdk::Arguments::bad(i, L"not an absolute path");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (path.compare(start, end - start, L"..") == 0) sdk::Arguments::bad(i, L"a path with a '..' segment");
        start = end + 1;
    }
    return path;
}

// One open file, closed when this goes.
using FileHandle = UniqueHandle;

// A failure for the system's last error about `path`.
[[noreturn]] inline void fail(const std::wstring& what, const std::wstring& path) {
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            throw sdk::Failure(sdk::code::notFound, what + L": not found: " + path);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            throw sdk::Failure(sdk::code::denied, what + L": access denied: " + path);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            throw sdk::Failure(sdk::code::failed, what + L": already exists: " + path);
        default:
            throw sdk::Failure(sdk::code::failed, what + L": system error " + std::to_wstring(error) + L": " + path);
    }
}

}  // namespace kelvorn::modules::files
