#include "player/stage.h"

#include <algorithm>
#include <cctype>

namespace kelvorn::player {
namespace {

constexpr int kMaxCatchUpFrames = 4;  // ticks in one call of advance
constexpr double kMaxBacklogMilliseconds = 1000;  // a longer stall is not made up for
constexpr int kMaxGotoNesting = 16;  // frame actions that jump into frames that jump back
constexpr int32_t kDirtyMargin = 40;  // twips: anti-aliased edges and hairlines spill over

const std::string kFsCommandPrefix = "FSCommand:";

bool startsWithFsCommand(const std::string& url) {
    if (url.size() < kFsCommandPrefix.size()) return false;
    for (size_t i = 0; i < kFsCommandPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>(kFsCommandPrefix[i])))
            return false;
    return true;
}

}  // namespace

Stage::Stage(const Movie& movie) : movie_(movie), root_(movie.timeline) {}

double Stage::frameMilliseconds() const {
    // A frame rate of 0 would stop time: play such movies at a common default instead.
    const double rate = movie_.header.frameRate > 0 ? movie_.header.frameRate : 12;
    return 1000.0 / rate;
}

void Stage::start() {
    if (root_.frame_ >= 0) return;
    applyFrame(root_, 0, Matrix{}, true);
    tickChildren(root_, Matrix{});
    flushEvents();
}

void Stage::tick() {
    if (root_.frame_ < 0) return start();
    stepFrame(root_, Matrix{});
    tickChildren(root_, Matrix{});
    flushEvents();
}

int Stage::advance(double milliseconds) {
    const double frame = frameMilliseconds();
    pending_ += std::max(0.0, milliseconds);
    // A short stall (a busy machine) is made up a few frames a call, so the timeline keeps
    // to the clock; after a long one (a machine asleep) the movie goes on from where it
    // stood rather than racing through what it missed.
    const double catchUp = kMaxCatchUpFrames * frame;
    if (pending_ > std::max(kMaxBacklogMilliseconds, catchUp)) pending_ = catchUp;
    int ticks = 0;
    while (pending_ >= frame && ticks < kMaxCatchUpFrames) {
        pending_ -= frame;
        tick();
        ++ticks;
    }
    return ticks;
}

void Stage::gotoFrame(int frame) {
    goTo(root_, frame, Matrix{});
    flushEvents();
}

bool Stage::gotoLabel(const std::string& label) {
    const auto frame = root_.timeline_.frameOfLabel(label);
    if (frame) gotoFrame(*frame);
    return frame.has_value();
}

Rect Stage::takeDirty() {
    Rect d = dirty_;
    dirty_ = {};
    return d;
}

// ---- Timelines ----------------------------------------------------------------------------

void Stage::stepFrame(TimelineState& t, const Matrix& world) {
    if (!t.playing_ || t.frameCount() <= 1) return;
    const int next = t.frame_ + 1;
    if (next < t.frameCount()) applyFrame(t, next, world, true);
    else if (loop_ || &t != &root_) goTo(t, 0, world);
    else t.playing_ = false;
}

void Stage::applyFrame(TimelineState& t, int frame, const Matrix& world, bool withActions, DisplayList* reuse) {
    t.frame_ = frame;
    const Frame& f = t.timeline_.frames[frame];
    for (const FrameCommand& command : f.commands) {
        if (auto* place = std::get_if<PlaceCommand>(&command)) apply(t, *place, world, reuse);
        else if (auto* remove = std::get_if<RemoveCommand>(&command)) apply(t, *remove, world);
    }
    if (!withActions) return;
    for (const FrameCommand& command : f.commands)
        if (auto* actions = std::get_if<ActionsCommand>(&command)) runActions(t, actions->actions, world);
}

// Going forward plays the frames between without their actions; going back rebuilds the
// display list from the first frame, keeping the objects that stand where they stood, so a
// sprite that spans the jump goes on playing.
void Stage::goTo(TimelineState& t, int frame, const Matrix& world) {
    frame = std::clamp(frame, 0, t.frameCount() - 1);
    if (frame == t.frame_) return;
    if (gotoNesting_ >= kMaxGotoNesting) return;
    ++gotoNesting_;
    if (frame > t.frame_) {
        for (int f = t.frame_ + 1; f <= frame; ++f) applyFrame(t, f, world, f == frame, nullptr);
    } else {
        DisplayList old = std::move(t.displayList_);
        t.displayList_.clear();
        for (int f = 0; f <= frame; ++f) applyFrame(t, f, world, f == frame, &old);
        for (const auto& [depth, object] : old) markDirty(object, world);
    }
    --gotoNesting_;
}

