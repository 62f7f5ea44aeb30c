// The crash folder's place and its pruning to the newest dumps. The filter itself is
// exercised end to end by a projector that crashes (reliability_test.cpp).
#include "app/crash_filter.h"

#include "bridge/system_helpers.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>

namespace kelvorn {
namespace {

TEST(CrashFolder, LiesUnderTheUsersLocalApplicationData) {
    wchar_t localData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localData)));
    EXPECT_EQ(crash::crashDumpFolder(), std::wstring(localData) + L"\\Kelvorn\\Crashes");
}

TEST(CrashDumps, PruningKeepsTheNewestAndLeavesOtherFiles) {
    const std::wstring folder = SystemHelpers{}.tempPath() + L"kelvorn-dumps-" +
                                std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Seven dumps written a minute apart, named against their age so that the order of the
    // names does not decide; and a file that is no dump.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (int minute = 0; minute < 7; ++minute) {
        const std::wstring path = folder + L"\\" + wchar_t(L'g' - minute) + L".dmp";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
        time.QuadPart -= (7 - minute) * 60ULL * 10000000;
        const FILETIME written{time.LowPart, time.HighPart};
        SetFileTime(file, &written, &written, &written);
        CloseHandle(file);
    }
    CloseHandle(CreateFileW((folder + L"\\notes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));

    crash::pruneCrashDumps(folder.c_str(), crash::kCrashDumpsKept);

    std::set<std::wstring> left;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) left.insert(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // The two oldest, g and f, went.
    EXPECT_EQ(left, (std::set<std::wstring>{L"a.dmp", L"b.dmp", L"c.dmp", L"d.dmp", L"e.dmp", L"notes.txt"}));
    SystemHelpers{}.deletePath(folder);
}

}  // namespace
}  // namespace kelvorn
