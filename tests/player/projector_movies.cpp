// Writes the drawn movies that the projector tests pack (tests/player/fixtures/*.json)
// into the folder given:
//   playback.swf     24 fps, 48 frames counting in the red of the whole stage, with a row
//                    of buttons (stop, play, go to frame 11 and stop, FSCommand, and one
//                    answering the G key) and a button whose face is a playing sprite;
//                    its stand-in script raises an FSCommand at once, as scripted
//                    movies always could
//   transparent.swf  a red square on a magenta stage, for a transparent form: a button
//                    that turns it green when clicked; written LZMA-compressed ("ZWS")
//   behind_glue.swf  an ActionScript 2 movie (version 6): a blue square on white
#include <fstream>
#include <iostream>
#include <string>

#include "tests/player/swf_builder.h"

using namespace kelvorn::player::testing;

namespace {

constexpr int kTwips = 20;

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Buttons of 30 x 30 pixels in a row along the bottom of the 240 x 120 stage.
constexpr int kButtonTop = 80;

std::vector<uint8_t> playback() {
    constexpr uint16_t kFace = 10, kSpriteFace = 20, kBlue = 21, kYellow = 22;
    constexpr uint16_t kKeyG = 'g';
    // A sprite alternating blue and yellow on every frame, as the face of a button: the
    // button's picture keeps changing while the main timeline is stopped.
    SwfWriter sprite;
    sprite.u16(kSpriteFace).u16(2)
        .bytes(place2(1, kBlue)).bytes(showFrame())
        .bytes(tag(28, SwfWriter().u16(1).take()))  // RemoveObject2 at depth 1
        .bytes(place2(1, kYellow)).bytes(showFrame())
        .bytes(tag(0, {}));
    std::vector<std::vector<uint8_t>> head = {
        rectangleShape(kFace, 30 * kTwips, 30 * kTwips, 0x00FF00FF, 3),
        rectangleShape(kBlue, 30 * kTwips, 30 * kTwips, 0x0000FFFF, 3),
        rectangleShape(kYellow, 30 * kTwips, 30 * kTwips, 0xFFFF00FF, 3),
        tag(39, sprite.take()),
        button2(11, kFace, actions::stop()),
        button2(12, kFace, actions::play()),
        button2(13, kFace, join({actions::gotoFrame(10), actions::stop()})),
        button2(14, kFace, actions::getUrl("FSCommand:clicked", "yes")),
        button2(15, kFace, join({actions::gotoFrame(30), actions::stop()}), static_cast<uint16_t>(kKeyG << 9)),
        button2(16, kSpriteFace, {}),
        tag(1000, text("fscommand scripted now\n")),
    };
    for (uint16_t i = 0; i < 6; ++i)
        head.push_back(place2(static_cast<uint16_t>(2 + i), static_cast<uint16_t>(11 + i), (10 + 40 * i) * kTwips,
                              kButtonTop * kTwips));
    MovieOptions o;
    o.version = 10;
    o.width = 240, o.height = 120, o.frameRate = 24, o.frameCount = 48;
    return movie(countingFrames(240, 120, 48, head), o);
}

std::vector<uint8_t> square(int version, uint32_t background, uint32_t colour) {
    MovieOptions o;
    o.version = version;
    o.width = 160, o.height = 120;
    return movie({tag(9, SwfWriter().rgb(background).take()), rectangleShape(1, 60 * kTwips, 60 * kTwips, colour, 3),
                  place2(1, 1, 20 * kTwips, 20 * kTwips), showFrame()},
                 o);
}

std::vector<uint8_t> squareButton() {
    MovieOptions o;
    o.compression = 'Z';  // LZMA-compressed: the Windows build reads these itself
    o.version = 10;
    o.width = 160, o.height = 120, o.frameCount = 2;
    return movie({tag(9, SwfWriter().rgb(0xFF00FF).take()), rectangleShape(1, 60 * kTwips, 60 * kTwips, 0xFF0000FF, 3),
                  rectangleShape(2, 60 * kTwips, 60 * kTwips, 0x00FF00FF, 3), button2(3, 1, actions::play()),
                  place2(1, 3, 20 * kTwips, 20 * kTwips), doAction(actions::stop()), showFrame(),
                  tag(28, SwfWriter().u16(1).take()), place2(1, 2, 20 * kTwips, 20 * kTwips), doAction(actions::stop()),
                  showFrame()},
                 o);
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: player_projector_movies FOLDER\n";
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const bool written = write(folder + "playback.swf", playback()) &&
                         write(folder + "transparent.swf", squareButton()) &&
                         write(folder + "behind_glue.swf", square(6, 0xFFFFFF, 0x0000FFFF));
    if (!written) std::cerr << "player_projector_movies: cannot write into " << folder << "\n";
    return written ? 0 : 1;
}
