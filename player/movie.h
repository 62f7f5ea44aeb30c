// A movie read from its SWF file: the header, the dictionary of characters and the main
// timeline, each frame a list of display-list commands and actions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "player/actions.h"
#include "player/bitmaps.h"
#include "player/buttons.h"
#include "player/morph.h"
#include "player/shapes.h"
#include "player/swf_file.h"
#include "player/text.h"

namespace kelvorn::player {

// PlaceObject 1-3: what the command changes at its depth. With `move` it changes the object
// already there (and replaces its character when one is given); without, it places a new one.
struct PlaceCommand {
    uint16_t depth = 0;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;  // this object masks the depths above it up to here
    std::optional<bool> visible;
};

struct RemoveCommand {
    uint16_t depth = 0;
};

struct ActionsCommand {
    std::vector<Action> actions;
};

using FrameCommand = std::variant<PlaceCommand, RemoveCommand, ActionsCommand>;

struct Frame {
    std::vector<FrameCommand> commands;  // in file order
    std::string label;
};

struct Timeline {
    std::vector<Frame> frames;  // at least one
    // 0-based frame of a label; labels compare without regard to ASCII case, as players do.
    std::optional<int> frameOfLabel(const std::string& label) const;
};

struct Sprite {
    Timeline timeline;
};

using Character = std::variant<Shape, MorphShape, Bitmap, Font, StaticText, EditText, Button, Sprite>;

struct Movie {
    SwfHeader header;
    std::optional<Rgba> background;
    std::unordered_map<uint16_t, Character> characters;
    Timeline timeline;
    std::string testScript;  // the body of tag 1000, when the movie carries one
    int skippedTags = 0;     // definitions dropped as damaged, unknown tags not counted
    bool truncated = false;  // the tag list ended before its End tag

    template <class T>
    const T* find(uint16_t id) const {
        auto it = characters.find(id);
        return it == characters.end() ? nullptr : std::get_if<T>(&it->second);
    }

    // nullopt, with a reason in *error, when the bytes are not a SWF file.
    static std::optional<Movie> read(Bytes bytes, std::string* error = nullptr);
    // The same, taking the bytes over (see SwfFile::open).
    static std::optional<Movie> read(std::vector<uint8_t>&& bytes, std::string* error = nullptr);
};

}  // namespace kelvorn::player
