// The system helpers apart from the boxes a person answers (message_box_test.cpp):
// style and result codes, folders, file search, deletion, whole files, conversion.
#include "bridge/system_helpers.h"

#include "app/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

// True for files and folders alike: any path whose attributes GetFileAttributesW can read counts
// as existing.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(MessageStyle, IconAndButtonPartsMapToSystemFlags) {
    // Each case pairs a style word with the exact flag set messageBoxFlags must produce; the last
    // four all fall back to a plain OK box with no icon.
    struct Case {
        std::uint16_t style;
        UINT flags;
    };
    const Case cases[] = {
        {0x0108, MB_OK | MB_ICONWARNING},
        {0x0204, MB_OKCANCEL | MB_ICONINFORMATION},
        {0x0401, MB_RETRYCANCEL | MB_ICONQUESTION},
        {0x0802, MB_YESNO | MB_ICONERROR},
        {0x1000, MB_YESNOCANCEL},
        {0x2008, MB_OKCANCEL | MB_ICONWARNING},
        {0x0100, MB_OK},
        {0x0003, MB_OK},   // icon values combine into nothing; no buttons part
        {0x0300, MB_OK},   // buttons not listed
        {0x0000, MB_OK},
    };
    // The style is streamed in hex on failure, so the failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(messageBoxFlags(c.style), c.flags) << std::hex << c.style;
}

TEST(MessageResult, ButtonsMapToOneBitEach) {
    // Every expected code is a single bit from 1 to 128; button 0 and IDCLOSE both land on 128.
    struct Case {
        int button;
        std::uint16_t style;
        int code;
    };
    const Case cases[] = {
        {IDABORT, 0x0100, 1}, {IDCANCEL, 0x0200, 2}, {IDIGNORE, 0x0100, 4}, {IDNO, 0x0800, 8},
        {IDOK, 0x0108, 16},   {IDRETRY, 0x0400, 32}, {IDYES, 0x1000, 64},  {0, 0x0100, 128},
        {IDCLOSE, 0x0100, 128},
        // The relabelled box: its OK is Abort and its Cancel is Ignore.
        {IDOK, 0x2000, 1},    {IDCANCEL, 0x2004, 4},
    };
    // The button id is streamed on failure; rows that share a button, such as the two IDOK rows,
    // differ only in style.
    for (const Case& c : cases) EXPECT_EQ(messageResultCode(c.button, c.style), c.code) << c.button;
}

TEST(Folders, CurrentAndTemporaryPaths) {
    SystemHelpers helpers;
    wchar_t current[MAX_PATH];
    // Read straight from the system, so the helper's answer is compared with the process's real
    // working directory; comparing the wstring with the array stops at its null terminator.
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(helpers.currentDirectory(), current);
    const std::wstring temp = helpers.tempPath();
    ASSERT_FALSE(temp.empty());
    // The temporary path must end in a backslash, so a file name can be appended without adding a
    // separator.
    EXPECT_EQ(temp.back(), L'\\');
}

TEST(Folders, SpecialFoldersThatExistAndOneThatDoesNot) {
    SystemHelpers helpers;
    const std::wstring windows = helpers.windowsFolder();
    EXPECT_FALSE(windows.empty());
    EXPECT_TRUE(exists(windows));
    EXPECT_FALSE(helpers.applicationDataFolder().empty());
    // Neither an identifier the system has no folder for nor a negative one may yield a path: both
    // must come back as an empty string.
    EXPECT_EQ(helpers.specialFolder(0x00FE), L"");
    EXPECT_EQ(helpers.specialFolder(-1), L"");
}

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed create stops the test here, so folder_ is only used once it names a real
        // folder.
        ASSERT_TRUE(temp_.create());
        folder_ = temp_.path();
    }
    // Cleanup goes through deletePath itself, which takes the folder with whatever a test left
    // inside it, as DeletePathRemovesFilesAndFoldersWithContent checks.
    void TearDown() override { SystemHelpers{}.deletePath(folder_); }
    TempFolder temp_;
    // Joins a name to the scratch folder with one backslash; names may hold further backslashes
    // for subfolders, such as sub\inner.txt.
    std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }
    void makeFile(const std::wstring& name, const std::string& content = "x") const {
        // The byte count goes in as a signed 32-bit value; the largest content used here, 100000
        // bytes, is far below its limit.
        ASSERT_TRUE(SystemHelpers{}.writeWholeFile(path(name), content.data(),
                                                             static_cast<std::int32_t>(content.size())));
    }
    std::wstring folder_;
};

