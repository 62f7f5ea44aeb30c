// Buttons: the characters shown in each state, the hit area, and the actions run on
// state changes.
#pragma once

#include <cstdint>
#include <vector>

#include "player/actions.h"
#include "player/swf_types.h"

namespace kelvorn::player {

enum ButtonState : uint8_t { kButtonUp = 1, kButtonOver = 2, kButtonDown = 4, kButtonHit = 8 };

struct ButtonRecord {
    uint8_t states = 0;  // ButtonState bits
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;
};

// The transitions a button's actions run on.
enum ButtonCondition : uint16_t {
    kIdleToOverUp = 0x0001,
    kOverUpToIdle = 0x0002,
    kOverUpToOverDown = 0x0004,
    kOverDownToOverUp = 0x0008,  // a click: released over the button
    kOverDownToOutDown = 0x0010,
    kOutDownToOverDown = 0x0020,
    kOutDownToIdle = 0x0040,
    kIdleToOverDown = 0x0080,
    kOverDownToIdle = 0x0100,
};

struct ButtonActions {
    uint16_t conditions = 0;  // ButtonCondition bits
    // A key that runs them when pressed, wherever the pointer is: 1-19 the special keys
    // (left, right, home, end, insert, delete, -, backspace, ..., enter, up, down, page up,
    // page down, tab, escape), 32-126 the character typed; 0 for none.
    uint8_t keyCode = 0;
    std::vector<Action> actions;
};

struct Button {
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records;  // by depth, as the file gives them
    std::vector<ButtonActions> actions;
};

// DefineButton (1) and DefineButton2 (2), after the character id.
bool readButton(SwfReader& r, int version, Button& button);

}  // namespace kelvorn::player
