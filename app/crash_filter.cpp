#include "app/crash_filter.h"
#include "base/proc_address.h"
#include "base/unique_handle.h"

#include <dbghelp.h>
#include <psapi.h>
#include <shlobj.h>

#include <csignal>
#include <cwchar>
#include <exception>
#include <iterator>

namespace kelvorn::crash {

namespace {

// Filled before any crash, read by it. Process-wide on purpose: the system's
// unhandled-exception filter is one per process and is called with no context of ours.
wchar_t tempFolder[MAX_PATH];
HANDLE tempFolderLock = nullptr;
wchar_t dumpPath[MAX_PATH + 64];  // the dump being written, to drop it if its writing fails
// The thread that handles the crash; others that crash meanwhile wait for the end.
volatile LONG crashingThread = 0;
// The crash's own code (the process's exit code) and the steps of its handling begun.
volatile DWORD crashCode = 0;
volatile LONG stepsBegun = 0;
// The thread that writes the dump, and what it is given.
volatile DWORD dumpWriterThread = 0;
EXCEPTION_POINTERS* crashException = nullptr;
// Long enough for any dump of a normal process; a writer that takes longer is stuck (on a
// lock the crash left taken, say).
constexpr DWORD kDumpWritingLimitMs = 15000;

bool copyPath(wchar_t (&target)[MAX_PATH], const std::wstring& source) noexcept {
    if (source.size() >= MAX_PATH) return false;
    std::wmemcpy(target, source.c_str(), source.size() + 1);
    return true;
}

// The shell and the dump writer are loaded when a crash needs them, not at every start:
// from the system folder only, never from beside the projector, and never freed (the
// process is ending).
template <typename Function>
Function systemProcedure(const wchar_t* library, const char* name) noexcept {
    return win::procAddress<Function>(LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), name);
}

// "<local application data>\\Kelvorn\\Crashes", asked of the shell when a crash needs it.
// The shell is the authority on the folder (a profile may be redirected; the LOCALAPPDATA
// variable is whatever the parent process passed), but asking it at start-up would load
// the shell into every start for the sake of a rare crash. Should the shell fail or fault
// at the crash, the crash leaves no dump and the temporary folder still goes.
bool dumpFolderInto(wchar_t (&folder)[MAX_PATH]) noexcept {
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const auto getFolderPath = systemProcedure<GetFolderPath>(L"shell32.dll", "SHGetFolderPathW");
    if (!getFolderPath || FAILED(getFolderPath(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return false;
    }
    const wchar_t tail[] = L"\\Kelvorn\\Crashes";
    if (std::wcslen(folder) + std::size(tail) > MAX_PATH) return false;
    std::wcscat(folder, tail);
    return true;
}

void writeDump(EXCEPTION_POINTERS* exception, DWORD crashedThread) noexcept {
    using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                    PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    wchar_t folder[MAX_PATH];
    if (!dumpFolderInto(folder)) return;
    const auto writeMiniDump = systemProcedure<WriteDump>(L"dbghelp.dll", "MiniDumpWriteDump");
    if (!writeMiniDump) return;
    wchar_t* const crashesName = std::wcsrchr(folder, L'\\');
    *crashesName = L'\0';
    CreateDirectoryW(folder, nullptr);  // "...\Kelvorn"
    *crashesName = L'\\';
    CreateDirectoryW(folder, nullptr);
    SYSTEMTIME now;
    GetSystemTime(&now);
    std::swprintf(dumpPath, MAX_PATH + 64, L"%ls\\kelvorn-%04u%02u%02u-%02u%02u%02u-%lu.dmp", folder,
                  unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay), unsigned(now.wHour),
                  unsigned(now.wMinute), unsigned(now.wSecond), static_cast<unsigned long>(GetCurrentProcessId()));
    {
        // Shared for deletion: a crash while writing deletes the unfinished file with the
        // handle still open.
        const win::UniqueHandle file(CreateFileW(dumpPath, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        MINIDUMP_EXCEPTION_INFORMATION information{crashedThread, exception, FALSE};
        writeMiniDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                      exception ? &information : nullptr, nullptr, nullptr);
    }
    dumpPath[0] = L'\0';
    pruneCrashDumps(folder, kCrashDumpsKept);
}

DWORD WINAPI writeDumpOfCrash(void*) {
    writeDump(crashException, static_cast<DWORD>(crashingThread));
    return 0;
}

// The dump is written by a thread of its own, which also shows the crashed thread's stack
// as it was. Whatever becomes of the writer (the shell or the dump writer faults, or waits
// forever for a lock the crash left taken), the crashing thread goes on to remove the
// temporary folder: a crash of the writer ends only the writer, and it is waited for
// kDumpWritingLimitMs at most.
void writeDumpAside(EXCEPTION_POINTERS* exception) noexcept {
    crashException = exception;
    DWORD id = 0;
    const win::UniqueHandle writer(CreateThread(nullptr, 0, writeDumpOfCrash, nullptr, CREATE_SUSPENDED, &id));
    if (!writer) return;
    dumpWriterThread = id;
    ResumeThread(writer.get());
    WaitForSingleObject(writer.get(), kDumpWritingLimitMs);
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
    if (const win::UniqueFind search(FindFirstFileW(pattern, &entry)); search) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            wchar_t path[MAX_PATH * 2];
            std::swprintf(path, MAX_PATH * 2, L"%ls\\%ls", tempFolder, entry.cFileName);
            DeleteFileW(path);
        } while (FindNextFileW(search.get(), &entry));
    }
    RemoveDirectoryW(tempFolder);
}

// A dump whose writer crashed or is stuck is unfinished: deleted (at the end of the
// process, when its handle is still open), so that it takes none of the places of the
// dumps kept.
void dropUnfinishedDump() noexcept {
    if (dumpPath[0]) DeleteFileW(dumpPath);
}

[[noreturn]] void handleCrash(EXCEPTION_POINTERS* exception, DWORD code) noexcept {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG first = InterlockedCompareExchange(&crashingThread, self, 0);
    if (first == 0) {
        crashCode = code;
    } else if (static_cast<DWORD>(self) == dumpWriterThread) {
        ExitThread(code);  // the crashing thread goes on without the dump
    } else if (first != self) {
        Sleep(INFINITE);  // the first crash ends the process
    }
    // Each step is begun once: after terminate() or abort(), a fault inside one comes back
    // here on the same thread and goes on with the next. (Inside the exception filter the
    // system ends the process at a second fault.)
    for (LONG step; (step = InterlockedIncrement(&stepsBegun)) <= 3;) {
        if (step == 1) writeDumpAside(exception);
        if (step == 2) dropUnfinishedDump();
        if (step == 3) removeTempFolder();
    }
    TerminateProcess(GetCurrentProcess(), crashCode);
    ExitProcess(crashCode);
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
    wchar_t folder[MAX_PATH];
    return dumpFolderInto(folder) ? std::wstring(folder) : std::wstring();
}

void installCrashFilter() noexcept {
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
        {
            const win::UniqueFind search(FindFirstFileW(pattern, &entry));
            if (!search) return;
            do {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                if (count++ == 0 || CompareFileTime(&entry.ftLastWriteTime, &oldest.ftLastWriteTime) < 0 ||
                    (CompareFileTime(&entry.ftLastWriteTime, &oldest.ftLastWriteTime) == 0 &&
                     _wcsicmp(entry.cFileName, oldest.cFileName) < 0)) {
                    oldest = entry;
                }
            } while (FindNextFileW(search.get(), &entry));
        }
        if (count <= keep) return;
        wchar_t path[MAX_PATH * 2];
        std::swprintf(path, MAX_PATH * 2, L"%ls\\%ls", folder, oldest.cFileName);
        if (!DeleteFileW(path)) return;
    }
}

}  // namespace kelvorn::crash
