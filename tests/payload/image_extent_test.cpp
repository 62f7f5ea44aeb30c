// The payload search starts where the runtime's image ends: the end of the image's
// section data found from its headers, and the search falling back to the first byte
// whenever those headers cannot be trusted.
#include "payload/image_extent.h"
#include "payload/payload.h"
#include "payload/payload_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Section {
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// The headers of a 32-bit image (DOS header, PE signature, file header, an optional
// header of the usual size, the section table), the section bytes filled with 0xCC up to
// the furthest section.
constexpr std::uint32_t kPeOffset = 0x80;
constexpr std::uint32_t kOptionalSize = 0xE0;
Bytes image(const std::vector<Section>& sections) {
    std::uint32_t end = 0x400;
    for (const Section& s : sections) end = std::max(end, s.rawOffset + s.rawSize);
    Bytes b(end, 0xCC);
    std::memset(b.data(), 0, 0x400);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, kPeOffset);
    std::memcpy(&b[kPeOffset], "PE\0\0", 4);
    put16(b, kPeOffset + 4, 0x14C);
    put16(b, kPeOffset + 6, static_cast<std::uint32_t>(sections.size()));
    put16(b, kPeOffset + 20, kOptionalSize);
    const std::size_t table = kPeOffset + 24 + kOptionalSize;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        put32(b, table + i * 40 + 16, sections[i].rawSize);
        put32(b, table + i * 40 + 20, sections[i].rawOffset);
    }
    return b;
}

TEST(ImageExtent, EndOfTheFurthestSectionWhateverTheTableOrder) {
    // A section without raw data (uninitialised data) points anywhere and counts for nothing.
    const Bytes b = image({{0x1400, 0x200}, {0x400, 0x1000}, {0x9000, 0}});
    EXPECT_EQ(imageDataEnd(b, b.size()), 0x1600u);
    EXPECT_EQ(imageDataEnd(std::span(b).first(kImageHeadBytes), b.size() + 100), 0x1600u);
}

TEST(ImageExtent, UntrustworthyHeadersMeanSearchFromTheStart) {
    const Bytes good = image({{0x400, 0x200}});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::size_t headBytes;
        std::uint64_t fileSize;
    };
    const std::vector<Case> cases = {
        {"no MZ", [](Bytes& b) { b[0] = 'X'; }, good.size(), good.size()},
        {"no PE signature", [](Bytes& b) { b[kPeOffset + 1] = 'X'; }, good.size(), good.size()},
        {"PE header past the head", [](Bytes& b) { put32(b, 0x3C, 0x7FFFFFF0); }, good.size(), good.size()},
        {"no sections", [](Bytes& b) { put16(b, kPeOffset + 6, 0); }, good.size(), good.size()},
        {"section table past the head", [](Bytes& b) { put16(b, kPeOffset + 6, 200); }, good.size(), good.size()},
        {"section past the end of the file", [](Bytes&) {}, good.size(), 0x500},
        {"head too short", [](Bytes&) {}, 0x3C, good.size()},
        {"payload only", [](Bytes& b) { b.assign(b.size(), 0x14); }, good.size(), good.size()},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        EXPECT_EQ(imageDataEnd(std::span(b).first(c.headBytes), c.fileSize), 0u) << c.what;
    }
}

class PayloadAfterImage : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(file_); }

    bool readFrom(const Bytes& bytes, ProjectorSettings& settings) {
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return readPayload(file_, settings);
    }

    static Bytes payloadTitled(const std::wstring& title) {
        ProjectorSettings s;
        s.title = title;
        return serialisePayload(s);
    }

    fs::path file_ = fs::temp_directory_path() /
                     ("kelvorn-extent-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
};

TEST_F(PayloadAfterImage, TheImageIsNotSearched) {
    // Marker bytes inside the image (which a real runtime never holds) show where the
    // search starts: the payload behind the image is the one read.
    Bytes file = image({{0x400, 0x2000}});
    const Bytes inside = payloadTitled(L"inside the image");
    std::copy(inside.begin(), inside.end(), file.begin() + 0x800);
    const Bytes behind = payloadTitled(L"appended");
    file.insert(file.end(), behind.begin(), behind.end());
    ProjectorSettings s;
    ASSERT_TRUE(readFrom(file, s));
    EXPECT_EQ(s.title, L"appended");
}

TEST_F(PayloadAfterImage, DamagedHeadersAndBarePayloadsAreSearchedWhole) {
    // A section table claiming more than the file holds: the payload is still found.
    Bytes damaged = image({{0x400, 0x200}});
    const Bytes payload = payloadTitled(L"found");
    damaged.insert(damaged.end(), payload.begin(), payload.end());
    put32(damaged, kPeOffset + 24 + kOptionalSize + 16, 0x7FFFFFFF);
    ProjectorSettings s;
    ASSERT_TRUE(readFrom(damaged, s));
    EXPECT_EQ(s.title, L"found");
    // The payload saved on its own beside a runtime without one.
    ASSERT_TRUE(readFrom(payload, s));
    EXPECT_EQ(s.title, L"found");
}

}  // namespace
}  // namespace kelvorn
