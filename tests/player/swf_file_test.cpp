// Opening SWF files: the three headers, the stage record, tag lists, and damaged files
// that must end cleanly.
#include <gtest/gtest.h>

#include "player/movie.h"
#include "player/swf_file.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

std::vector<uint8_t> sampleMovie(char compression) {
    MovieOptions o;
    o.compression = compression;
    o.version = 10;
    o.width = 640, o.height = 480;
    o.frameRate = 30.5;
    o.frameCount = 2;
    return movie({tag(kTagSetBackgroundColor, {0x12, 0x34, 0x56}), rectangleShape(1, 200, 100, 0xFF0000),
                  place2(1, 1), showFrame(), showFrame()},
                 o);
}

// A shape whose tag ends inside its edge records, before the end record.
std::vector<uint8_t> cutShape(uint16_t id) {
    std::vector<uint8_t> body = rectangleShape(id, 200, 100, 0xFF0000);
    body.erase(body.begin(), body.begin() + 2);  // the tag header: a short one
    body.resize(body.size() - 3);
    return tag(kTagDefineShape, body);
}

}  // namespace

class Compression : public ::testing::TestWithParam<char> {};

TEST_P(Compression, EveryHeaderGivesTheSameMovie) {
    std::string error;
    auto m = Movie::read(sampleMovie(GetParam()), &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->header.compression, GetParam());
    EXPECT_EQ(m->header.version, 10);
    EXPECT_EQ(m->header.frameSize, (Rect{0, 640 * 20, 0, 480 * 20}));
    EXPECT_DOUBLE_EQ(m->header.frameRate, 30.5);
    EXPECT_EQ(m->header.frameCount, 2);
    ASSERT_TRUE(m->background);
    EXPECT_EQ(*m->background, (Rgba{0x12, 0x34, 0x56, 255}));
    EXPECT_EQ(m->timeline.frames.size(), 2u);
    EXPECT_NE(m->find<Shape>(1), nullptr);
    EXPECT_FALSE(m->truncated);
    EXPECT_EQ(m->skippedTags, 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, Compression, ::testing::Values('F', 'C', 'Z'));

TEST(SwfFile, RefusesWhatIsNotASwfFile) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'F', 'W', 'S'},
        {'G', 'W', 'S', 8, 20, 0, 0, 0},
        {'F', 'W', 'S', 8, 4, 0, 0, 0},          // shorter than its own header
        {'F', 'W', 'S', 8, 0, 0, 0, 0x40},       // a gigabyte
        {'F', 'W', 'S', 8, 30, 0, 0, 0, 0xF8},   // the stage rectangle runs out
        {'C', 'W', 'S', 8, 30, 0, 0, 0, 1, 2, 3} // not a zlib stream: no stage at all
    };
    for (const auto& bytes : cases) {
        std::string error;
        EXPECT_FALSE(SwfFile::open(bytes, &error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(SwfFile, ACutShortFilePlaysWhatArrived) {
    for (char compression : {'F', 'C'}) {
        auto bytes = sampleMovie(compression);
        bytes.resize(bytes.size() - 6);  // the last frames and the End tag are lost
        auto m = Movie::read(bytes);
        ASSERT_TRUE(m) << compression;
        EXPECT_TRUE(m->truncated);
        EXPECT_NE(m->find<Shape>(1), nullptr);
        EXPECT_GE(m->timeline.frames.size(), 1u);
    }
}

// A movie from memory arrives as one large download: the file takes those bytes over
// instead of copying them, and reads them as it reads a copy.
TEST(SwfFile, TakesTheBytesOfAnUncompressedFileOver) {
    std::vector<uint8_t> bytes = sampleMovie('F');
    const size_t declared = bytes.size();
    bytes.resize(declared + 100, 0xAB);  // a download may bring more than the file declares
    const auto copied = SwfFile::open(Bytes(bytes));
    const uint8_t* where = bytes.data();
    const auto taken = SwfFile::open(std::move(bytes));
    ASSERT_TRUE(copied && taken);
    EXPECT_EQ(taken->data()->data(), where);
    EXPECT_EQ(taken->data()->size(), declared);
    EXPECT_EQ(*taken->data(), *copied->data());
    EXPECT_EQ(taken->body().size(), copied->body().size());
}

TEST(TagList, LongAndShortHeadersAndAnOverlongTagEndTheList) {
    const std::vector<uint8_t> big(100, 7);
    auto data = join({tag(1000, {'a'}), tag(1000, big), tag(5, {1, 2, 3, 4})});
    TagList list = readTags(data);
    ASSERT_EQ(list.tags.size(), 3u);
    EXPECT_EQ(list.tags[1].body.size(), 100u);
    EXPECT_TRUE(list.truncated);  // no End tag

    auto damaged = join({tag(2, {1, 2}), {0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}});  // claims 2 GB
    list = readTags(damaged);
    EXPECT_EQ(list.tags.size(), 1u);
    EXPECT_TRUE(list.truncated);
}

TEST(Movie, DamagedAndUnknownTagsAreSkippedAndTheRestPlays) {
    auto m = Movie::read(movie({
        tag(kTagDefineShape, {1, 0}),             // id, then nothing of the shape
        cutShape(5),                              // its records stop inside an edge
        tag(kTagDefineBitsLossless, {2, 0, 5}),   // cut in its header
        tag(kTagDefineButton2, {3, 0, 0, 0}),     // no records' end
        tag(kTagDefineFontInfo, {99, 0, 0, 0}),   // a font that does not exist
        tag(kTagPlaceObject2, {0x06, 1}),         // character flag but no depth
        tag(777, {1, 2, 3}),                      // unknown
        rectangleShape(4, 20, 20, 0x00FF00),
        place2(1, 4),
        showFrame(),
    }));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->skippedTags, 6);
    EXPECT_EQ(m->characters.size(), 1u);
    ASSERT_EQ(m->timeline.frames.size(), 1u);
    EXPECT_EQ(m->timeline.frames[0].commands.size(), 1u);
}

TEST(Movie, KeepsTheTestScriptAndTheFirstBackground) {
    auto m = Movie::read(movie({tag(kTagSetBackgroundColor, {1, 2, 3}), tag(kTagSetBackgroundColor, {9, 9, 9}),
                                tag(kTagTestScript, {'q', 'u', 'i', 't'})}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->testScript, "quit");
    EXPECT_EQ(*m->background, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(m->timeline.frames.size(), 1u);  // a movie without ShowFrame still has its frame
}

TEST(Records, ReadBitPackedRectMatrixAndColourTransform) {
    SwfWriter w;
    w.rect(-20, 11000, 5, -3)
        .matrix(-400, 123, 2.5, -0.5, 0.25, -1)
        .matrix(0, 0)
        .cxform({128, 256, 512}, {-10, 0, 300}, false)
        .cxform({}, {1, 2, 3, -4}, true);
    const auto bytes = w.take();
    SwfReader r(bytes);
    EXPECT_EQ(readRect(r), (Rect{-20, 11000, 5, -3}));
    EXPECT_EQ(readMatrix(r), (Matrix{2.5, 0.25, -1, -0.5, -400, 123}));
    EXPECT_EQ(readMatrix(r), Matrix{});
    const ColorTransform c = readColorTransform(r, false);
    EXPECT_EQ(c.apply({200, 100, 100, 77}), (Rgba{90, 100, 255, 77}));
    const ColorTransform alpha = readColorTransform(r, true);
    EXPECT_EQ(alpha.apply({0, 0, 0, 3}), (Rgba{1, 2, 3, 0}));
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
    readRect(r);
    EXPECT_TRUE(r.failed());
}

// Bit fields of every width at every bit offset, some reaching the last bytes, where the
// reader cannot load a whole word; stepping over fields lands where reading them would.
TEST(Records, BitFieldsOfEveryWidthAtEveryOffset) {
    SwfWriter w;
    std::vector<std::pair<uint32_t, int>> fields;
    uint32_t value = 0x9E3779B9u;
    for (int lead = 0; lead < 8; ++lead) {
        for (int bits = 1; bits <= 32; ++bits) {
            value = value * 1664525u + 1013904223u;
            const uint32_t field = bits == 32 ? value : value & ((1u << bits) - 1);
            fields.push_back({field, bits});
            w.ub(field, bits);
        }
        fields.push_back({0, lead});
        w.ub(0, lead);
    }
    const auto bytes = w.take();
    SwfReader r(bytes), skipper(bytes);
    for (const auto& [field, bits] : fields) {
        ASSERT_EQ(r.ub(bits), field) << bits << " bits at byte " << r.position();
        skipper.skipBits(static_cast<uint64_t>(bits));
    }
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.position(), bytes.size());
    EXPECT_EQ(skipper.position(), r.position());
    EXPECT_EQ(r.sb(0), 0);
    EXPECT_EQ(SwfReader(std::vector<uint8_t>{0xC0}).sb(2), -1);

    SwfReader past(bytes);
    past.skipBits(bytes.size() * 8 + 1);
    EXPECT_TRUE(past.failed());
    SwfReader end(bytes);
    end.skipBits(bytes.size() * 8 - 3);
    EXPECT_EQ(end.ub(3), fields.back().first & 7);
    EXPECT_EQ(end.ub(1), 0u);
    EXPECT_TRUE(end.failed());
}
