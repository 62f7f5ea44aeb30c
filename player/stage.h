// The movie playing: display lists by depth, the main and sprite timelines stepping at the
// frame rate, the basic actions, buttons under the pointer, and the part of the stage that
// changed since it was last drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "player/movie.h"

namespace kelvorn::player {

class TimelineState;

struct DisplayObject {
    uint64_t serial = 0;  // unique for the stage's life: names an object across events
    uint16_t characterId = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;  // morph shapes: 0..65535 from start to end
    std::string name;
    uint16_t clipDepth = 0;  // nonzero: a mask for the depths above it up to this one
    bool visible = true;
    uint8_t buttonState = kButtonUp;  // buttons: the records shown
    // Sprites: their own timeline. Buttons: the characters of the state shown, on a
    // timeline of one frame (sprites among them play their own).
    std::unique_ptr<TimelineState> timeline;
    bool placedThisTick = false;
};

using DisplayList = std::map<uint16_t, DisplayObject>;  // by depth, bottom first

// Bounds (in the space of `outer`) of an object as it is drawn now, and of a character
// under a matrix (a sprite off any display list: its first frame).
Rect boundsOf(const Movie& movie, const DisplayObject& object, const Matrix& outer);
Rect characterBounds(const Movie& movie, uint16_t id, uint16_t ratio, const Matrix& m);

// A timeline playing: the main one, or a sprite instance's.
class TimelineState {
public:
    explicit TimelineState(const Timeline& timeline) : timeline_(timeline) {}

    const DisplayList& displayList() const { return displayList_; }
    DisplayList& displayList() { return displayList_; }
    int currentFrame() const { return frame_; }  // 0-based; -1 before the first
    int frameCount() const { return static_cast<int>(timeline_.frames.size()); }
    bool playing() const { return playing_; }
    const Timeline& timeline() const { return timeline_; }

private:
    friend class Stage;
    const Timeline& timeline_;
    DisplayList displayList_;
    int frame_ = -1;
    bool playing_ = true;
};

class Stage {
public:
    explicit Stage(const Movie& movie);

    // getURL with a "FSCommand:" URL: the command after the prefix, the target as arguments.
    std::function<void(const std::string& command, const std::string& args)> onFsCommand;
    std::function<void(const std::string& url, const std::string& target)> onGetUrl;

    const Movie& movie() const { return movie_; }
    TimelineState& root() { return root_; }
    const TimelineState& root() const { return root_; }

    // Shows the first frame and runs its actions.
    void start();
    // One frame on every playing timeline.
    void tick();
    // Ticks the frames due after this much time at the movie's frame rate, at most a few
    // a call: what a short stall left due follows in the next calls, a long stall is not
    // made up for. Returns how many.
    int advance(double milliseconds);
    double frameMilliseconds() const;

    // The control's own methods, on the main timeline.
    // Whether the main timeline starts again after its last frame (sprites always do).
    void setLoop(bool loop) { loop_ = loop; }
    void play() { root_.playing_ = true; }
    void stop() { root_.playing_ = false; }
    void gotoFrame(int frame);  // 0-based, clamped to the timeline
    bool gotoLabel(const std::string& label);

    // The pointer, in stage twips.
    void pointerMove(Point p);
    void pointerDown();
    void pointerUp();
    bool pointerHeld() const { return pointerPressed_; }
    // The pointer's button was let go where the player could not see it (outside its
    // window): no click; a pressed button goes back to idle.
    void pointerReleasedUnseen();
    // A key pressed (the codes of ButtonActions::keyCode): the actions of every button
    // waiting for it run.
    void keyPress(uint8_t key);

    // The stage area (twips) changed since the last call, and forgets it.
    Rect takeDirty();
    Rect boundsOf(const DisplayObject& object, const Matrix& outer) const { return player::boundsOf(movie_, object, outer); }

private:
    struct Placement {
        TimelineState* owner = nullptr;
        DisplayObject* object = nullptr;
        Matrix ownerWorld;  // the owning timeline's space to stage
    };

    void stepFrame(TimelineState& t, const Matrix& world);
    void applyFrame(TimelineState& t, int frame, const Matrix& world, bool withActions, DisplayList* reuse = nullptr);
    void goTo(TimelineState& t, int frame, const Matrix& world);
    void apply(TimelineState& t, const PlaceCommand& c, const Matrix& world, DisplayList* reuse);
    void apply(TimelineState& t, const RemoveCommand& c, const Matrix& world);
    void runActions(TimelineState& t, const std::vector<Action>& actions, const Matrix& world);
    void tickChildren(TimelineState& t, const Matrix& world);
    void markDirty(const DisplayObject& object, const Matrix& world);
    void flushEvents();

    bool hitTest(const DisplayObject& object, const Matrix& world, Point p) const;
    Placement buttonAt(TimelineState& t, const Matrix& world, Point p);
    Placement findSerial(TimelineState& t, const Matrix& world, uint64_t serial);
    void buttonEvent(uint64_t serial, uint16_t condition, uint8_t newState);
    bool isMenuButton(uint64_t serial);
    void dragOver(uint64_t over);
    void runButtonActions(uint64_t serial, uint16_t conditions, uint8_t key);
    void showButtonState(DisplayObject& button, const Matrix& world, int nesting = 0);
    void keyListeners(TimelineState& t, uint8_t key, std::vector<uint64_t>& serials) const;

    const Movie& movie_;
    TimelineState root_;
    uint64_t nextSerial_ = 1;
    double pending_ = 0;
    Rect dirty_;
    Point pointer_;
    uint64_t hovered_ = 0, pressed_ = 0;
    bool pointerPressed_ = false;  // the pointer's button is held, over a button or not
    int gotoNesting_ = 0;
    bool loop_ = true;
    struct OutgoingEvent {
        bool fsCommand = false;
        std::string first, second;
    };
    std::vector<OutgoingEvent> events_;
};

}  // namespace kelvorn::player
