#include "app/crash_filter.h"
#include "base/unique_handle.h"

#include <dbghelp.h>
#include <psapi.h>
#include <shlobj.h>

#include <csignal>
#include <cwchar>
#include <exception>

namespace kelvorn::crash {

namespace {

// Filled before any crash, read by it. Process-wide on purpose: the system's
// unhandled-exception filter is one per process and is called with no context of ours.
wchar_t dumpParentFolder[MAX_PATH];  // "...\Kelvorn"
wchar_t dumpFolder[MAX_PATH];        // "...\Kelvorn\Crashes"
wchar_t tempFolder[MAX_PATH];
HANDLE tempFolderLock = nullptr;
// The thread that handles the crash; others that crash meanwhile wait for the end.
volatile LONG crashingThread = 0;

bool copyPath(wchar_t (&target)[MAX_PATH], const std::wstring& source) noexcept {
    if (source.size() >= MAX_PATH) return false;
    std::wmemcpy(target, source.c_str(), source.size() + 1);
    return true;
}

void writeDump(EXCEPTION_POINTERS* exception) noexcept {
    if (!dumpFolder[0]) return;
    CreateDirectoryW(dumpParentFolder, nullptr);
    CreateDirectoryW(dumpFolder, nullptr);
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t path[MAX_PATH + 64];
    std::swprintf(path, MAX_PATH + 64, L"%ls\\kelvorn-%04u%02u%02u-%02u%02u%02u-%lu.dmp", dumpFolder,
                  unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay), unsigned(now.wHour),
                  unsigned(now.wMinute), unsigned(now.wSecond), static_cast<unsigned long>(GetCurrentProcessId()));
    {
        const win::UniqueHandle file(
            CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        MINIDUMP_EXCEPTION_INFORMATION information{GetCurrentThreadId(), exception, FALSE};
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                          exception ? &information : nullptr, nullptr, nullptr);
    }
    pruneCrashDumps(dumpFolder, kCrashDumpsKept);
}

// Libraries loaded from the folder (runtime modules, the keyboard-lock library) keep
// their files from being deleted. The process ends in a moment without running any
// library's detach code, so their images can simply be unmapped.
void unmapLibrariesIn(const wchar_t* folder) noexcept {
    const size_t folderLength = std::wcslen(folder);
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
    const DWORD count = bytes / sizeof(HMODULE) < 1024 ? bytes / sizeof(HMODULE) : 1024;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH];
        const DWORD length = GetModuleFileNameW(modules[i], name, MAX_PATH);
        if (length > folderLength && _wcsnicmp(name, folder, folderLength) == 0 && name[folderLength] == L'\\') {
            UnmapViewOfFile(modules[i]);
        }
    }
}

void removeTempFolder() noexcept {
    if (!tempFolder[0]) return;
    unmapLibrariesIn(tempFolder);
    // A plain handle kept for the crash path, where no destructor runs: closed by hand.
    if (tempFolderLock) CloseHandle(tempFolderLock);
    wchar_t pattern[MAX_PATH + 8];
    std::swprintf(pattern, MAX_PATH + 8, L"%ls\\*", tempFolder);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            wchar_t path[MAX_PATH * 2];
            std::swprintf(path, MAX_PATH * 2, L"%ls\\%ls", tempFolder, entry.cFileName);
            DeleteFileW(path);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(tempFolder);
}

[[noreturn]] void handleCrash(EXCEPTION_POINTERS* exception, DWORD code) noexcept {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG first = InterlockedCompareExchange(&crashingThread, self, 0);
    if (first == 0) {
        writeDump(exception);
        removeTempFolder();
    } else if (first != self) {
        Sleep(INFINITE);  // the first crash ends the process
    }
    // A crash inside the handling itself ends the process at once.
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

LONG WINAPI unhandledException(EXCEPTION_POINTERS* exception) {
    handleCrash(exception, exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode
                                                                  : kUncaughtExceptionCode);
}

[[noreturn]] void terminated() noexcept { handleCrash(nullptr, kUncaughtExceptionCode); }

// abort(): a runtime module carries its own C++ runtime, whose unwinder cannot pass the
// host's frames, so an exception it lets escape ends in its own terminate and abort.
void aborted(int) { handleCrash(nullptr, kUncaughtExceptionCode); }

}  // namespace

std::wstring crashDumpFolder() {
    wchar_t localData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localData))) return {};
    return std::wstring(localData) + L"\\Kelvorn\\Crashes";
}

void installCrashFilter() noexcept {
    try {
        const std::wstring folder = crashDumpFolder();
        const size_t slash = folder.rfind(L'\\');
        if (!folder.empty() && copyPath(dumpFolder, folder)) copyPath(dumpParentFolder, folder.substr(0, slash));
    } catch (...) {
        dumpFolder[0] = L'\0';  // no dumps, the folder is still removed
    }
    SetUnhandledExceptionFilter(unhandledException);
    std::set_terminate(terminated);
    std::signal(SIGABRT, aborted);
}

void removeFolderOnCrash(const std::wstring& folder, HANDLE lock) noexcept {
    if (!copyPath(tempFolder, folder)) tempFolder[0] = L'\0';
    tempFolderLock = lock;
}

void pruneCrashDumps(const wchar_t* folder, int keep) noexcept {
    wchar_t pattern[MAX_PATH + 8];
    std::swprintf(pattern, MAX_PATH + 8, L"%ls\\*.dmp", folder);
    for (;;) {
        int count = 0;
        WIN32_FIND_DATAW entry, oldest{};
        HANDLE search = FindFirstFileW(pattern, &entry);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (count++ == 0 || CompareFileTime(&entry.ftLastWriteTime, &oldest.ftLastWriteTime) < 0 ||
                (CompareFileTime(&entry.ftLastWriteTime, &oldest.ftLastWriteTime) == 0 &&
                 _wcsicmp(entry.cFileName, oldest.cFileName) < 0)) {
                oldest = entry;
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        if (count <= keep) return;
        wchar_t path[MAX_PATH * 2];
        std::swprintf(path, MAX_PATH * 2, L"%ls\\%ls", folder, oldest.cFileName);
        if (!DeleteFileW(path)) return;
    }
}

}  // namespace kelvorn::crash
