/*
 * Makes, fills and removes the process's temporary folder. The folder name comes from
 * tempFolderNameValue and is placed under the system temporary path. CreateDirectoryW fails on an
 * existing folder, so an existing folder is never reused. The runtime modules are written one file
 * each as "<index>.kex". Deletion first removes the loose files, then hands the folder to the
 * shell.
 */
#include "core/temp_folder.h"

#include "core/win/unique_handle.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>

namespace kelvorn {

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

std::wstring tempFolderName(std::uint32_t value) {
    wchar_t name[32];
    // For example, value 0x1a2b gives "wrd1a2b.~lk". At most 8 hex digits plus 7 fixed characters
    // plus the terminator fit in 32.
    std::swprintf(name, 32, L"wrd%x.~lk", static_cast<unsigned>(value));
    return name;
}

std::wstring tempFolderPath(const std::wstring& systemTempPath, std::uint32_t value) {
    return systemTempPath + tempFolderName(value);
}

bool createTempFolder(std::wstring& folder) {
    wchar_t tempPath[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, tempPath);
    // A result above MAX_PATH is the size the buffer would have needed, so the path did not fit.
    if (length == 0 || length > MAX_PATH) return false;
    const std::uint32_t value =
        tempFolderNameValue(GetCurrentProcessId(), GetCurrentThreadId(), timeGetTime());
    std::wstring path = tempFolderPath(std::wstring(tempPath, length), value);
    if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
    folder = std::move(path);
    return true;
}

std::wstring runtimeModulePath(const std::wstring& folder, std::size_t index) {
    std::wstring path = folder;
    // The separator is added only when it is missing: "C:\t" gives "C:\t\0.kex", and "C:\t\" stays
    // as it is.
    if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
    return path + std::to_wstring(index) + L".kex";
}

bool extractRuntimeModules(const std::vector<ScrambledBlob>& modules, const std::wstring& folder) {
    for (std::size_t index = 0; index < modules.size(); ++index) {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = modules[index].unscrambled();
        } catch (const std::bad_alloc&) {
            return false;
        }
        UniqueFile file(_wfopen(runtimeModulePath(folder, index).c_str(), L"wb+"));
        if (!file) return false;
        // An empty module still leaves an empty file, since only the write is skipped.
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            return false;
        }
        // The tail of the data reaches the disk only when the file is closed.
        if (std::fclose(file.release()) != 0) return false;
    }
    return true;
}

void deleteTempFolder(const std::wstring& folder) {
    // An empty path would make the shell delete relative to the current directory.
    if (folder.empty() || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;

    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((folder + L"\\*.*").c_str(), &entry));
    if (search) {
        do {
            if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
            // Failures are ignored: a locked file stays, and the shell deletion below then cannot
            // remove the folder.
            DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
        } while (FindNextFileW(search.get(), &entry));
    }
    search.reset();

    std::wstring from = folder;
    // c_str() supplies only one terminator, so this second one marks the end of the list.
    from.push_back(L'\0');  // the shell's list of paths ends with an empty one
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // No confirmation dialog and no progress window are shown.
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
    SHFileOperationW(&operation);
}

}  // namespace kelvorn
