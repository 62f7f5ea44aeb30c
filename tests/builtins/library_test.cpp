/*
 * Tests the library builtin, which writes files embedded in the projector settings to disk or
 * replies with their text. The fixture stores four files as scrambled blobs in the settings'
 * table, initialises the class and makes a per-process folder under the temp path. Teardown
 * restores the working directory and then deletes that folder. Methods are called by name through
 * invoke, as a movie would call them. Each result is read back through the system helpers and
 * compared byte for byte.
 */
#include "bridge/system_helpers.h"
#include "builtins/library_class.h"
#include "tests/builtins/fake_form.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each char as one byte with no terminator, so "abc" gives three bytes.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Binary content with zeros and every byte value, so unscrambling and writing
        // are checked byte for byte.
        for (int i = 0; i < 1000; ++i) binary.push_back(static_cast<std::uint8_t>(i * 7));
        // The table gets plain text, the 1000-byte binary (i * 7 wraps modulo 256, so i = 37 gives
        // 3), text with a zero inside and an empty file, all before initialise() runs.
        add(L"a.txt", bytesOf("abc"));
        add(L"b.bin", binary);
        add(L"zero.txt", Bytes{'x', 'y', 0, 'z'});
        add(L"empty.dat", {});
        library.initialise();

        wchar_t temp[MAX_PATH];
        // The temp path ends in a backslash, so the folder name joins straight onto it and is
        // unique per process.
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"kelvorn-library-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        GetCurrentDirectoryW(MAX_PATH, temp);
        // Saved so that TearDown can leave the folder before deleting it, since the exec-path test
        // makes a subfolder the working directory.
        startDirectory = temp;
    }
    void TearDown() override {
        SetCurrentDirectoryW(startDirectory.c_str());
        SystemHelpers{}.deletePath(folder);
    }

    void add(const std::wstring& name, Bytes bytes) {
        // Using operator[] means adding a name a second time replaces the earlier blob.
        settings.embeddedFileTable[name] = ScrambledBlob::fromPlain(std::move(bytes), BlobKind::File);
    }
    static bool read(const std::wstring& path, std::vector<std::uint8_t>& data) {
        return SystemHelpers{}.readWholeFile(path, data);
    }
    std::wstring call(const std::wstring& method, const ArgumentList& args) {
        // The form is null: none of these methods is checked against a form.
        return invoke(library, method, nullptr, args);
    }

    ProjectorSettings settings;
    SystemHelpers system;
    // Declared after settings and system, so both exist when the class is built from them.
    builtins::LibraryClass library{settings, system};
    Bytes binary;
    std::wstring folder;
    std::wstring startDirectory;
};

TEST_F(LibraryTest, ExtractToFileWritesTheEmbeddedBytes) {
    const std::wstring target = folder + L"\\copy.bin";
    EXPECT_EQ(call(L"extractToFile", {L"b.bin", target}), L"");
    Bytes written;
    ASSERT_TRUE(read(target, written));
    EXPECT_EQ(written, binary);

    // An existing file is truncated, and an empty embedded file gives an empty file.
    EXPECT_EQ(call(L"extractToFile", {L"empty.dat", target}), L"");
    ASSERT_TRUE(read(target, written));
    EXPECT_TRUE(written.empty());
}

