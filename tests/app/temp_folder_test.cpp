// The temporary folder: its name, its creation, the runtime modules written into it, and
// its deletion with whatever is (or is not yet) deletable.
#include "core/temp_folder.h"

#include "core/win/unique_handle.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

std::vector<std::uint8_t> fileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TempFolderName, ValueMixesProcessThreadAndTimer) {
    EXPECT_EQ(tempFolderNameValue(0x1234, 0x5678, 0x00010000), 0x0001444Cu);
    EXPECT_EQ(tempFolderName(tempFolderNameValue(0x1234, 0x5678, 0x00010000)), L"wrd1444c.~lk");
    // A zero high half gives a short name: no leading zeros.
    EXPECT_EQ(tempFolderName(tempFolderNameValue(0x1234, 0x5678, 0)), L"wrd444c.~lk");
    EXPECT_EQ(tempFolderName(0xFFFFFFFFu), L"wrdffffffff.~lk");
    EXPECT_EQ(tempFolderName(0), L"wrd0.~lk");
}

TEST(TempFolderName, PathJoinsWithoutSeparator) {
    EXPECT_EQ(tempFolderPath(L"C:\\temp\\", 0x1444C), L"C:\\temp\\wrd1444c.~lk");
}

TEST(RuntimeModulePath, AddsOneBackslash) {
    EXPECT_EQ(runtimeModulePath(L"C:\\t\\wrd1.~lk", 0), L"C:\\t\\wrd1.~lk\\0.kex");
    EXPECT_EQ(runtimeModulePath(L"C:\\t\\wrd1.~lk\\", 12), L"C:\\t\\wrd1.~lk\\12.kex");
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(createTempFolder(folder_)); }
    void TearDown() override { deleteTempFolder(folder_); }
    std::wstring folder_;
};

TEST_F(TempFolderTest, IsMadeUnderTheSystemTempPathWithItsName) {
    wchar_t tempPath[MAX_PATH + 1];
    const std::wstring systemTemp(tempPath, GetTempPathW(MAX_PATH + 1, tempPath));
    ASSERT_EQ(folder_.rfind(systemTemp, 0), 0u);
    const std::wstring name = folder_.substr(systemTemp.size());
    EXPECT_EQ(name.rfind(L"wrd", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".~lk");
    EXPECT_TRUE(GetFileAttributesW(folder_.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(TempFolderCollision, AnExistingFolderOfTheSameNameFailsTheCreation) {
    // The timer enters the name through its high half only, which changes every 65.5 s:
    // the folder of this thread's current name can be made first.
    wchar_t tempPath[MAX_PATH + 1];
    const std::wstring systemTemp(tempPath, GetTempPathW(MAX_PATH + 1, tempPath));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD before = timeGetTime();
        const std::wstring taken =
            tempFolderPath(systemTemp, tempFolderNameValue(GetCurrentProcessId(), GetCurrentThreadId(), before));
        ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
        std::wstring folder;
        const bool created = createTempFolder(folder);
        const bool sameHalf = (timeGetTime() >> 16) == (before >> 16);
        if (created) deleteTempFolder(folder);
        RemoveDirectoryW(taken.c_str());
        if (!sameHalf) continue;
        EXPECT_FALSE(created);
        EXPECT_TRUE(folder.empty());
        return;
    }
    FAIL() << "the timer kept crossing a 65.5 s boundary";
}

TEST_F(TempFolderTest, ModulesAreWrittenUnscrambledAndNumberedFromZero) {
    const std::vector<std::string> contents{"first module", std::string(70000, 'x'), ""};
    std::vector<ScrambledBlob> modules;
    for (const auto& text : contents) modules.push_back(ScrambledBlob::fromPlain(bytesOf(text), BlobKind::File));

    ASSERT_TRUE(extractRuntimeModules(modules, folder_));
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(fileBytes(runtimeModulePath(folder_, i)), bytesOf(contents[i])) << i;
    }
    EXPECT_FALSE(exists(runtimeModulePath(folder_, 3)));
}

TEST_F(TempFolderTest, NoModulesLeavesTheFolderEmpty) {
    ASSERT_TRUE(extractRuntimeModules({}, folder_));
    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((folder_ + L"\\*.kex").c_str(), &entry));
    EXPECT_FALSE(search);
}

TEST_F(TempFolderTest, AModuleThatCannotBeWrittenFailsAndKeepsTheEarlierOnes) {
    // A directory where the second module's file would go.
    ASSERT_TRUE(CreateDirectoryW(runtimeModulePath(folder_, 1).c_str(), nullptr));
    std::vector<ScrambledBlob> modules(3, ScrambledBlob::fromPlain(bytesOf("m"), BlobKind::File));
    EXPECT_FALSE(extractRuntimeModules(modules, folder_));
    EXPECT_TRUE(exists(runtimeModulePath(folder_, 0)));
    EXPECT_FALSE(exists(runtimeModulePath(folder_, 2)));
    RemoveDirectoryW(runtimeModulePath(folder_, 1).c_str());
}

TEST_F(TempFolderTest, DeletionRemovesFilesAndFolder) {
    std::vector<ScrambledBlob> modules(3, ScrambledBlob::fromPlain(bytesOf("module"), BlobKind::File));
    ASSERT_TRUE(extractRuntimeModules(modules, folder_));
    deleteTempFolder(folder_);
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
        deleteTempFolder(folder_);
        EXPECT_FALSE(exists(runtimeModulePath(folder_, 0)));
        EXPECT_TRUE(exists(runtimeModulePath(folder_, 1)));
    }
    deleteTempFolder(folder_);
    EXPECT_FALSE(exists(folder_));
}

TEST(TempFolderDeletion, EmptyOrMissingPathsAreLeftAlone) {
    // An empty path must not turn into a deletion relative to the current directory.
    const std::wstring marker = L"kelvorn-temp-folder-marker.txt";
    { std::ofstream(std::filesystem::path(marker)) << "keep"; }
    deleteTempFolder(L"");
    EXPECT_TRUE(exists(marker));
    DeleteFileW(marker.c_str());
    deleteTempFolder(L"C:\\no-such-folder-kelvorn\\wrd1.~lk");
}

}  // namespace
}  // namespace kelvorn
