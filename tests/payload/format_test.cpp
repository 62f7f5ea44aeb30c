// The stored form of payloads: built byte by byte here where the writer would never
// produce the case (value records of kind 0, a bool32 of 2, a name stored twice, ...),
// and through the writer for the rest.
#include "payload/payload.h"
#include "payload/payload_writer.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A payload written field by field.
class Raw {
public:
    Raw& marker() {
        const auto m = payloadMarker();
        bytes.insert(bytes.end(), m.begin(), m.end());
        return *this;
    }
    Raw& int32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Raw& string(const std::string& utf8) {
        Bytes b(utf8.begin(), utf8.end());
        scrambleString(b);
        int32(static_cast<std::int32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Raw& rawBytes(const Bytes& b) {
        int32(static_cast<std::int32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Raw& scrambled(Bytes b, BlobKind kind) {
        scrambleBlob(b, kind);
        return rawBytes(b);
    }
    // Settings fields 2 to 11 with the given title.
    Raw& settingsHead(const std::string& title) {
        int32(0).string(title).string("").int32(1).int32(1).int32(0).string("").int32(0).int32(0).int32(0);
        return *this;
    }
    // A version-1 form record named `name` with a four-byte movie.
    Raw& formV1(const std::string& name) {
        int32(1).string(name).int32(1);
        for (int i = 0; i < 21; ++i) int32(0);  // x .. fade out
        string("").int32(1).int32(1);
        return scrambled({'F', 'W', 'S', 9}, BlobKind::Movie);
    }
    Bytes bytes;
};

ProjectorSettings read(const Bytes& bytes, bool expected = true) {
    ProjectorSettings s;
    EXPECT_EQ(readPayload(bytes, s), expected);
    return s;
}

TEST(Scrambling, StringBlocksChangeOneByteEach) {
    for (const auto& [size, changed] : std::vector<std::pair<std::size_t, std::vector<std::size_t>>>{
             {512, {0}}, {513, {0, 512}}, {1024, {0, 513}}, {1030, {0, 513, 1024, 1025, 1026, 1027, 1028, 1029}}}) {
        SCOPED_TRACE(size);
        Bytes bytes(size, 0);
        scrambleString(bytes);
        std::vector<std::size_t> seen;
        for (std::size_t i = 0; i < size; ++i) {
            if (bytes[i]) seen.push_back(i);
        }
        EXPECT_EQ(seen, changed);
        scrambleString(bytes);
        EXPECT_EQ(bytes, Bytes(size, 0));
    }
}

TEST(Scrambling, MovieVersionByteReadAndWrittenInPlace) {
    FormDefinition form;
    form.movie = ScrambledBlob::fromPlain({'F', 'W', 'S', 6, 1, 2, 3, 4, 5}, BlobKind::Movie);
    EXPECT_EQ(form.movieVersion(), 6);
    ASSERT_TRUE(form.setMovieVersion(9));
    EXPECT_EQ(form.movieBytes(), (Bytes{'F', 'W', 'S', 9, 1, 2, 3, 4, 5}));

    FormDefinition tiny;
    tiny.movie = ScrambledBlob::fromPlain({'F', 'W', 'S'}, BlobKind::Movie);
    EXPECT_EQ(tiny.movieVersion(), -1);
    EXPECT_FALSE(tiny.setMovieVersion(9));
}

TEST(Reader, Version1StopsAfterTheForms) {
    Raw raw;
    raw.marker().int32(1).settingsHead("one").int32(1).formV1("main");
    raw.int32(5).int32(5).int32(5);  // would be modules etc. in a later version: ignored
    const auto s = read(raw.bytes);
    EXPECT_EQ(s.title, L"one");
    ASSERT_EQ(s.forms.size(), 1u);
    EXPECT_EQ(s.forms[0].name, L"main");
    EXPECT_EQ(s.forms[0].movieVersion(), 9);
    EXPECT_TRUE(s.runtimeModules.empty());
    EXPECT_FALSE(s.passwordRequired);
    EXPECT_FALSE(s.splashImage());
}

TEST(Reader, Bool32IsTrueOnlyForOne) {
    for (const auto& [stored, expected] : std::vector<std::pair<std::int32_t, bool>>{{0, false}, {1, true}, {2, false}, {-1, false}}) {
        Raw raw;
        raw.marker().int32(1).int32(0).string("").string("").int32(stored).int32(1).int32(0).string("");
        raw.int32(0).int32(0).int32(0).int32(0);
        EXPECT_EQ(read(raw.bytes).trayIcon, expected) << stored;
    }
}

// Settings of version 9 with no forms, modules, files or reserved entries, whose secure
// and global variables are given as value records.
Raw withVariables(const std::function<void(Raw&)>& secure, const std::function<void(Raw&)>& global) {
    Raw raw;
    raw.marker().int32(9).settingsHead("vars").int32(0);
    raw.int32(0);  // modules
    secure(raw);
    raw.int32(0);                                      // embedded files
    raw.int32(0);                                      // reserved list
    raw.int32(0).int32(0).int32(0).int32(0).int32(0);  // reserved numbers and flag
    raw.string("").int32(1).int32(0);                  // reserved text, password required, number
    raw.int32(0).int32(0);                             // splash image
    raw.string("");                                    // password
    raw.int32(0).int32(0);                             // second image
    global(raw);
    return raw;
}

TEST(Reader, LaterVariableOfTheSameNameWinsAndKindsMix) {
    const auto enciphered = ProtectedValue::fromText(L"from kind 1").enciphered();
    const auto raw = withVariables(
        [&](Raw& r) { r.int32(2).string("s").int32(1).rawBytes(enciphered).string("t").int32(0).string("plain"); },
        [](Raw& r) {
            r.int32(3).string("b").int32(0).string("first").string("a").int32(7).string("A").string("b").int32(0).string("second");
        });
    const auto s = read(raw.bytes);
    EXPECT_EQ(s.secureVariable(L"s"), L"from kind 1");
    EXPECT_EQ(s.secureVariable(L"t"), L"plain");
    EXPECT_EQ(s.secureVariable(L"u"), std::nullopt);
    EXPECT_EQ(s.globalVariable(L"b"), L"second");
    EXPECT_EQ(s.globalVariables(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"a", L"A"}, {L"b", L"second"}}));
}

TEST(Reader, StringsCutAtZeroAndMustBeUtf8) {
    Raw good;
    good.marker().int32(1).settingsHead(std::string("ab\0cd", 5)).int32(0);
    EXPECT_EQ(read(good.bytes).title, L"ab");

    for (const std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        Raw raw;
        raw.marker().int32(1).settingsHead(bad).int32(0);
        read(raw.bytes, false);
    }
}

TEST(Reader, StringsOf512And513Bytes) {
    const std::string s512 = std::string(510, 'x') + "\xC3\xA9";  // ends in a two-byte character
    const std::string s513 = std::string(511, 'y') + "\xC3\xA9";
    Raw raw;
    raw.marker().int32(1).int32(0).string(s512).string(s513).int32(0).int32(0).int32(0).string("").int32(0).int32(0).int32(0).int32(0);
    const auto s = read(raw.bytes);
    EXPECT_EQ(s.title, *utf8ToWide(s512));
    EXPECT_EQ(s.secondText, *utf8ToWide(s513));
}

TEST(Reader, FindsTheFirstMarkerAfterALoneFirstByte) {
    Raw payload;
    payload.marker().int32(1).settingsHead("found").int32(0);
    Bytes bytes = {'M', 'Z', 0x14, 0x09, 0x13, 0x49, 0x14};  // almost a marker, then a lone 0x14
    bytes.insert(bytes.end(), payload.bytes.begin(), payload.bytes.end());
    // A second payload later in the file is not the one read.
    Raw second;
    second.marker().int32(1).settingsHead("second").int32(0);
    bytes.insert(bytes.end(), second.bytes.begin(), second.bytes.end());
    EXPECT_EQ(read(bytes).title, L"found");

    const fs::path file = fs::temp_directory_path() / ("kelvorn-marker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Across the reader's chunk boundary too.
    for (std::size_t padding : {0u, 65536u - 9u, 65536u - 4u, 65536u - 1u}) {
        Bytes padded(padding, 0x14);
        padded.insert(padded.end(), bytes.begin() + 2, bytes.end());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));
        ProjectorSettings s;
        EXPECT_TRUE(readPayload(file, s)) << padding;
        EXPECT_EQ(s.title, L"found") << padding;
    }
    fs::remove(file);
}

TEST(Reader, NoMarkerOrNoFileFails) {
    read(Bytes(100, 0x14), false);
    ProjectorSettings s;
    EXPECT_FALSE(readPayload(fs::path("/nonexistent/kelvorn.exe"), s));
}

// A payload with every field of the newest versions filled in.
ProjectorSettings fullSettings() {
    ProjectorSettings s;
    s.title = L"Full";
    s.splash = true;
    FormDefinition f;
    f.name = L"main";
    f.movie = ScrambledBlob::fromPlain({'F', 'W', 'S', 8, 0x10, 0, 0, 0}, BlobKind::Movie);
    const Bytes bmp = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    f.maskImage = CompressedImage::fromPlain(bmp, BlobKind::SecondImage);
    f.caption = L"caption";
    f.previewMovie = ScrambledBlob::fromPlain({'F', 'W', 'S', 7}, BlobKind::Movie);
    f.extraBlock = ScrambledBlob::fromPlain({1, 2, 3}, BlobKind::Movie);
    s.forms = {f, f};
    s.runtimeModules.push_back(ScrambledBlob::fromPlain({'M', 'Z', 1}, BlobKind::File));
    s.secureVariableTable[L"key"] = ProtectedValue::fromText(L"value");
    s.embeddedFileTable[L"a.txt"] = ScrambledBlob::fromPlain({'a', 'b', 'c'}, BlobKind::File);
    s.reservedList.push_back(ProtectedValue::fromText(L"r"));
    s.reservedText = L"text";
    s.splashImageBlock = CompressedImage::fromPlain(bmp, BlobKind::SplashImage);
    s.password = ProtectedValue::fromText(L"pw");
    s.secondImage = CompressedImage::fromPlain(bmp, BlobKind::SecondImage);
    s.globalVariableTable[L"g"] = ProtectedValue::fromText(L"1");
    s.reservedTexts[6] = L"last";
    return s;
}

TEST(Reader, ImagesAndMoviesComeBackUnscrambled) {
    const auto s = read(serialisePayload(fullSettings()));
    ASSERT_EQ(s.forms.size(), 2u);
    EXPECT_EQ(s.forms[1].maskBitmap().value().size(), 26u);
    EXPECT_EQ(s.splashImage().value()[0], 'B');
    EXPECT_EQ(s.forms[0].previewMovieBytes(), (Bytes{'F', 'W', 'S', 7}));
    EXPECT_EQ(s.findEmbeddedFile(L"a.txt")->unscrambled(), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(s.findEmbeddedFile(L"A.txt"), nullptr);
    EXPECT_EQ(s.password.text(), L"pw");
    EXPECT_EQ(s.reservedTexts[6], L"last");

    const fs::path file = fs::temp_directory_path() / "kelvorn-movie-test.swf";
    ASSERT_TRUE(s.forms[0].writeMovieTo(file));
    FormDefinition copy;
    ASSERT_TRUE(copy.readMovieFrom(file));
    EXPECT_EQ(copy.movieBytes(), s.forms[0].movieBytes());
    EXPECT_EQ(copy.movie.stored(), s.forms[0].movie.stored());
    fs::remove(file);
    EXPECT_FALSE(copy.readMovieFrom(file));
    EXPECT_EQ(copy.movieVersion(), 8);  // unchanged by the failed read
}

// A large block read from a file starts at the same offset within a page as its bytes in
// the file, so reading it copies whole pages; a small one needs no placing.
TEST(Reader, LargeBlocksLieInMemoryAsInTheFileWithinAPage) {
    const fs::path file = fs::temp_directory_path() / "kelvorn-placement-test.exe";
    for (const std::size_t prefix : {0u, 1u, 4095u, 5000u}) {
        ProjectorSettings settings;
        Bytes large(200 * 1024);
        for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        settings.embeddedFileTable[L"large.bin"] = ScrambledBlob::fromPlain(large, BlobKind::File);
        settings.embeddedFileTable[L"small.bin"] = ScrambledBlob::fromPlain(Bytes(100, 1), BlobKind::File);
        Bytes written(prefix, 'x');
        ASSERT_TRUE(writePayload(settings, [&](std::span<const std::uint8_t> b) {
            written.insert(written.end(), b.begin(), b.end());
            return true;
        }));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                                     static_cast<std::streamsize>(written.size()));

        ProjectorSettings read;
        ASSERT_TRUE(readPayload(file, read)) << prefix;
        const StoredBytes& stored = read.findEmbeddedFile(L"large.bin")->stored();
        ASSERT_EQ(stored, settings.embeddedFileTable[L"large.bin"].stored()) << prefix;
        const auto inFile = std::search(written.begin(), written.end(), stored.begin(), stored.end());
        ASSERT_NE(inFile, written.end());
        const auto fileOffset = static_cast<std::uintptr_t>(inFile - written.begin());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stored.data()) % 4096, fileOffset % 4096) << prefix;
        EXPECT_EQ(read.findEmbeddedFile(L"small.bin")->unscrambled(), Bytes(100, 1));
    }
    fs::remove(file);
}

