#include "player/buttons.h"

namespace kelvorn::player {
namespace {

bool readRecords(SwfReader& r, int version, Button& button) {
    while (!r.failed()) {
        const uint8_t flags = r.u8();
        if (flags == 0) return true;
        ButtonRecord rec;
        rec.states = flags & 0x0F;
        rec.characterId = r.u16();
        rec.depth = r.u16();
        rec.matrix = readMatrix(r);
        if (version >= 2) {
            rec.colorTransform = readColorTransform(r, true);
            if (flags & 0x10) skipFilterList(r);
            if (flags & 0x20) r.u8();  // blend mode
        }
        button.records.push_back(rec);
    }
    return false;
}

}  // namespace

bool readButton(SwfReader& r, int version, Button& button) {
    if (version == 1) {
        if (!readRecords(r, 1, button)) return false;
        button.actions.push_back({kOverDownToOverUp, 0, decodeActions(r.rest())});
        return !r.failed();
    }
    button.trackAsMenu = r.u8() & 1;
    const size_t offsetBase = r.position();  // the offset counts from its own field
    const uint16_t actionOffset = r.u16();
    if (!readRecords(r, 2, button)) return false;
    if (actionOffset == 0) return true;
    if (offsetBase + actionOffset < r.position()) return false;
    r.skip(offsetBase + actionOffset - r.position());
    // Each entry: its size (0 for the last), the condition bits, the actions.
    for (;;) {
        const uint16_t size = r.u16();
        // The first condition byte holds the mouse transitions from idle-to-over-down
        // (high bit) to idle-to-over-up; the second the key code (its upper seven bits)
        // and over-down-to-idle.
        const uint8_t high = r.u8(), low = r.u8();
        if (r.failed()) return false;
        uint16_t conditions = high;  // the ButtonCondition bits 0-7 are these, in order
        if (low & 1) conditions |= kOverDownToIdle;
        const Bytes code = size == 0 ? r.rest() : r.bytes(size >= 4 ? size - 4u : 0u);
        if (r.failed()) return false;
        button.actions.push_back({conditions, static_cast<uint8_t>(low >> 1), decodeActions(code)});
        if (size == 0) return true;
    }
}

}  // namespace kelvorn::player
