// The stage's geometry questions (what an object covers, what lies under the pointer) and
// the button state changes the pointer causes.
#include "player/stage.h"

namespace kelvorn::player {
namespace {

// Recursion limit shared by boundsAt, objectBounds and showButtonState. Past it they return an
// empty rectangle or stop building, so a button or sprite that contains itself ends instead of
// recursing without end.
constexpr int kMaxNesting = 32;  // buttons and sprites inside each other

}  // namespace

namespace {

// Looks the id up as each character kind in turn, and the first kind found decides. Shapes and
// edit text transform their stored bounds. Static text applies its own matrix before m. Buttons
// and sprites unite their children's bounds one level deeper. An unknown id gives an empty
// rectangle, which unite ignores.
Rect boundsAt(const Movie& movie, uint16_t id, uint16_t ratio, const Matrix& m, int nesting) {
    // The empty rectangle returned here adds nothing to the caller's union.
    if (nesting > kMaxNesting) return {};
    if (const Shape* shape = movie.find<Shape>(id)) return m.bounds(shape->bounds);
    if (const MorphShape* morph = movie.find<MorphShape>(id))
        return m.bounds(lerp(morph->startBounds, morph->endBounds, ratio / 65535.0));
    if (const StaticText* text = movie.find<StaticText>(id)) return text->matrix.then(m).bounds(text->bounds);
    if (const EditText* edit = movie.find<EditText>(id)) return m.bounds(edit->bounds);
    if (const Button* button = movie.find<Button>(id)) {
        Rect r;
        for (const ButtonRecord& rec : button->records)
            r.unite(boundsAt(movie, rec.characterId, 0, rec.matrix.then(m), nesting + 1));
        return r;
    }
    if (const Sprite* sprite = movie.find<Sprite>(id)) {
        Rect r;
        // A sprite definition is measured by its first frame only. Placements without a character
        // id are skipped; a missing matrix counts as identity and a missing ratio as 0.
        for (const FrameCommand& command : sprite->timeline.frames.front().commands)
            if (auto* place = std::get_if<PlaceCommand>(&command); place && place->characterId)
                r.unite(boundsAt(movie, *place->characterId, place->ratio.value_or(0),
                                 place->matrix.value_or(Matrix{}).then(m), nesting + 1));
        return r;
    }
    return {};
}

// Measures a live instance rather than a definition. An object with its own timeline is measured
// by what its display list holds now, so a sprite past frame 0 or a button showing its face
// reports that. Other objects fall back to boundsAt with their own ratio.
Rect objectBounds(const Movie& movie, const DisplayObject& object, const Matrix& outer, int nesting) {
    const Matrix m = object.matrix.then(outer);
    if (!object.timeline) return boundsAt(movie, object.characterId, object.ratio, m, nesting);
    Rect r;
    if (nesting > kMaxNesting) return r;
    for (const auto& [depth, child] : object.timeline->displayList()) r.unite(objectBounds(movie, child, m, nesting + 1));
    return r;
}

}  // namespace

Rect characterBounds(const Movie& movie, uint16_t id, uint16_t ratio, const Matrix& m) {
    return boundsAt(movie, id, ratio, m, 0);
}

Rect boundsOf(const Movie& movie, const DisplayObject& object, const Matrix& outer) {
    return objectBounds(movie, object, outer, 0);
}

// world is the object's own world matrix. Only records flagged for the hit state count. The point
// is mapped back into each record's local space. Shapes are tested exactly; any other character is
// tested by its untransformed bounds, since the point is already local. Records whose matrix
// cannot be inverted are skipped.
bool Stage::hitTest(const DisplayObject& object, const Matrix& world, Point p) const {
    const Button* button = movie_.find<Button>(object.characterId);
    if (!button) return false;
    for (const ButtonRecord& rec : button->records) {
        if (!(rec.states & kButtonHit)) continue;
        const Matrix m = rec.matrix.then(world);
        Matrix inverse;
        if (!m.invert(inverse)) continue;
        const Point local = inverse.apply(p);
        if (const Shape* shape = movie_.find<Shape>(rec.characterId)) {
            if (shapeContains(*shape, local)) return true;
        } else if (characterBounds(movie_, rec.characterId, 0, Matrix{}).contains(local)) {
            return true;
        }
    }
    return false;
}

// The topmost button under p: later depths first, and inside sprites.
Stage::Placement Stage::buttonAt(TimelineState& t, const Matrix& world, Point p) {
    // Walks the display list backwards so higher depths are tried first and the topmost button
    // wins. An invisible object hides its whole subtree. The placement carries world, the owner
    // timeline's matrix, the same convention findSerial uses.
    for (auto it = t.displayList_.rbegin(); it != t.displayList_.rend(); ++it) {
        DisplayObject& object = it->second;
        if (!object.visible) continue;
        const Matrix m = object.matrix.then(world);
        if (movie_.find<Button>(object.characterId)) {
            if (hitTest(object, m, p)) return {&t, &object, world};
        } else if (object.timeline) {
            Placement inner = buttonAt(*object.timeline, m, p);
            if (inner.object) return inner;
        }
    }
    return {};
}

// The button's face: a display list of the records of its current state, made anew on
// every state change, so that a sprite shown in a state starts from its first frame.
void Stage::showButtonState(DisplayObject& object, const Matrix& world, int nesting) {
    const Button* button = movie_.find<Button>(object.characterId);
    if (!button || nesting > kMaxNesting) return;
    // A template with one empty frame. Each state change starts from a fresh copy of it.
    static const Timeline kFace{{Frame{}}};
    // Replacing the timeline destroys the previous face and every child in it.
    object.timeline = std::make_unique<TimelineState>(kFace);
    object.timeline->frame_ = 0;
    const Matrix faceWorld = object.matrix.then(world);
    for (const ButtonRecord& rec : button->records) {
        // buttonState is used as a mask: a record is shown when its states share that bit.
        if (!(rec.states & object.buttonState)) continue;
        DisplayObject shown;
        // Fresh serials mean objects from an earlier face no longer match findSerial.
        shown.serial = nextSerial_++;
        shown.characterId = rec.characterId;
        shown.matrix = rec.matrix;
        shown.colorTransform = rec.colorTransform;
        auto [at, added] = object.timeline->displayList_.emplace(rec.depth, std::move(shown));
        // When two records share a depth, only the first one listed is kept.
        if (!added) continue;
        DisplayObject& child = at->second;
        if (const Sprite* sprite = movie_.find<Sprite>(child.characterId)) {
            child.timeline = std::make_unique<TimelineState>(sprite->timeline);
            applyFrame(*child.timeline, 0, child.matrix.then(faceWorld), true);
            child.placedThisTick = true;
        } else {
            // For a child that is not a button this returns at once. Nested buttons build their
            // own faces, up to kMaxNesting.
            showButtonState(child, faceWorld, nesting + 1);
        }
    }
}

// Each visible button with at least one action entry for this key adds its serial once, because of
// the break below. Buttons' faces are not descended into. An invisible object skips its whole
// subtree.
void Stage::keyListeners(TimelineState& t, uint8_t key, std::vector<uint64_t>& serials) const {
    for (auto& [depth, object] : t.displayList_) {
        if (!object.visible) continue;
        if (const Button* button = movie_.find<Button>(object.characterId)) {
            for (const ButtonActions& entry : button->actions) {
                if (entry.keyCode != key) continue;
                serials.push_back(object.serial);
                break;
            }
        } else if (object.timeline) {
            keyListeners(*object.timeline, key, serials);
        }
    }
}

void Stage::keyPress(uint8_t key) {
    // With key 0 and conditions 0, runButtonActions would match nothing, so the walk is skipped.
    if (key == 0) return;
    std::vector<uint64_t> listening;
    keyListeners(root_, key, listening);
    // By serial: the actions of one button may remove or replace another.
    for (uint64_t serial : listening) runButtonActions(serial, 0, key);
    flushEvents();
}

// Depth-first search that goes into every timeline, button faces included. It returns the owning
// timeline and that timeline's world matrix, not the object's own matrix.
Stage::Placement Stage::findSerial(TimelineState& t, const Matrix& world, uint64_t serial) {
    for (auto& [depth, object] : t.displayList_) {
        if (object.serial == serial) return {&t, &object, world};
        if (object.timeline) {
            Placement inner = findSerial(*object.timeline, object.matrix.then(world), serial);
            if (inner.object) return inner;
        }
    }
    return {};
}

void Stage::buttonEvent(uint64_t serial, uint16_t condition, uint8_t newState) {
    const Placement found = findSerial(root_, Matrix{}, serial);
    if (!found.object) return;  // gone from the display list since
    // markDirty is called once with the old face in place and once with the new face. Actions
    // still run when the state is unchanged.
    if (found.object->buttonState != newState) {
        markDirty(*found.object, found.ownerWorld);
        found.object->buttonState = newState;
        showButtonState(*found.object, found.ownerWorld);
        markDirty(*found.object, found.ownerWorld);
    }
    runButtonActions(serial, condition, 0);
}

// The actions of a button for the given pointer transitions or key.
void Stage::runButtonActions(uint64_t serial, uint16_t conditions, uint8_t key) {
    // An entry runs when it shares any condition bit or matches a nonzero key. keyPress passes
    // conditions 0, and buttonEvent passes key 0, so each caller reaches only its own kind of
    // entry.
    const Placement found = findSerial(root_, Matrix{}, serial);
    if (!found.object) return;
    const Button* button = movie_.find<Button>(found.object->characterId);
    if (!button) return;
    for (const ButtonActions& entry : button->actions)
        if ((entry.conditions & conditions) || (key && entry.keyCode == key))
            runActions(*found.owner, entry.actions, found.ownerWorld);
}

bool Stage::isMenuButton(uint64_t serial) {
    const Placement found = findSerial(root_, Matrix{}, serial);
    // This is false when the serial is no longer on stage or no longer names a button.
    const Button* button = found.object ? movie_.find<Button>(found.object->characterId) : nullptr;
    return button && button->trackAsMenu;
}

void Stage::pointerMove(Point p) {
    // The position is stored so pointerUp can probe it again after a release.
    pointer_ = p;
    const Placement target = buttonAt(root_, Matrix{}, p);
    const uint64_t over = target.object ? target.object->serial : 0;
    if (pointerPressed_) {
        dragOver(over);
    } else if (over != hovered_) {
        if (hovered_) buttonEvent(hovered_, kOverUpToIdle, kButtonUp);
        if (over) buttonEvent(over, kIdleToOverUp, kButtonOver);
        hovered_ = over;
    }
    flushEvents();
}

// The pointer moving with its button held. The pressed button follows it out and back in;
// a menu button (track as menu) lets the press go when the pointer leaves it, and a menu
// button the held pointer moves onto takes the press, so that a release there clicks it.
void Stage::dragOver(uint64_t over) {
    // A pressed menu button that the pointer leaves is let go, with state Up. The check below then
    // runs in the same move, so a menu button just entered can take the press.
    if (pressed_ && over != pressed_ && isMenuButton(pressed_)) {
        buttonEvent(pressed_, kOverDownToIdle, kButtonUp);
        pressed_ = hovered_ = 0;
    }
    // With nothing pressed (the press began off any button, or was let go above), only a menu
    // button can take it.
    if (!pressed_) {
        if (over && isMenuButton(over)) {
            pressed_ = hovered_ = over;
            buttonEvent(over, kIdleToOverDown, kButtonDown);
        }
        return;
    }
    // wasOver reflects the previous move. For example, with pressed_ = hovered_ = 5 and over = 0,
    // this sends OverDownToOutDown and sets hovered_ to 0; moving back onto 5 then sends
    // OutDownToOverDown.
    const bool wasOver = hovered_ == pressed_, isOver = over == pressed_;
    if (wasOver && !isOver) buttonEvent(pressed_, kOverDownToOutDown, kButtonUp);
    if (!wasOver && isOver) buttonEvent(pressed_, kOutDownToOverDown, kButtonDown);
    hovered_ = isOver ? pressed_ : 0;
}

void Stage::pointerDown() {
    // This is set even over empty stage, so later moves go through dragOver.
    pointerPressed_ = true;
    if (!hovered_) return;
    pressed_ = hovered_;
    buttonEvent(pressed_, kOverUpToOverDown, kButtonDown);
    flushEvents();
}

void Stage::pointerReleasedUnseen() {
    // This ends any press as OutDownToIdle wherever the pointer is, and clears hover. The next
    // pointerMove then treats whatever lies under the pointer as a fresh roll-over.
    pointerPressed_ = false;
    if (pressed_) buttonEvent(pressed_, kOutDownToIdle, kButtonUp);
    pressed_ = hovered_ = 0;
    flushEvents();
}

void Stage::pointerUp() {
    pointerPressed_ = false;
    if (!pressed_) return;
    const uint64_t released = pressed_;
    // pressed_ is cleared before the release actions run. A release over the button is the click
    // (OverDownToOverUp, state Over); anywhere else it is OutDownToIdle. Because hovered_ still
    // equals the released button after a click, the following pointerMove sends no roll-over for
    // it.
    pressed_ = 0;
    if (hovered_ == released) buttonEvent(released, kOverDownToOverUp, kButtonOver);
    else buttonEvent(released, kOutDownToIdle, kButtonUp);
    flushEvents();
    pointerMove(pointer_);  // the actions may have moved or removed what lies under it
}

}  // namespace kelvorn::player
