// The runtime executable must not carry the payload marker anywhere (code, data or
// resources): a projector's reader takes the first marker from the start of the file and
// would read garbage in front of the real payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string fromEnvironment(const char* variable, const char* relative) {
    const char* folder = std::getenv(variable);
    if (!folder) return {};
    std::string path = std::string(folder) + relative;
    if (path[0] == '/') path = "Z:" + path;  // a Unix path seen from Wine
    return path;
}

void expectNoMarker(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 100000u);
    const std::array<unsigned char, 8> marker{0x14, 0x09, 0x13, 0x49, 0x49, 0x13, 0x09, 0x14};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()), bytes.end()) << path;
}

TEST(RuntimeExecutable, CarriesNoPayloadMarker) {
    const std::string built = fromEnvironment("KELVORN_BINARY_DIR", "/bin/kelvorn.exe");
    ASSERT_FALSE(built.empty());
    expectNoMarker(built);
    // The distributed copy too, when this run follows `make dist`.
    const std::string distributed = fromEnvironment("KELVORN_SOURCE_DIR", "/dist/kelvorn.exe");
    if (std::ifstream(distributed).good()) expectNoMarker(distributed);
}

}  // namespace
