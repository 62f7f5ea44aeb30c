// Writes the LZMA fuzzer's seeds into the folder given: streams liblzma wrote, in the
// fuzzer's input layout (expected length, properties byte, coded data).
#include <fstream>
#include <string>

#include "tests/player/lzma_reference.h"

using namespace kelvorn::player::testing;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<uint8_t> text;
    for (int i = 0; text.size() < 3000; ++i) {
        const std::string word = "frame " + std::to_string(i % 37) + (i % 5 ? " shape " : " sprite\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    const LzmaSettings settings[] = {{}, {.endMarker = true}, {.lc = 0, .lp = 2, .pb = 0}, {.lc = 4, .pb = 4, .endMarker = true}};
    int n = 0;
    for (const auto& s : settings) {
        const LzmaEncoded e = lzmaEncode(text, {.lc = s.lc, .lp = s.lp, .pb = s.pb, .dictionarySize = 1u << 16, .endMarker = s.endMarker});
        std::ofstream f(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
        f.put(static_cast<char>(text.size() & 0xFF)).put(static_cast<char>(text.size() >> 8)).put(static_cast<char>(e.properties[0]));
        f.write(reinterpret_cast<const char*>(e.coded.data()), static_cast<std::streamsize>(e.coded.size()));
    }
    return 0;
}
