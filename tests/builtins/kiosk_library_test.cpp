// The keyboard-lock library as the executable carries it: deflated by the build, or put
// into the resource as it is.
#include "builtins/kiosk_class.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace kelvorn::builtins {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An image-like body: the "MZ" head, runs of zeros and every byte value.
Bytes libraryLike(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = (i / 512) % 2 ? 0 : static_cast<std::uint8_t>(i * 31);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

Bytes deflated(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION);
    packed.resize(size);
    return packed;
}

TEST(KeyboardLockImage, InflatesTheCarriedStreamAndTakesAPlainImageAsItIs) {
    // Large enough to outgrow the first guess at the inflated size several times.
    const Bytes library = libraryLike(300000);
    const Bytes packed = deflated(library);
    ASSERT_LT(packed.size() * 8, library.size());
    EXPECT_EQ(keyboardLockImage(packed), library);
    EXPECT_EQ(keyboardLockImage(library), library);
    const Bytes tiny = libraryLike(2);
    EXPECT_EQ(keyboardLockImage(deflated(tiny)), tiny);
}

TEST(KeyboardLockImage, RefusesWhatIsNeitherAWholeStreamNorAnImage) {
    const Bytes packed = deflated(libraryLike(5000));
    Bytes cut(packed.begin(), packed.end() - 5);
    Bytes trailing = packed;
    trailing.push_back(0);
    Bytes damaged = packed;
    damaged[packed.size() / 2] ^= 0xFF;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"a stream cut short", cut},
        {"bytes after the stream", trailing},
        {"a damaged stream", damaged},
        {"neither a stream nor an image", {'P', 'K', 3, 4, 0, 0}},
        {"a lone M", {'M'}},
    };
    for (const auto& c : cases) EXPECT_EQ(keyboardLockImage(c.bytes), std::nullopt) << c.what;
}

}  // namespace
}  // namespace kelvorn::builtins
