// The temporary folder: its name, its creation, the runtime modules written into it, and
// its deletion with whatever is (or is not yet) deletable.
#include "app/temp_folder.h"

#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

// Reads the whole file in binary mode through stream iterators; a file that cannot be opened
// yields an empty vector.
std::vector<std::uint8_t> fileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Copies each char of the text as one byte, so test contents and file contents compare directly.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TempFolderName, ValueMixesProcessThreadAndTimer) {
    // The expected low half, 0x444C, equals 0x1234 XOR 0x5678, and the high half 0x0001 is the
    // timer value's high half.
    EXPECT_EQ(tempFolderNameValue(0x1234, 0x5678, 0x00010000), 0x0001444Cu);
    // The name is wrd, then the value in lowercase hex, then .~lk.
    EXPECT_EQ(tempFolderName(tempFolderNameValue(0x1234, 0x5678, 0x00010000)), L"wrd1444c.~lk");
    // A zero high half gives a short name: no leading zeros.
    EXPECT_EQ(tempFolderName(tempFolderNameValue(0x1234, 0x5678, 0)), L"wrd444c.~lk");
    // Both ends of the range: eight hex digits at most, and a single 0 at the least.
    EXPECT_EQ(tempFolderName(0xFFFFFFFFu), L"wrdffffffff.~lk");
    EXPECT_EQ(tempFolderName(0), L"wrd0.~lk");
}

TEST(TempFolderName, PathJoinsWithoutSeparator) {
    // The temporary path already ends in a backslash, so the name follows it directly.
    EXPECT_EQ(tempFolderPath(L"C:\\temp\\", 0x1444C), L"C:\\temp\\wrd1444c.~lk");
}

TEST(RuntimeModulePath, AddsOneBackslash) {
    // The module index is written in decimal, 12 and not c, and a backslash is added only when the
    // folder path lacks one.
    EXPECT_EQ(runtimeModulePath(L"C:\\t\\wrd1.~lk", 0), L"C:\\t\\wrd1.~lk\\0.kex");
    EXPECT_EQ(runtimeModulePath(L"C:\\t\\wrd1.~lk\\", 12), L"C:\\t\\wrd1.~lk\\12.kex");
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test in this fixture starts from a freshly created folder that is already locked.
        ASSERT_TRUE(temp_.create());
        folder_ = temp_.path();
    }
    TempFolder temp_;
    std::wstring folder_;
};

// GetTempPathW returns the length it wrote, so the string is built from exactly that many
// characters; a failed call yields an empty string.
std::wstring systemTempPath() {
    wchar_t tempPath[MAX_PATH + 1];
    return std::wstring(tempPath, GetTempPathW(MAX_PATH + 1, tempPath));
}