TEST(Reader, BrokenImagesYieldNoImage) {
    CompressedImage image = CompressedImage::fromPlain(Bytes(1000, 7), BlobKind::SplashImage);
    CompressedImage wrongLength = image;
    wrongLength.rawLength = 0x7FFFFFFF;  // beyond what any zlib stream of this size inflates to
    EXPECT_FALSE(wrongLength.decompressed());
    CompressedImage garbage = image;
    garbage.data.stored()[5] ^= 0xFF;
    garbage.data.stored()[6] ^= 0xFF;
    EXPECT_FALSE(garbage.decompressed());
    EXPECT_EQ(image.decompressed().value(), Bytes(1000, 7));
}

// Every proper prefix of a payload is a truncated payload and must fail, from memory
// and from a file.
TEST(Reader, EveryTruncationFailsCleanly) {
    Bytes full = {'M', 'Z'};
    const Bytes payload = serialisePayload(fullSettings());
    full.insert(full.end(), payload.begin(), payload.end());
    ProjectorSettings s;
    ASSERT_TRUE(readPayload(full, s));

    const fs::path file = fs::temp_directory_path() / "kelvorn-truncated.exe";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(full.data()), static_cast<std::streamsize>(full.size()));
    for (std::size_t size = full.size(); size-- > 0;) {
        EXPECT_FALSE(readPayload(std::span(full).first(size), s)) << size;
        fs::resize_file(file, size);
        EXPECT_FALSE(readPayload(file, s)) << size;
    }
    fs::remove(file);
}

