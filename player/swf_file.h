// A SWF file opened: its header read and its body inflated ("FWS" plain, "CWS" zlib,
// "ZWS" LZMA), and the tag lists of the file and of sprites.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/swf_reader.h"
#include "player/swf_types.h"

namespace kelvorn::player {

struct SwfHeader {
    char compression = 'F';  // 'F' plain, 'C' zlib, 'Z' LZMA
    int version = 0;
    uint32_t fileLength = 0;  // as declared: the length of the inflated file
    Rect frameSize;
    double frameRate = 0;  // frames per second
    int frameCount = 0;
};

struct SwfTag {
    uint16_t code = 0;
    Bytes body;
};

struct TagList {
    std::vector<SwfTag> tags;
    bool truncated = false;  // the list ran past its data before an End tag
};

class SwfFile {
public:
    // nullopt, with a reason in *error, when the bytes are not a readable SWF file. A body
    // that inflates to less than its declared length is kept as far as it goes: its tag
    // list then ends early, as it would for a download that stopped.
    static std::optional<SwfFile> open(Bytes bytes, std::string* error = nullptr);
    // The same, taking the bytes over: an uncompressed file keeps them as its data, so a
    // movie of tens of megabytes is not copied once more.
    static std::optional<SwfFile> open(std::vector<uint8_t>&& bytes, std::string* error = nullptr);

    const SwfHeader& header() const { return header_; }
    Bytes body() const;  // the bytes after the header: the top-level tag list
    bool incomplete() const { return incomplete_; }
    // The whole inflated file, header included: what keeps body() and its tags readable
    // for as long as anything holding it lives.
    const std::shared_ptr<const std::vector<uint8_t>>& data() const { return data_; }

private:
    // `owned`, when given, holds `bytes` and may be taken over.
    static std::optional<SwfFile> open(Bytes bytes, std::vector<uint8_t>* owned, std::string* error);

    SwfHeader header_;
    std::shared_ptr<const std::vector<uint8_t>> data_;
    size_t bodyOffset_ = 0;
    bool incomplete_ = false;
};

// Tags up to and including End. A tag whose length runs past the data ends the list.
TagList readTags(Bytes data);

// Tag codes read by the player.
enum TagCode : uint16_t {
    kTagEnd = 0,
    kTagShowFrame = 1,
    kTagDefineShape = 2,
    kTagPlaceObject = 4,
    kTagRemoveObject = 5,
    kTagDefineBits = 6,
    kTagDefineButton = 7,
    kTagJpegTables = 8,
    kTagSetBackgroundColor = 9,
    kTagDefineFont = 10,
    kTagDefineText = 11,
    kTagDoAction = 12,
    kTagDefineFontInfo = 13,
    kTagDefineButtonCxform = 23,
    kTagDefineBitsLossless = 20,
    kTagDefineBitsJpeg2 = 21,
    kTagDefineShape2 = 22,
    kTagPlaceObject2 = 26,
    kTagRemoveObject2 = 28,
    kTagDefineShape3 = 32,
    kTagDefineText2 = 33,
    kTagDefineButton2 = 34,
    kTagDefineBitsJpeg3 = 35,
    kTagDefineBitsLossless2 = 36,
    kTagDefineEditText = 37,
    kTagDefineSprite = 39,
    kTagFrameLabel = 43,
    kTagDefineMorphShape = 46,
    kTagDefineFont2 = 48,
    kTagDefineFontInfo2 = 62,
    kTagPlaceObject3 = 70,
    kTagDefineFont3 = 75,
    kTagDefineShape4 = 83,
    kTagDefineMorphShape2 = 84,
    kTagDefineBitsJpeg4 = 90,
    kTagTestScript = 1000,  // the stand-in's test script; real players skip it
};

}  // namespace kelvorn::player
