#include "app/temp_folder.h"

#include "base/unique_file.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>

namespace kelvorn {

namespace {

// A folder without its lock is being made by its owner for this long at most; older ones
// were left by a projector that died in between (or by a runtime that had no locks).
constexpr ULONGLONG kLocklessGraceMilliseconds = 30 * 1000;
// How many names after the first one creation tries before giving up.
constexpr int kNameAttempts = 4096;

std::wstring systemTempPath() {
    wchar_t tempPath[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, tempPath);
    if (length == 0 || length > MAX_PATH) return {};
    return std::wstring(tempPath, length);
}

std::wstring lockPath(const std::wstring& folder) { return folder + L"\\" + kTempFolderLockName; }

// The lock admits readers only: nobody else can delete it, write it or take it too.
win::UniqueHandle takeLock(const std::wstring& folder) {
    return win::UniqueHandle(CreateFileW(lockPath(folder).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
}

bool isDotEntry(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

bool isLockEntry(const wchar_t* name) { return _wcsicmp(name, kTempFolderLockName) == 0; }

// Deletes the files directly in `folder` but the lock. False when one of them stayed.
bool deleteFilesButLock(const std::wstring& folder) {
    bool allDeleted = true;
    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((folder + L"\\*.*").c_str(), &entry));
    if (!search) return true;
    do {
        if (isDotEntry(entry.cFileName) || isLockEntry(entry.cFileName)) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // the shell takes these
        if (!DeleteFileW((folder + L"\\" + entry.cFileName).c_str())) allDeleted = false;
    } while (FindNextFileW(search.get(), &entry));
    return allDeleted;
}

void shellDelete(const std::wstring& folder) {
    std::wstring from = folder;
    from.push_back(L'\0');  // the shell's list of paths ends with an empty one
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationW(&operation);
}

bool folderExists(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

ULONGLONG millisecondsSince(const FILETIME& time) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG then = (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const ULONGLONG current = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return current > then ? (current - then) / 10000 : 0;
}

}  // namespace

std::wstring tempFolderName(std::uint32_t value) {
    wchar_t name[32];
    std::swprintf(name, 32, L"wrd%x.~lk", static_cast<unsigned>(value));
    return name;
}

std::wstring tempFolderPath(const std::wstring& systemTempPath, std::uint32_t value) {
    return systemTempPath + tempFolderName(value);
}

bool TempFolder::create() {
    const std::wstring tempPath = systemTempPath();
    if (tempPath.empty()) return false;
    sweepStaleTempFolders(tempPath);
    std::uint32_t value = tempFolderNameValue(GetCurrentProcessId(), GetCurrentThreadId(), timeGetTime());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++value) {
        std::wstring path = tempFolderPath(tempPath, value);
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            // Another projector's folder, living or about to be swept: never share it.
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        win::UniqueHandle lock = takeLock(path);
        if (!lock) {
            // Swept away by a starting projector between the two calls: try the next name.
            RemoveDirectoryW(path.c_str());
            continue;
        }
        path_ = std::move(path);
        lock_ = std::move(lock);
        return true;
    }
    return false;
}

void TempFolder::remove() noexcept {
    // An empty path would make the shell delete relative to the current directory.
    if (path_.empty() || !folderExists(path_)) {
        lock_.reset();
        return;
    }
    // A file still loaded (a runtime module before the dispatcher lets go of it) keeps
    // the folder, and with it the lock, for the next call.
    if (!deleteFilesButLock(path_)) return;
    lock_.reset();
    DeleteFileW(lockPath(path_).c_str());
    // Usually nothing is left by now and the folder goes at once; the shell's file
    // operation, much slower to start, takes what subfolders a movie made.
    if (!RemoveDirectoryW(path_.c_str())) shellDelete(path_);
}

bool tempFolderInUse(const std::wstring& folder) {
    // Asking for delete access fails while the owner holds the lock without delete sharing.
    win::UniqueHandle probe(CreateFileW(lockPath(folder).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (probe) return false;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return true;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &attributes)) return true;
    // The later of creation and last change: a file system without creation times
    // reports the change instead.
    const FILETIME& made = CompareFileTime(&attributes.ftCreationTime, &attributes.ftLastWriteTime) > 0
                               ? attributes.ftCreationTime
                               : attributes.ftLastWriteTime;
    return millisecondsSince(made) < kLocklessGraceMilliseconds;
}

int sweepStaleTempFolders(const std::wstring& systemTempPath) {
    std::vector<std::wstring> stale;
    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((systemTempPath + L"wrd*.~lk").c_str(), &entry));
    if (!search) return 0;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::wstring folder = systemTempPath + entry.cFileName;
        if (!tempFolderInUse(folder)) stale.push_back(folder);
    } while (FindNextFileW(search.get(), &entry));
    search.reset();
    int removed = 0;
    for (const std::wstring& folder : stale) {
        shellDelete(folder);
        if (!folderExists(folder)) ++removed;
    }
    return removed;
}

std::wstring runtimeModulePath(const std::wstring& folder, std::size_t index) {
    std::wstring path = folder;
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
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            return false;
        }
        // The tail of the data reaches the disk only when the file is closed.
        if (std::fclose(file.release()) != 0) return false;
    }
    return true;
}


}  // namespace kelvorn