// Any four bytes of a payload overwritten with a huge or negative number: the reading
// ends without a crash or a huge allocation (ASan and the fuzzer's memory limit watch
// the rest), and a huge length or count can never be satisfied by the file.
TEST(Reader, CorruptedCountsAndLengthsFailCleanly) {
    const Bytes payload = serialisePayload(fullSettings());
    for (std::int32_t bad : {0x7FFFFFFF, 0x40000000, -1, static_cast<std::int32_t>(0x80000000)}) {
        for (std::size_t at = 8; at + 4 <= payload.size(); ++at) {
            Bytes corrupt = payload;
            for (int i = 0; i < 4; ++i) corrupt[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bad) >> (8 * i));
            ProjectorSettings s;
            readPayload(corrupt, s);
        }
    }
    // The form count of a version-1 payload.
    Raw raw;
    raw.marker().int32(1).settingsHead("x").int32(0x7FFFFFFF).formV1("only one");
    read(raw.bytes, false);
    Raw longString;
    longString.marker().int32(1).int32(0).int32(0x7FFFFFF0);
    read(longString.bytes, false);
}

TEST(Utf8, ConvertsBothWays) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const auto wide = utf8ToWide(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wideToUtf8(*wide), text);
    EXPECT_EQ(wideToUtf16(*wide), u"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(utf16ToWide(u"a\u00e9\u20ac\U0001F600"), *wide);
    EXPECT_EQ(wideToUtf8(utf16ToWide(u"x\xD800y")), "x\xEF\xBF\xBDy");  // lone surrogate
}

}  // namespace
}  // namespace kelvorn