TEST_F(TempFolderTest, IsMadeUnderTheSystemTempPathWithItsName) {
    const std::wstring systemTemp = systemTempPath();
    // rfind with position 0 can only match at the start, so this checks that the folder path
    // starts with the system temp path.
    ASSERT_EQ(folder_.rfind(systemTemp, 0), 0u);
    const std::wstring name = folder_.substr(systemTemp.size());
    EXPECT_EQ(name.rfind(L"wrd", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".~lk");
    // The path must name a folder, not a file.
    EXPECT_TRUE(GetFileAttributesW(folder_.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(TempFolderTest, ItsLockIsHeldForItsWholeLife) {
    // While the TempFolder lives, its folder counts as in use.
    EXPECT_TRUE(tempFolderInUse(folder_));
    const std::wstring lock = folder_ + L"\\" + kTempFolderLockName;
    // Deleting the lock file fails while the TempFolder holds it.
    EXPECT_FALSE(DeleteFileW(lock.c_str()));
    // Nobody else gets the folder while it lives: a sweep passes it over.
    sweepStaleTempFolders(systemTempPath());
    // The sweep must pass over the live folder and leave it in place.
    EXPECT_TRUE(exists(folder_));
    // Removing releases the lock and deletes the folder with it.
    temp_.remove();
    EXPECT_FALSE(exists(folder_));
}

// A folder of the name that this thread would pick right now, standing for another
// projector's. The timer enters the name through its high half only, which changes every
// 65.5 s, so the test retries when it crossed a boundary.
TEST(TempFolderCollision, ATakenNameIsPassedOverForTheNext) {
    const std::wstring systemTemp = systemTempPath();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The time is read before the name is computed so the test can tell afterwards whether
        // create saw the same high half.
        const DWORD before = timeGetTime();
        // The same inputs create uses for this thread, so taken is the first name it would try.
        const std::uint32_t value = tempFolderNameValue(GetCurrentProcessId(), GetCurrentThreadId(), before);
        const std::wstring taken = tempFolderPath(systemTemp, value);
        ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
        // The lock is created fresh and kept open with read sharing only, as a running owner of
        // the taken folder would hold it.
        win::UniqueHandle otherLock(CreateFileW((taken + L"\\" + kTempFolderLockName).c_str(), GENERIC_READ,
                                                FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr));
        std::wstring made;
        {
            // The inner scope ends the TempFolder before the checks, which lets the test see that
            // its folder is removed.
            TempFolder folder;
            EXPECT_TRUE(folder.create());
            made = folder.path();
        }
        // If the timer's high half changed since before, create may have named its folder from a
        // different value, so the name check is skipped and the attempt repeated.
        const bool sameHalf = (timeGetTime() >> 16) == (before >> 16);
        EXPECT_TRUE(exists(taken)) << "the other projector's folder was touched";
        // The taken folder is released and removed before any retry, so the next attempt can
        // create it again.
        otherLock.reset();
        DeleteFileW((taken + L"\\" + kTempFolderLockName).c_str());
        RemoveDirectoryW(taken.c_str());
        if (!sameHalf) continue;
        // A taken name moves create to the next value up.
        EXPECT_EQ(made, tempFolderPath(systemTemp, value + 1));
        // The end of the TempFolder removed the folder it made.
        EXPECT_FALSE(exists(made));
        return;
    }
    // Three crossings in a row are not expected, so reaching this point is reported as a failure.
    FAIL() << "the timer kept crossing a 65.5 s boundary";
}

// Folders under the temporary path as projectors that ended in different ways leave them.
TEST(TempFolderSweep, RemovesExactlyTheFoldersWhoseOwnerIsGone) {
    const std::wstring systemTemp = systemTempPath();
    // The system temp path ends in a backslash, so names are appended directly.
    const auto path = [&](const wchar_t* name) { return systemTemp + name; };
    const auto makeFolder = [&](const wchar_t* name, bool withLock) {
        EXPECT_TRUE(CreateDirectoryW(path(name).c_str(), nullptr));
        if (withLock) {
            // The handle is a temporary, so the lock file is closed at the end of this statement:
            // it exists but nobody holds it.
            win::UniqueHandle(CreateFileW((path(name) + L"\\" + kTempFolderLockName).c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW, 0, nullptr));
        }
        // Every folder gets a module file, so a sweep that keeps a folder must keep its content,
        // and one that deletes it must delete the content first.
        std::ofstream(std::filesystem::path(path(name) + L"\\0.kex")) << "module";
    };
    makeFolder(L"wrdfeed0001.~lk", true);   // killed: lock file, nobody holds it
    makeFolder(L"wrdfeed0002.~lk", true);   // alive: held below
    makeFolder(L"wrdfeed0003.~lk", false);  // being made right now: no lock yet, new
    makeFolder(L"wrdfeed0004.~lk", false);  // died before taking its lock, long ago
    { std::ofstream(std::filesystem::path(path(L"wrdfeed0005.~lk"))) << "a file, not a folder"; }

    // Opening the lock with read sharing keeps the second folder's owner alive for the sweep.
    win::UniqueHandle held(CreateFileW((path(L"wrdfeed0002.~lk") + L"\\" + kTempFolderLockName).c_str(),
                                       GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    {
        // A folder can only be opened as a handle with FILE_FLAG_BACKUP_SEMANTICS, and
        // FILE_WRITE_ATTRIBUTES is enough to set its times.
        win::UniqueHandle folder(CreateFileW(path(L"wrdfeed0004.~lk").c_str(), FILE_WRITE_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(folder);
        FILETIME lastYear;
        GetSystemTimeAsFileTime(&lastYear);
        ULARGE_INTEGER value{{lastYear.dwLowDateTime, lastYear.dwHighDateTime}};
        // FILETIME counts 100-nanosecond units, so one year back is 365 × 24 × 3600 × 10,000,000 =
        // 315,360,000,000,000 units.
        value.QuadPart -= 365ULL * 24 * 3600 * 10000000;
        lastYear = {value.LowPart, value.HighPart};
        // All three times are moved back, so the folder looks old whichever of them the sweep
        // reads.
        ASSERT_TRUE(SetFileTime(folder.get(), &lastYear, &lastYear, &lastYear));
    }

    // At least the first and fourth folders go; other stale folders in the real temp path may be
    // removed by the same sweep, hence the lower bound.
    EXPECT_GE(sweepStaleTempFolders(systemTemp), 2);
    EXPECT_FALSE(exists(path(L"wrdfeed0001.~lk")));
    // The held folder and the new unlocked folder keep their files, and a plain file with a
    // matching name is left alone.
    EXPECT_TRUE(exists(path(L"wrdfeed0002.~lk\\0.kex")));
    EXPECT_TRUE(exists(path(L"wrdfeed0003.~lk\\0.kex")));
    EXPECT_FALSE(exists(path(L"wrdfeed0004.~lk")));
    EXPECT_TRUE(exists(path(L"wrdfeed0005.~lk")));

    // The hold is released before the cleanup, since a held lock file could not be deleted.
    held.reset();
    for (const wchar_t* name : {L"wrdfeed0002.~lk", L"wrdfeed0003.~lk"}) {
        DeleteFileW((path(name) + L"\\0.kex").c_str());
        DeleteFileW((path(name) + L"\\" + kTempFolderLockName).c_str());
        RemoveDirectoryW(path(name).c_str());
    }
    DeleteFileW(path(L"wrdfeed0005.~lk").c_str());
}

TEST_F(TempFolderTest, ModulesAreWrittenUnscrambledAndNumberedFromZero) {
    // A short module, one of 70000 bytes, and an empty one, each wrapped with fromPlain.
    const std::vector<std::string> contents{"first module", std::string(70000, 'x'), ""};
    std::vector<ScrambledBlob> modules;
    for (const auto& text : contents) modules.push_back(ScrambledBlob::fromPlain(bytesOf(text), BlobKind::File));

    // The written files must hold the plain bytes and be numbered from 0 in list order.
    ASSERT_TRUE(extractRuntimeModules(modules, folder_));
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(fileBytes(runtimeModulePath(folder_, i)), bytesOf(contents[i])) << i;
    }
    // Nothing is written past the last module.
    EXPECT_FALSE(exists(runtimeModulePath(folder_, 3)));
}

TEST_F(TempFolderTest, NoModulesLeavesTheFolderEmpty) {
    // An empty module list succeeds.
    ASSERT_TRUE(extractRuntimeModules({}, folder_));
    WIN32_FIND_DATAW entry;
    // No .kex file exists afterwards; the search handle is empty when nothing matches.
    win::UniqueFind search(FindFirstFileW((folder_ + L"\\*.kex").c_str(), &entry));
    EXPECT_FALSE(search);
}

TEST_F(TempFolderTest, AModuleThatCannotBeWrittenFailsAndKeepsTheEarlierOnes) {
    // A directory where the second module's file would go.
    ASSERT_TRUE(CreateDirectoryW(runtimeModulePath(folder_, 1).c_str(), nullptr));
    std::vector<ScrambledBlob> modules(3, ScrambledBlob::fromPlain(bytesOf("m"), BlobKind::File));
    // Writing stops at the first module that fails: module 0 stays on disk and module 2 is never
    // written.
    EXPECT_FALSE(extractRuntimeModules(modules, folder_));
    EXPECT_TRUE(exists(runtimeModulePath(folder_, 0)));
    EXPECT_FALSE(exists(runtimeModulePath(folder_, 2)));
    // The blocking directory is removed here, as the test made it.
    RemoveDirectoryW(runtimeModulePath(folder_, 1).c_str());
}

TEST_F(TempFolderTest, DeletionRemovesFilesAndFolder) {
    std::vector<ScrambledBlob> modules(3, ScrambledBlob::fromPlain(bytesOf("module"), BlobKind::File));
    ASSERT_TRUE(extractRuntimeModules(modules, folder_));
    // Removal takes the written modules with the folder.
    temp_.remove();
    EXPECT_FALSE(exists(folder_));
}

TEST_F(TempFolderTest, DeletionTakesSubfoldersWithTheirFiles) {
    // Two levels of folders with a file at the bottom, so removal has to recurse.
    const std::wstring inner = folder_ + L"\\movie\\frames";
    ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\movie").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    { std::ofstream(std::filesystem::path(inner + L"\\1.bin")) << "frame"; }
    temp_.remove();
    EXPECT_FALSE(exists(folder_));
}

TEST_F(TempFolderTest, ALockedFileSurvivesUntilALaterPass) {
    std::vector<ScrambledBlob> modules(2, ScrambledBlob::fromPlain(bytesOf("module"), BlobKind::File));
    ASSERT_TRUE(extractRuntimeModules(modules, folder_));
    {
        // Held open without delete sharing, as a loaded library is.
        win::UniqueHandle held(CreateFileW(runtimeModulePath(folder_, 1).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        // This removal deletes what it can: module 0 goes, while module 1 stays because it is held
        // open without delete sharing.
        temp_.remove();
        EXPECT_FALSE(exists(runtimeModulePath(folder_, 0)));
        EXPECT_TRUE(exists(runtimeModulePath(folder_, 1)));
        // Still this process's folder: the lock stays until the folder can go.
        EXPECT_TRUE(tempFolderInUse(folder_));
    }
    // Once the handle has closed, a second removal finishes and the folder goes.
    temp_.remove();
    EXPECT_FALSE(exists(folder_));
}

TEST(TempFolderDeletion, AFolderNeverMadeIsLeftAlone) {
    // An empty path must not turn into a deletion relative to the current directory.
    const std::wstring marker = L"kelvorn-temp-folder-marker.txt";
    { std::ofstream(std::filesystem::path(marker)) << "keep"; }
    // Removing a TempFolder whose create was never called must touch nothing, so the marker in the
    // current directory survives.
    TempFolder().remove();
    EXPECT_TRUE(exists(marker));
    DeleteFileW(marker.c_str());
}

}  // namespace
}  // namespace kelvorn
