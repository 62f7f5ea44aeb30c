// Arbitrary bytes as a movie: reading it, playing some frames, moving the pointer over it,
// pressing keys and asking for its geometry must neither crash nor run away.
#include <cstddef>
#include <cstdint>

#include "player/stage.h"

using namespace kelvorn::player;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto movie = Movie::read(Bytes(data, size));
    if (!movie) return 0;
    for (const auto& [id, character] : movie->characters)
        if (const auto* morph = std::get_if<MorphShape>(&character)) morph->at(0.5);
        else if (const auto* shape = std::get_if<Shape>(&character)) shape->paths();  // built when first drawn

    Stage stage(*movie);
    stage.onFsCommand = [](const std::string&, const std::string&) {};
    stage.onGetUrl = [](const std::string&, const std::string&) {};
    stage.start();
    const Rect frame = movie->header.frameSize;
    const Point probes[] = {{0, 0}, {frame.xMax / 2.0, frame.yMax / 2.0}, {1050, 1050}, {50, 50}};
    for (int i = 0; i < 12; ++i) {
        stage.tick();
        stage.pointerMove(probes[i % 4]);
        if (i % 3 == 0) stage.pointerDown();
        if (i % 3 == 1) stage.pointerUp();
        if (i == 7) stage.pointerReleasedUnseen();
        stage.keyPress(static_cast<uint8_t>(data[i % size] & 0x7F));  // size > 0: the movie read
        stage.takeDirty();
    }
    stage.gotoFrame(0);
    for (const auto& [depth, object] : stage.root().displayList()) stage.boundsOf(object, Matrix{});
    return 0;
}