TEST_F(ScratchFolder, FindFilesListsFilesOnly) {
    makeFile(L"a.kex");
    makeFile(L"b.kex");
    makeFile(L"c.txt");
    ASSERT_TRUE(CreateDirectoryW(path(L"d.kex").c_str(), nullptr));
    // The vector starts non-empty to show that findFiles appends to it instead of clearing it.
    std::vector<std::wstring> names{L"kept"};
    // The pattern also matches the folder d.kex, which must not be listed, while c.txt falls
    // outside the pattern.
    ASSERT_TRUE(SystemHelpers{}.findFiles(path(L"*.kex"), names));
    // Only the found names are sorted, since the order a search returns them in is not fixed and
    // the kept entry must stay first.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"kept", L"a.kex", L"b.kex"}));
}

TEST_F(ScratchFolder, FindFilesOnlySubfoldersIsTrueAndEmpty) {
    ASSERT_TRUE(CreateDirectoryW(path(L"one.kex").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(path(L"two.kex").c_str(), nullptr));
    std::vector<std::wstring> names;
    // Matches that are all folders still count as a successful search that found nothing.
    EXPECT_TRUE(SystemHelpers{}.findFiles(path(L"*.kex"), names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ScratchFolder, FindFilesWithoutMatchOrFolderIsFalse) {
    std::vector<std::wstring> names;
    // With no match at all, and with a folder that does not exist, the search fails and adds
    // nothing to the vector.
    EXPECT_FALSE(SystemHelpers{}.findFiles(path(L"*.kex"), names));
    EXPECT_FALSE(SystemHelpers{}.findFiles(path(L"missing\\*.kex"), names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ScratchFolder, WholeFilesRoundTrip) {
    SystemHelpers helpers;
    std::string content(100000, '\0');
    // Multiplying by 7, which is odd, walks through all 256 byte values, zero included, so the
    // round trip must keep embedded nulls and every byte value.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    makeFile(L"data.bin", content);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(helpers.readWholeFile(path(L"data.bin"), data));
    EXPECT_EQ(std::string(data.begin(), data.end()), content);

    // Rewriting truncates.
    makeFile(L"data.bin", "short");
    // The second read must see only the five new bytes, none of the earlier 100000.
    ASSERT_TRUE(helpers.readWholeFile(path(L"data.bin"), data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "short");
}

TEST_F(ScratchFolder, WholeFileEdges) {
    SystemHelpers helpers;
    makeFile(L"empty.bin", "");
    // The vector starts full so that an empty result proves the read of an empty file cleared it.
    std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_TRUE(helpers.readWholeFile(path(L"empty.bin"), data));
    EXPECT_TRUE(data.empty());

    // A failed read also leaves the vector empty rather than holding its earlier content.
    data = {1};
    EXPECT_FALSE(helpers.readWholeFile(path(L"missing.bin"), data));
    EXPECT_TRUE(data.empty());
    // A folder path is not a file and cannot be read whole.
    EXPECT_FALSE(helpers.readWholeFile(folder_, data));

    // Writing fails when the parent folders do not exist rather than creating them, and a negative
    // size is refused.
    EXPECT_FALSE(helpers.writeWholeFile(path(L"no\\such\\folder.bin"), "x", 1));
    EXPECT_FALSE(helpers.writeWholeFile(path(L"negative.bin"), "x", -1));
}

TEST_F(ScratchFolder, DeletePathRemovesFilesAndFoldersWithContent) {
    SystemHelpers helpers;
    makeFile(L"single.txt");
    ASSERT_TRUE(CreateDirectoryW(path(L"sub").c_str(), nullptr));
    makeFile(L"sub\\inner.txt");
    ASSERT_TRUE(CreateDirectoryW(path(L"sub\\deeper").c_str(), nullptr));

    // A single file goes, and then a folder holding a file and an empty subfolder goes with all of
    // it.
    helpers.deletePath(path(L"single.txt"));
    EXPECT_FALSE(exists(path(L"single.txt")));
    helpers.deletePath(path(L"sub"));
    EXPECT_FALSE(exists(path(L"sub")));
    helpers.deletePath(path(L"never-there"));  // silently nothing
}

TEST(TextConversion, FollowsTheCurrentLocale) {
    SystemHelpers helpers;
    // Plain ASCII text converts the same under any locale, and an empty string converts to an
    // empty string rather than to no result.
    EXPECT_EQ(helpers.toMultiByte(L"plain text"), std::optional<std::string>("plain text"));
    EXPECT_EQ(helpers.fromMultiByte("plain text"), std::optional<std::wstring>(L"plain text"));
    EXPECT_EQ(helpers.toMultiByte(L""), std::optional<std::string>(""));
    // A null input yields no result instead of an empty string.
    EXPECT_EQ(helpers.fromMultiByte(nullptr), std::nullopt);

    // The "C" locale has no byte for a character outside Latin-1.
    std::setlocale(LC_ALL, "C");
    // Under the C locale the snowman cannot be converted, and the failure is reported as no result
    // rather than as a partly converted string.
    EXPECT_EQ(helpers.toMultiByte(L"snow \u2603"), std::nullopt);
}

}  // namespace
}  // namespace kelvorn