TEST_F(LibraryTest, NamesAreExactAndFailuresAreSilent) {
    const std::wstring target = folder + L"\\out.txt";
    // Each name differs from "a.txt" only by case, a trailing space or entirely, so lookup is
    // exact and nothing is written.
    for (const wchar_t* name : {L"A.txt", L"a.TXT", L"a.txt ", L"missing"}) {
        EXPECT_EQ(call(L"extractToFile", {name, target}), L"") << name;
        EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        // A failed lookup still replies with a quoted empty string.
        EXPECT_EQ(call(L"extractToVar", {name}), L"\"\"") << name;
    }
    // Too few arguments, and a folder that does not exist (nothing creates folders).
    EXPECT_EQ(call(L"extractToFile", {L"a.txt"}), L"");
    EXPECT_EQ(call(L"extractToFile", {L"a.txt", folder + L"\\no\\such\\x.txt"}), L"");
    EXPECT_EQ(GetFileAttributesW((folder + L"\\no").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LibraryTest, ExtractToVarRepliesWithTheQuotedText) {
    EXPECT_EQ(call(L"extractToVar", {L"a.txt"}), L"\"abc\"");
    EXPECT_EQ(call(L"extractToVar", {L"zero.txt"}), L"\"xy\"");  // up to the first zero byte
    EXPECT_EQ(call(L"extractToVar", {L"empty.dat"}), L"\"\"");
    // With no argument the reply is empty and unquoted, unlike the reply for a missing file.
    EXPECT_EQ(call(L"extractToVar", {}), L"");
}

TEST_F(LibraryTest, ExtractAllToDirWritesEveryFileWithOrWithoutBackslash) {
    for (const std::wstring& target : {folder, folder + L"\\"}) {
        // The folder is emptied on each pass, so the pass with a trailing backslash cannot pass on
        // files left by the pass without one.
        SystemHelpers{}.deletePath(folder);
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_EQ(call(L"extractAllToDir", {target}), L"");
        for (const auto& [name, blob] : settings.embeddedFileTable) {
            Bytes written;
            ASSERT_TRUE(read(folder + L"\\" + name, written)) << name;
            EXPECT_EQ(written, blob.unscrambled()) << name;
        }
    }
}

TEST_F(LibraryTest, EmbeddedNamesNeverLeaveTheTargetFolder) {
    const std::wstring inner = folder + L"\\inner";
    CreateDirectoryW(inner.c_str(), nullptr);
    // Names holding parent steps, separators or a drive prefix are mixed in with the plain ones.
    add(L"..\\escaped.txt", bytesOf("no"));
    add(L"../escaped2.txt", bytesOf("no"));
    add(L"sub\\nested.txt", bytesOf("no"));
    add(L"C:drive.txt", bytesOf("no"));
    call(L"extractAllToDir", {inner});
    EXPECT_EQ(GetFileAttributesW((folder + L"\\escaped.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((folder + L"\\escaped2.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // The plain names are still written even though unsafe names sit in the same table.
    EXPECT_NE(GetFileAttributesW((inner + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // The empty string, dot names, any slash or backslash and any colon are rejected.
    for (const wchar_t* name : {L"..", L".", L"a\\b", L"a/b", L"x:y", L"..x", L""}) {
        EXPECT_FALSE(builtins::LibraryClass::isPlainFileName(name)) << name;
    }
    for (const wchar_t* name : {L"a.txt", L"a b.c", L".hidden", L"x.y.z"}) {
        EXPECT_TRUE(builtins::LibraryClass::isPlainFileName(name)) << name;
    }
}

TEST_F(LibraryTest, ExecPathMethodsFollowTheCurrentDirectory) {
    const std::wstring moved = folder + L"\\moved";
    CreateDirectoryW(moved.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryW(moved.c_str()));

    // The target is resolved against the current directory, which is moved here on purpose.
    EXPECT_EQ(call(L"extractToExecPath", {L"a.txt", L"renamed.txt"}), L"");
    Bytes written;
    ASSERT_TRUE(read(moved + L"\\renamed.txt", written));
    EXPECT_EQ(written, bytesOf("abc"));

    EXPECT_EQ(call(L"extractToExecPath", {L"a.txt", L""}), L"");
    EXPECT_EQ(call(L"extractAllToExecPath", {}), L"");
    ASSERT_TRUE(read(moved + L"\\b.bin", written));
    EXPECT_EQ(written, binary);
}

TEST_F(LibraryTest, RegistersUnderItsNameWithFiveMethods) {
    EXPECT_EQ(library.name, L"kel.Application.Library");
    EXPECT_EQ(library.version, L"1.0.0");
    std::vector<std::wstring> names;
    // The expected list is alphabetical, matching the order in which the method table iterates.
    for (const auto& entry : library.methods) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"extractAllToDir", L"extractAllToExecPath", L"extractToExecPath",
                                                 L"extractToFile", L"extractToVar"}));
}

}  // namespace
}  // namespace kelvorn::testing
