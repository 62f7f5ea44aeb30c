// Reading SWF files: the header (plain "FWS" or zlib "CWS"), the stage, the frame rate
// and count, and the tag list. The stand-in's test script travels in tag 1000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvorn::standin {

struct SwfTag {
    uint16_t code = 0;
    std::string body;  // kept for the test script's tag only
};

struct SwfMovie {
    int version = 0;
    int stageWidth = 0;   // pixels
    int stageHeight = 0;  // pixels
    double frameRate = 0;
    int frameCount = 0;
    std::optional<uint32_t> backgroundColor;  // 0xRRGGBB of the SetBackgroundColor tag
    std::vector<SwfTag> tags;
};

inline constexpr uint16_t kSetBackgroundColorTag = 9;
inline constexpr uint16_t kTestScriptTag = 1000;

// nullopt for anything that is not a complete SWF file.
std::optional<SwfMovie> parseSwf(const std::string& bytes);

}  // namespace kelvorn::standin
