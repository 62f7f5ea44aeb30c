// The authoring tool's resource editing on files made by the tests: the resource tree as
// the loader searches it, the executable edit that moves what follows the resources, the
// version information, icon files and what makes a player.
#include "tests/pack/test_image.h"
#include "tools/pack/icon_resource.h"
#include "tools/pack/identity.h"
#include "tools/pack/version_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kelvorn::pack {
namespace {

using testing::buildImage;
using testing::TestImage;

// Copies each character as one byte, with no terminating zero, so data lengths in the tests are
// the plain text lengths.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads a fixture under KELVORN_SOURCE_DIR, or under the working directory when that variable is
// unset; a missing or unreadable file gives empty bytes instead of an error, so callers check for
// emptiness.
Bytes sourceFixture(const std::string& name) {
    const char* source = std::getenv("KELVORN_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/pack/fixtures/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entries are put out of order: icon 2 before icon 1, a named type and a named resource beside
// numbered ones, one language 0 entry among English ones, and several payloads of odd length.
// Writing therefore has to sort and pad, not copy the insertion order.
ResourceTree sampleTree() {
    ResourceTree tree;
    tree.put(kBinType, ResourceId::of(135), kEnglishUs, bytesOf("player bytes"));
    tree.put(kBinType, ResourceId::named(u"MOVIE"), kEnglishUs, bytesOf("a movie"));
    tree.put(ResourceId::of(resource_type::kIcon), ResourceId::of(2), kEnglishUs, bytesOf("second icon"));
    tree.put(ResourceId::of(resource_type::kIcon), ResourceId::of(1), 0, bytesOf("first icon, odd length"));
    tree.put(ResourceId::of(resource_type::kManifest), ResourceId::of(1), kEnglishUs, bytesOf("<assembly/>"));
    return tree;
}

TEST(ResourceTree, WritesWhatItReadsInTheOrderTheLoaderSearches) {
    const ResourceTree tree = sampleTree();
    // The argument is the address the section will sit at, and read is given the same address to
    // get the tree back.
    const Bytes section = tree.write(0x5000);
    EXPECT_TRUE(ResourceTree::read(section, 0x5000) == tree);

    // Root: one named type ("BIN") first, then the numbered ones in ascending order.
    EXPECT_EQ(readU16(section, 12), 1);
    // The root directory header counts named entries at offset 12 and numbered ones at 14; the
    // numbered types here are icon and manifest.
    EXPECT_EQ(readU16(section, 14), 2);
    // Entries start at offset 16, eight bytes each; the high bit of a named entry's first word
    // marks a name, and the low 31 bits give its offset within the section.
    const std::uint32_t nameAt = readU32(section, 16) & 0x7FFFFFFF;
    // A name is a 16-bit count of UTF-16 units followed by the units, so the count 3 comes first
    // and 'B' sits at nameAt + 2.
    EXPECT_EQ(readU16(section, nameAt), 3);
    EXPECT_EQ(readU16(section, nameAt + 2), u'B');
    // The second and third root entries sit at 16 + 8 = 24 and 16 + 16 = 32, so ascending order
    // puts the lower type number, icon, first.
    EXPECT_EQ(readU32(section, 24), resource_type::kIcon);
    EXPECT_EQ(readU32(section, 32), resource_type::kManifest);
}

TEST(ResourceTree, DamagedSectionsFailWithoutReadingOutsideThem) {
    const Bytes section = sampleTree().write(0x5000);
    // Every strict prefix is read and must either parse or throw FormatError; any other exception
    // escapes the try and fails the test.
    for (std::size_t length = 0; length < section.size(); ++length) {
        try {
            ResourceTree::read(std::span(section).first(length), 0x5000);
        } catch (const FormatError&) {
        }
    }
    // Every directory word pointing anywhere, a loop back to the root included.
    for (std::size_t at = 0; at + 4 <= 0x80; at += 4) {
        // 0xFFFFFFFF sets every bit, 0x80000000 sets only the high bit so its offset is 0, and
        // 0x7FFFFFF0 points far past the section without the high bit.
        for (std::uint32_t value : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFF0u}) {
            // A fresh copy each time, so each read sees just one damaged word.
            Bytes damaged = section;
            writeU32(damaged, at, value);
            try {
                ResourceTree::read(damaged, 0x5000);
            } catch (const FormatError&) {
            }
        }
    }
}

TEST(ExecutableEdit, SectionsAfterTheResourcesMoveAlongAndEditingBackRestoresTheFile) {
    TestImage image;
    image.resources = sampleTree();
    const Bytes original = buildImage(image);

    ResourceTree bigger = image.resources;
    // Replacing resource 135 with 9000 bytes makes the written section span three pages, so the
    // relocation section behind it has to move.
    bigger.put(kBinType, ResourceId::of(135), kEnglishUs, Bytes(9000, 0x5A));
    const Bytes edited = PeFile(original).withResources(bigger);

    const PeFile reread(edited);
    EXPECT_TRUE(reread.resources() == bigger);
    // The relocation section now starts after three pages of resources, its block intact.
    const std::uint32_t relocationAddress = readU32(edited, testing::kDirectoriesAt + 40);
    // buildImage puts relocations at 0x2000 plus the resource size rounded up to a page, and three
    // pages give 0x2000 + 0x3000 = 0x5000.
    EXPECT_EQ(relocationAddress, 0x5000u);
    // Section headers are 40 bytes, so the third, the relocation section, starts at kSectionsAt +
    // 80; offset 12 holds its address and 20 its file offset.
    EXPECT_EQ(readU32(edited, testing::kSectionsAt + 80 + 12), 0x5000u);
    const std::uint32_t relocationsAt = readU32(edited, testing::kSectionsAt + 80 + 20);
    // The block's page and size words stay 0x1000 and 12: moving the section must not rewrite its
    // contents.
    EXPECT_EQ(readU32(edited, relocationsAt), 0x1000u);
    EXPECT_EQ(readU32(edited, relocationsAt + 4), 12u);
    // buildImage sets this word one page past the relocation address, so it goes from 0x4000 for
    // the small sample tree to 0x6000 here.
    EXPECT_EQ(readU32(edited, testing::kOptionalAt + 56), 0x6000u);
    // The symbol table moved with the file's tail, whole.
    const std::uint32_t symbolsAt = readU32(edited, testing::kPeAt + 12);
    EXPECT_EQ(std::string(edited.begin() + symbolsAt, edited.end()),
              std::string(original.begin() + readU32(original, testing::kPeAt + 12), original.end()));
    EXPECT_EQ(readU32(edited, testing::kChecksumAt), PeFile::checksum(edited, testing::kChecksumAt));

    // Writing the original tree back must give the exact input bytes, so the edit's layout and
    // padding agree with buildImage's.
    EXPECT_TRUE(PeFile(edited).withResources(image.resources) == original);
}

TEST(ExecutableEdit, RefusesLayoutsItCannotMoveSafely) {
    TestImage image;
    image.resources = sampleTree();
    image.relocationPage = 0x2000;  // the loader would patch the resources
    EXPECT_THROW(PeFile(buildImage(image)).withResources(sampleTree()), FormatError);

    Bytes noResources = buildImage(TestImage{});
    // Zeroing the word buildImage sets to the resource address leaves no resource directory, and
    // withResources refuses that too.
    writeU32(noResources, testing::kDirectoriesAt + 16, 0);
    EXPECT_THROW(PeFile(noResources).withResources(sampleTree()), FormatError);
}

TEST(PlayerCheck, OnlyA32BitDllExportingTheClassFactoryServes) {
    TestImage good;
    good.dll = true;
    good.exports = {"DllCanUnloadNow", "DllGetClassObject"};
    // Each bad image copies the good one and changes one thing, so each refusal has a single
    // cause.
    TestImage program = good;
    program.dll = false;
    TestImage noFactory = good;
    noFactory.exports = {"DllCanUnloadNow"};
    const struct {
        const char* name;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"dll", buildImage(good), ""},
        {"text", bytesOf("a text file, long enough to be more than sixty-four bytes of words and spaces"),
         "not a DLL: not a Windows executable"},
        {"64-bit", sourceFixture("amd64.dll"), "not a 32-bit DLL"},
        {"program", buildImage(program), "a program, not a DLL"},
        {"no class factory", buildImage(noFactory), "exports no DllGetClassObject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file means the fixture was not found, which would otherwise test the wrong
        // refusal.
        ASSERT_FALSE(c.file.empty());
        // Only as many characters as the expected text holds are compared, so a message may
        // continue with detail after it.
        EXPECT_EQ(playerProblem(c.file).substr(0, std::string(c.problem).size()), c.problem);
    }
}

TEST(VersionInformation, NumbersAndUnicodeTextsReadBack) {
    VersionInfo info;
    info.fileVersion = {1, 2, 3, 65535};
    info.productVersion = {5, 6, 0, 0};
    info.strings = {{u"CompanyName", u"Zürich ✓ 日本"}, {u"Comments", u""}, {u"ProductName", u"x"}};
    const VersionInfo read = readVersionResource(versionResource(info));
    EXPECT_EQ(read.fileVersion, info.fileVersion);
    EXPECT_EQ(read.productVersion, info.productVersion);
    EXPECT_EQ(read.strings, info.strings);

    const struct {
        const char* text;
        std::optional<VersionInfo::Number> number;
    } numbers[] = {
        {"1.2.3.4", VersionInfo::Number{1, 2, 3, 4}}, {"7", VersionInfo::Number{7, 0, 0, 0}},
        {"65535.0", VersionInfo::Number{65535, 0, 0, 0}}, {"65536", std::nullopt}, {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt}, {"", std::nullopt}, {"1.2.", std::nullopt}, {"-1", std::nullopt}, {"v1", std::nullopt},
    };
    // The table fixes the rules: one to four dot-separated parts, each from 0 to 65535, missing
    // parts reading as 0, while empty parts, signs, letters or a fifth part give nullopt.
    for (const auto& n : numbers) EXPECT_EQ(parseVersionNumber(n.text), n.number) << n.text;
}

TEST(IconGroup, ReplacesTheGroupsIconsKeepsOthersAndKeepsPngImagesAsTheyAre) {
    const Bytes file = sourceFixture("identity.ico");
    const auto images = readIconFile(file);
    ASSERT_EQ(images.size(), 4u);

    ResourceTree tree;
    // Group 107 is put twice; the second call replaces its icons, while group 200, put in between,
    // keeps icon 3.
    putIconGroup(tree, 107, {images[0], images[1]});
    putIconGroup(tree, 200, {images[2]});  // icon 3
    putIconGroup(tree, 107, images);
    EXPECT_EQ(iconGroupSizes(tree, 107), (std::vector<std::string>{"16x16", "32x32", "48x48", "256x256 (png)"}));
    EXPECT_EQ(iconGroupSizes(tree, 200), std::vector<std::string>{"48x48"});
    // Group 107 took icons 1, 2, 4 and 5; the PNG image is stored as the file holds it.
    const ResourceData* png = tree.find(ResourceId::of(resource_type::kIcon), ResourceId::of(5));
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->bytes == images[3].data);
    // Four icons for group 107 and one for group 200, none left over from the first put of 107.
    EXPECT_EQ(tree.names(ResourceId::of(resource_type::kIcon))->size(), 5u);
}

TEST(IconGroup, BadIconFilesSayWhatIsWrong) {
    const struct {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"cursor file", std::string("\0\0\2\0\1\0", 6), "not an icon file (.ico)"},
        {"no image", std::string("\0\0\1\0\0\0", 6), "the icon file holds no image"},
        {"short directory", std::string("\0\0\1\0\2\0", 6) + std::string(16, '\0'), "the icon file is truncated"},
        {"not an image", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x04\0\0\0\x16\0\0\0GIF8", 26),
         "image 1 is neither a bitmap nor a PNG image"},
    };
    // Each case must throw FormatError with exactly the listed message; returning normally is
    // recorded as a failure.
    for (const auto& c : cases) {
        try {
            readIconFile(bytesOf(c.file));
            ADD_FAILURE() << c.name << " accepted";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelvorn::pack