void Stage::tickChildren(TimelineState& t, const Matrix& world) {
    for (auto& [depth, object] : t.displayList_) {
        if (!object.timeline) continue;
        const Matrix childWorld = object.matrix.then(world);
        if (!object.placedThisTick) stepFrame(*object.timeline, childWorld);
        object.placedThisTick = false;
        tickChildren(*object.timeline, childWorld);
    }
}

void Stage::apply(TimelineState& t, const PlaceCommand& c, const Matrix& world, DisplayList* reuse) {
    auto existing = t.displayList_.find(c.depth);
    if (c.move && existing == t.displayList_.end() && !c.characterId) return;
    const bool fresh = !c.move || existing == t.displayList_.end();
    if (fresh && !c.characterId) return;

    DisplayObject object;
    if (existing != t.displayList_.end()) {
        markDirty(existing->second, world);
        if (!fresh) object = std::move(existing->second);
    }
    if (fresh && reuse) {
        auto kept = reuse->find(c.depth);
        if (kept != reuse->end() && kept->second.characterId == *c.characterId) {
            object = std::move(kept->second);
            reuse->erase(kept);
            object.matrix = {}, object.colorTransform = {}, object.ratio = 0, object.clipDepth = 0;
        }
    }
    const bool newCharacter = c.characterId && (object.serial == 0 || object.characterId != *c.characterId);
    if (newCharacter) {
        object.characterId = *c.characterId;
        object.serial = nextSerial_++;
        object.timeline.reset();
        object.buttonState = kButtonUp;
        if (const Sprite* sprite = movie_.find<Sprite>(object.characterId))
            object.timeline = std::make_unique<TimelineState>(sprite->timeline);
    }
    if (c.matrix) object.matrix = *c.matrix;
    if (c.colorTransform) object.colorTransform = *c.colorTransform;
    if (c.ratio) object.ratio = *c.ratio;
    if (c.name) object.name = *c.name;
    if (c.clipDepth) object.clipDepth = *c.clipDepth;
    if (c.visible) object.visible = *c.visible;

    DisplayObject& placed = t.displayList_[c.depth] = std::move(object);
    if (newCharacter && placed.timeline) {
        // A new sprite shows its first frame at once and steps from the next tick on.
        applyFrame(*placed.timeline, 0, placed.matrix.then(world), true);
        placed.placedThisTick = true;
    }
    if (newCharacter) showButtonState(placed, world);
    markDirty(placed, world);
}

void Stage::apply(TimelineState& t, const RemoveCommand& c, const Matrix& world) {
    auto existing = t.displayList_.find(c.depth);
    if (existing == t.displayList_.end()) return;
    markDirty(existing->second, world);
    t.displayList_.erase(existing);
}

void Stage::runActions(TimelineState& t, const std::vector<Action>& actions, const Matrix& world) {
    for (const Action& a : actions) {
        switch (a.kind) {
        case Action::Kind::Stop: t.playing_ = false; break;
        case Action::Kind::Play: t.playing_ = true; break;
        case Action::Kind::GotoFrame: goTo(t, a.frame, world); break;
        case Action::Kind::GotoLabel:
            if (auto frame = t.timeline_.frameOfLabel(a.text)) goTo(t, *frame, world);
            break;
        case Action::Kind::NextFrame:
            goTo(t, t.frame_ + 1, world);
            t.playing_ = false;
            break;
        case Action::Kind::PreviousFrame:
            goTo(t, t.frame_ - 1, world);
            t.playing_ = false;
            break;
        case Action::Kind::GetUrl:
            if (startsWithFsCommand(a.text))
                events_.push_back({true, a.text.substr(kFsCommandPrefix.size()), a.target});
            else
                events_.push_back({false, a.text, a.target});
            break;
        }
    }
}

// Handlers run once the stage is consistent again: they may call back into it.
void Stage::flushEvents() {
    std::vector<OutgoingEvent> events;
    events.swap(events_);
    for (const OutgoingEvent& e : events) {
        if (e.fsCommand && onFsCommand) onFsCommand(e.first, e.second);
        if (!e.fsCommand && onGetUrl) onGetUrl(e.first, e.second);
    }
}

void Stage::markDirty(const DisplayObject& object, const Matrix& world) {
    Rect r = boundsOf(object, world);
    if (r.empty()) return;
    r.xMin -= kDirtyMargin, r.yMin -= kDirtyMargin, r.xMax += kDirtyMargin, r.yMax += kDirtyMargin;
    dirty_.unite(r);
}

}  // namespace kelvorn::player
