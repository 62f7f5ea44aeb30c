// The basic actions of frames and buttons: timeline control and getURL. Other actions are
// stepped over; running ActionScript is a later stage of the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/swf_reader.h"

namespace kelvorn::player {

struct Action {
    enum class Kind : uint8_t { Stop, Play, GotoFrame, GotoLabel, NextFrame, PreviousFrame, GetUrl } kind = Kind::Stop;
    int frame = 0;       // GotoFrame: 0-based
    std::string text;    // GotoLabel: the label; GetUrl: the URL
    std::string target;  // GetUrl
    bool operator==(const Action&) const = default;
};

// Decodes up to the end action or the end of the data; an action whose length runs past
// the data ends the list.
std::vector<Action> decodeActions(Bytes code);

}  // namespace kelvorn::player
