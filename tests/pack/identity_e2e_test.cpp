// A projector packed with a project's player, icon, version information and DPI-aware
// manifest, as Windows reads it: the resources through the API that Explorer and
// installers use, and a run whose movie asks the process how it sees the screen's DPI.
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::fixturePath;

std::wstring projector() { return fixturePath("pack", "identity.exe"); }

// Reads one entry from the US English, Unicode string table (040904B0) and converts it to UTF-8 so
// it can be compared with UTF-8 literals. An absent entry yields "(missing)", which matches no
// expected text.
std::string versionText(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return "(missing)";
    const std::wstring text(static_cast<const wchar_t*>(value));
    // With a null buffer and length -1, the call returns the size needed including the terminating
    // null.
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    // Drops the terminating null that the second conversion wrote into the string.
    utf8.pop_back();
    return utf8;
}

TEST(ProjectorIdentity, VersionTextsReadByWindowsAreTheProjectsNonAsciiIncluded) {
    DWORD ignored = 0;
    // A size of 0 means no version resource was found, and the test stops there.
    const DWORD size = GetFileVersionInfoSizeW(projector().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(projector().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    // Texts in several scripts check that non-ASCII survives packing and the conversion in
    // versionText.
    const struct {
        const wchar_t* name;
        const char* text;
    } expected[] = {
        {L"CompanyName", "Zürich Éditions ✓"}, {L"FileDescription", "Identity test projector"},
        {L"FileVersion", "1.2.3.4"},           {L"ProductVersion", "5.6"},
        {L"ProductName", "日本語の製品"},      {L"LegalCopyright", "© 2026 Kelvorn"},
        {L"OriginalFilename", "identity.exe"}, {L"InternalName", "identity"},
        {L"Comments", "Ωmega"},
    };
    // The key is narrowed one character at a time for the failure message, which is enough for
    // these ASCII names.
    for (const auto& [name, text] : expected) EXPECT_EQ(versionText(block, name), text) << std::string(name, name + wcslen(name));
}

// The resources as the loader finds them in the file.
class ProjectorResources : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is mapped only for resource lookup and none of its code runs, so FindResourceW
        // sees the resources as the loader would.
        module_ = LoadLibraryExW(projector().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }

    // The bytes of one resource, or an empty string when the file has none of that type and name.
    std::string resource(const wchar_t* type, const wchar_t* name) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(bytes, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProjectorResources, PlayerIsTheProjectsDllByteForByte) {
    const std::string player = fileText(fixturePath("pack", "fixture-player.dll"));
    ASSERT_FALSE(player.empty());
    // The player must be the fixture DLL exactly, stored as a "BIN" resource with id 135.
    EXPECT_TRUE(resource(L"BIN", MAKEINTRESOURCEW(135)) == player);
}

TEST_F(ProjectorResources, EverySizeOfTheIconFileIsWhereTheLoaderLooksForIt) {
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(107));
    const std::string file = fileText(testing_support::treePath("KELVORN_SOURCE_DIR", "/tests/pack/fixtures/identity.ico"));
    ASSERT_GE(file.size(), 6u);
    // An .ico file starts with a six-byte header whose last WORD is the image count, followed by
    // one sixteen-byte entry per image.
    const int count = *reinterpret_cast<const WORD*>(file.data() + 4);
    for (int i = 0; i < count; ++i) {
        const char* entry = file.data() + 6 + 16 * i;
        // The entry's first byte is the width, where 0 stands for 256.
        const int pixels = static_cast<unsigned char>(entry[0]) ? static_cast<unsigned char>(entry[0]) : 256;
        // Bytes 8 and 12 of the entry hold the image's size and its offset in the file.
        const DWORD size = *reinterpret_cast<const DWORD*>(entry + 8);
        const DWORD offset = *reinterpret_cast<const DWORD*>(entry + 12);
        // Asks Windows which icon id in the group best fits this square size; TRUE selects icons
        // rather than cursors.
        const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE*>(const_cast<char*>(group.data())), TRUE, pixels,
                                                   pixels, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0) << pixels;
        // The icon the lookup picks must be exactly that image's bytes from the .ico file.
        EXPECT_TRUE(resource(RT_ICON, MAKEINTRESOURCEW(id)) == file.substr(offset, size)) << pixels << " px";
    }
}

TEST(ProjectorRun, PlaysThroughTheProjectsPlayerPerMonitorAwareAtTheFormsSize) {
    const std::wstring transcript = testing_support::newTranscriptPath("pack");
    testing_support::ProjectorProcess process;
    ASSERT_TRUE(process.start(projector(), transcript));
    // The projector must exit with code 0 within thirty seconds.
    EXPECT_EQ(process.finish(30000), 0u);
    const std::string text = fileText(transcript);
    DeleteFileW(transcript.c_str());
    // The transcript is the stand-in's, and the only player the projector carries is the
    // project's: the movie ran in it.
    const auto replies = testing_support::transcriptLines(text, "reply");
    bool reported = false;
    // Only replies that mention awareness are checked. Each must report awareness 2, the value
    // Windows uses for per-monitor awareness, and a 320x240 client area, and at least one such
    // reply must exist.
    for (const std::string& reply : replies) {
        if (reply.find("awareness") == std::string::npos) continue;
        reported = true;
        EXPECT_NE(reply.find("awareness 2"), std::string::npos) << reply;
        EXPECT_NE(reply.find("client 320x240"), std::string::npos) << reply;
    }
    EXPECT_TRUE(reported) << text;
}

}  // namespace
}  // namespace kelvorn
