/*
 * Decodes an SWF action list, keeping timeline control and getURL and stepping over every other
 * action. Codes of 0x80 and above carry a 16-bit length and that many payload bytes. The payload
 * gets its own reader, so a short payload cannot misalign the outer stream.
 */
#include "player/actions.h"

namespace kelvorn::player {

std::vector<Action> decodeActions(Bytes code) {
    std::vector<Action> actions;
    SwfReader r(code);
    while (r.remaining() > 0) {
        const uint8_t op = r.u8();
        // Code 0 ends the list.
        if (op == 0) break;
        Bytes payload;
        if (op >= 0x80) payload = r.bytes(r.u16());
        // A length or payload that runs past the data ends the list.
        if (r.failed()) break;
        SwfReader p(payload);
        Action a;
        switch (op) {
        case 0x04: a.kind = Action::Kind::NextFrame; break;
        case 0x05: a.kind = Action::Kind::PreviousFrame; break;
        case 0x06: a.kind = Action::Kind::Play; break;
        case 0x07: a.kind = Action::Kind::Stop; break;
        case 0x81:
            a.kind = Action::Kind::GotoFrame;
            a.frame = p.u16();
            break;
        case 0x8C:
            a.kind = Action::Kind::GotoLabel;
            a.text = p.string();
            break;
        case 0x83:
            a.kind = Action::Kind::GetUrl;
            a.text = p.string();
            a.target = p.string();
            break;
        default:
            // Unknown actions are skipped. Their payload has already been consumed.
            continue;
        }
        // An action whose payload is too short for its fields is dropped, and decoding goes on.
        if (!p.failed()) actions.push_back(std::move(a));
    }
    return actions;
}

}  // namespace kelvorn::player
