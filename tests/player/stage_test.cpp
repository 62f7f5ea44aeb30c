// The movie playing: display lists across frames, looping, the frame rate, sprites with
// their own timelines, the basic actions, buttons under the pointer, and what changed.
#include <gtest/gtest.h>

#include "player/stage.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::player;
using namespace kelvorn::player::testing;

namespace {

std::vector<uint8_t> remove2(uint16_t depth) {
    return tag(kTagRemoveObject2, SwfWriter().u16(depth).take());
}

std::vector<uint8_t> label(const std::string& name) {
    return tag(kTagFrameLabel, SwfWriter().str(name).take());
}

std::vector<uint8_t> sprite(uint16_t id, const std::vector<std::vector<uint8_t>>& tags) {
    SwfWriter w;
    w.u16(id).u16(0);
    for (const auto& t : tags) w.bytes(t);
    w.bytes(tag(kTagEnd, {}));
    return tag(kTagDefineSprite, w.take());
}

// A button of one 100 x 100 twip square at the origin for every state, with actions on a click.
std::vector<uint8_t> button(uint16_t id, uint16_t shape, const std::vector<uint8_t>& onClick) {
    SwfWriter w;
    w.u16(id).u8(0x0F).u16(shape).u16(1).matrix(0, 0).u8(0).bytes(onClick).u8(0);
    return tag(kTagDefineButton, w.take());
}

struct Played {
    Movie movie;
    std::unique_ptr<Stage> stage;
    std::vector<std::string> heard;
};

std::unique_ptr<Played> play(const std::vector<std::vector<uint8_t>>& tags, double frameRate = 24) {
    MovieOptions o;
    o.frameRate = frameRate;
    auto m = Movie::read(movie(tags, o));
    if (!m) return nullptr;
    auto p = std::make_unique<Played>();
    p->movie = std::move(*m);
    p->stage = std::make_unique<Stage>(p->movie);
    Played* raw = p.get();
    p->stage->onFsCommand = [raw](const std::string& c, const std::string& a) { raw->heard.push_back("fs " + c + " " + a); };
    p->stage->onGetUrl = [raw](const std::string& u, const std::string& t) { raw->heard.push_back("url " + u + " " + t); };
    p->stage->start();
    return p;
}

std::vector<uint16_t> depths(const TimelineState& t) {
    std::vector<uint16_t> out;
    for (const auto& [depth, object] : t.displayList()) out.push_back(depth);
    return out;
}

}  // namespace

TEST(Stage, DisplayListFollowsPlaceMoveAndRemoveAndLoops) {
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000), rectangleShape(2, 50, 50, 0x00FF00),
                   place2(1, 1), showFrame(),
                   place2(2, 2, 200, 0), place2(1, 0, 40, 60, true), showFrame(),
                   remove2(1), showFrame()});
    ASSERT_TRUE(p);
    TimelineState& root = p->stage->root();
    const uint64_t first = root.displayList().at(1).serial;
    EXPECT_EQ(depths(root), (std::vector<uint16_t>{1}));
    p->stage->tick();
    EXPECT_EQ(root.currentFrame(), 1);
    EXPECT_EQ(depths(root), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(root.displayList().at(1).matrix.tx, 40);
    EXPECT_EQ(root.displayList().at(1).characterId, 1);  // a move keeps the character
    p->stage->tick();
    EXPECT_EQ(depths(root), (std::vector<uint16_t>{2}));
    p->stage->tick();  // back to the first frame
    EXPECT_EQ(root.currentFrame(), 0);
    EXPECT_EQ(depths(root), (std::vector<uint16_t>{1}));
    EXPECT_EQ(root.displayList().at(1).matrix.tx, 0);
    EXPECT_NE(root.displayList().at(1).serial, first);  // it was removed: a new object

    // Without looping the main timeline stops on its last frame.
    p->stage->setLoop(false);
    p->stage->tick();
    p->stage->tick();
    p->stage->tick();
    EXPECT_EQ(root.currentFrame(), 2);
    EXPECT_FALSE(root.playing());
}

TEST(Stage, PlaysAtTheFrameRateWithoutRacingToCatchUp) {
    std::vector<std::vector<uint8_t>> tags;
    for (int i = 0; i < 48; ++i) tags.push_back(showFrame());
    auto p = play(tags, 24);
    for (int ms = 0; ms < 1000; ms += 10) p->stage->advance(10);
    EXPECT_NEAR(p->stage->root().currentFrame(), 24, 1);  // one second at 24 fps
    EXPECT_EQ(p->stage->advance(10'000), 4);               // a long stall is not made up for
    EXPECT_EQ(p->stage->advance(1), 0);
    const int before = p->stage->root().currentFrame();
    EXPECT_EQ(p->stage->advance(300), 4);  // a short one is, a few frames a call
    EXPECT_EQ(p->stage->advance(0), 3);
    EXPECT_EQ(p->stage->root().currentFrame(), (before + 7) % 48);
}

TEST(Stage, FrameActionsStopPlayGoAndReachTheHost) {
    auto p = play({label("start"), showFrame(),
                   doAction(join({actions::stop(), actions::getUrl("FSCommand:ready", "now")})), showFrame(),
                   label("end"), doAction(actions::getUrl("http://example.invalid/", "_self")), showFrame()});
    Stage& s = *p->stage;
    s.tick();
    EXPECT_EQ(s.root().currentFrame(), 1);
    EXPECT_FALSE(s.root().playing());
    EXPECT_EQ(p->heard, (std::vector<std::string>{"fs ready now"}));
    s.tick();
    EXPECT_EQ(s.root().currentFrame(), 1);  // stopped
    s.play();
    s.tick();
    EXPECT_EQ(s.root().currentFrame(), 2);
    EXPECT_EQ(p->heard.back(), "url http://example.invalid/ _self");
    EXPECT_TRUE(s.gotoLabel("START"));  // labels ignore case
    EXPECT_EQ(s.root().currentFrame(), 0);
    EXPECT_FALSE(s.gotoLabel("nowhere"));
    s.gotoFrame(99);
    EXPECT_EQ(s.root().currentFrame(), 2);
}

TEST(Stage, NextAndPreviousFrameStopAndGotoLoopsEnd) {
    auto p = play({doAction(actions::nextFrame()), showFrame(), showFrame(),
                   doAction(actions::gotoFrame(3)), showFrame(),
                   doAction(actions::gotoFrame(2)), showFrame()});
    Stage& s = *p->stage;
    EXPECT_EQ(s.root().currentFrame(), 1);  // frame 1 went on to 2 at once and stopped
    EXPECT_FALSE(s.root().playing());
    s.play();
    s.tick();  // frames 3 and 4 jump to each other: the jumps end, the player goes on
    EXPECT_GE(s.root().currentFrame(), 2);
    auto back = play({showFrame(), doAction(actions::previousFrame()), showFrame()});
    back->stage->tick();
    EXPECT_EQ(back->stage->root().currentFrame(), 0);
    EXPECT_FALSE(back->stage->root().playing());
}

TEST(Stage, SpritesPlayTheirOwnTimelines) {
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000),
                   sprite(2, {place2(1, 1), showFrame(), place2(1, 0, 10, 0, true), showFrame(),
                              doAction(actions::stop()), showFrame()}),
                   showFrame(), place2(5, 2), showFrame(), showFrame()});
    Stage& s = *p->stage;
    s.tick();  // the sprite appears at its first frame
    const DisplayObject& clip = s.root().displayList().at(5);
    ASSERT_TRUE(clip.timeline);
    EXPECT_EQ(clip.timeline->currentFrame(), 0);
    EXPECT_EQ(depths(*clip.timeline), (std::vector<uint16_t>{1}));
    s.tick();
    EXPECT_EQ(s.root().displayList().at(5).timeline->currentFrame(), 1);
    EXPECT_EQ(s.root().displayList().at(5).timeline->displayList().at(1).matrix.tx, 10);
    s.tick();  // the main timeline loops back to frame 1, where the sprite is gone
    EXPECT_EQ(s.root().currentFrame(), 0);
    EXPECT_TRUE(s.root().displayList().empty());
}

TEST(Stage, AJumpBackKeepsObjectsThatStandWhereTheyStood) {
    auto p = play({sprite(2, {showFrame(), showFrame(), showFrame(), showFrame()}), place2(1, 2), showFrame(),
                   showFrame(), showFrame()});
    Stage& s = *p->stage;
    s.tick();
    s.tick();
    const DisplayObject& before = s.root().displayList().at(1);
    const uint64_t serial = before.serial;
    EXPECT_EQ(before.timeline->currentFrame(), 2);
    s.gotoFrame(0);
    const DisplayObject& after = s.root().displayList().at(1);
    EXPECT_EQ(after.serial, serial);
    EXPECT_EQ(after.timeline->currentFrame(), 2);  // the sprite goes on where it was
}

TEST(Stage, ButtonsFollowThePointerAndRunTheirActionsOnAClick) {
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000),
                   button(3, 1, join({actions::getUrl("FSCommand:clicked", "1"), actions::gotoFrame(2)})),
                   place2(1, 3, 1000, 1000), doAction(actions::stop()), showFrame(), showFrame(), showFrame()});
    Stage& s = *p->stage;
    const auto state = [&] { return s.root().displayList().at(1).buttonState; };
    s.pointerMove({500, 500});
    EXPECT_EQ(state(), kButtonUp);
    s.pointerDown();
    s.pointerUp();
    EXPECT_TRUE(p->heard.empty());

    s.pointerMove({1050, 1050});
    EXPECT_EQ(state(), kButtonOver);
    s.pointerDown();
    EXPECT_EQ(state(), kButtonDown);
    s.pointerMove({2000, 2000});  // dragged off: released outside is no click
    s.pointerUp();
    EXPECT_EQ(state(), kButtonUp);
    EXPECT_TRUE(p->heard.empty());

    s.pointerMove({1050, 1050});
    s.pointerDown();
    s.pointerUp();
    EXPECT_EQ(p->heard, (std::vector<std::string>{"fs clicked 1"}));
    EXPECT_EQ(s.root().currentFrame(), 2);
}

// Buttons that track as menus: with the pointer held, the press goes from one to the next
// as the pointer moves over them, and the release clicks the one under it. An ordinary
// button takes no press from elsewhere.
TEST(Stage, MenuButtonsHandThePressOnAndTheReleaseClicksTheOneUnderThePointer) {
    const auto menuButton = [](uint16_t id, const std::string& name, bool menu) {
        SwfWriter records;
        records.u8(0x0F).u16(1).u16(1).matrix(0, 0).cxform({}, {}, true).u8(0);
        const auto r = records.take();
        const auto fs = [&](const char* what) { return join({actions::getUrl("FSCommand:" + name + what, ""), {0}}); };
        const auto down = fs("-down"), left = fs("-left"), click = fs("-click");
        SwfWriter w;
        w.u16(id).u8(menu ? 1 : 0).u16(static_cast<uint32_t>(2 + r.size())).bytes(r);
        w.u16(static_cast<uint32_t>(4 + down.size())).u16(kIdleToOverDown).bytes(down);
        w.u16(static_cast<uint32_t>(4 + left.size())).u16(kOverDownToIdle).bytes(left);
        w.u16(0).u16(kOverDownToOverUp).bytes(click);
        return tag(kTagDefineButton2, w.take());
    };
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000), menuButton(2, "a", true), menuButton(3, "b", true),
                   menuButton(4, "c", false), place2(1, 2), place2(2, 3, 200, 0), place2(3, 4, 400, 0),
                   doAction(actions::stop()), showFrame()});
    Stage& s = *p->stage;
    s.pointerMove({50, 50});
    s.pointerDown();
    s.pointerMove({250, 50});  // onto b
    s.pointerMove({450, 50});  // onto the ordinary c
    s.pointerMove({250, 50});  // back onto b
    s.pointerUp();
    EXPECT_EQ(p->heard, (std::vector<std::string>{"fs a-left ", "fs b-down ", "fs b-left ", "fs b-down ", "fs b-click "}));

    // A press whose release the player never saw (outside its window) leaves nothing held.
    p->heard.clear();
    s.pointerDown();
    s.pointerReleasedUnseen();
    s.pointerMove({450, 50});
    s.pointerDown();
    s.pointerUp();
    EXPECT_EQ(p->heard, (std::vector<std::string>{"fs c-click "}));
}

// Key conditions of DefineButton2: a key runs the actions of every button waiting for it,
// inside sprites too, wherever the pointer is; other keys and the click actions stay quiet.
TEST(Stage, KeyPressesRunTheActionsOfTheButtonsWaitingForThem) {
    constexpr uint16_t kLeftArrow = 1, kKeyA = 'a';
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000),
                   button2(3, 1, actions::getUrl("FSCommand:left", ""), kLeftArrow << 9),
                   button2(4, 1, actions::getUrl("FSCommand:a", "top"), kKeyA << 9),
                   button2(5, 1, actions::getUrl("FSCommand:clicked", "")),
                   sprite(6, {place2(1, 4), showFrame()}),
                   place2(1, 3), place2(2, 6, 1000, 0), place2(3, 5, 2000, 0), doAction(actions::stop()), showFrame()});
    Stage& s = *p->stage;
    s.keyPress('b');
    EXPECT_TRUE(p->heard.empty());
    s.keyPress(kLeftArrow);
    s.keyPress(kKeyA);
    EXPECT_EQ(p->heard, (std::vector<std::string>{"fs left ", "fs a top"}));
}

// A sprite shown by a button state plays its own timeline, and starts again from its first
// frame when the state changes.
TEST(Stage, SpritesInButtonStatesPlayAndRestartOnStateChanges) {
    SwfWriter records;
    records.u8(0x01).u16(2).u16(1).matrix(0, 0).cxform({}, {}, true);   // up: the sprite
    records.u8(0x0E).u16(1).u16(1).matrix(0, 0).cxform({}, {}, true).u8(0);  // over, down, hit: the square
    const auto face = records.take();
    SwfWriter button;
    button.u16(3).u8(0).u16(0).bytes(face);
    auto p = play({rectangleShape(1, 100, 100, 0xFF0000),
                   sprite(2, {place2(1, 1), showFrame(), place2(1, 0, 10, 0, true), showFrame()}),
                   tag(kTagDefineButton2, button.take()), place2(1, 3, 1000, 1000), showFrame()});
    Stage& s = *p->stage;
    const auto shown = [&]() -> const DisplayObject& { return s.root().displayList().at(1).timeline->displayList().at(1); };
    ASSERT_TRUE(shown().timeline) << "the up state shows the sprite";
    EXPECT_EQ(shown().timeline->currentFrame(), 0);
    s.tick();
    EXPECT_EQ(shown().timeline->currentFrame(), 1);
    EXPECT_EQ(shown().timeline->displayList().at(1).matrix.tx, 10);

    s.pointerMove({1050, 1050});
    EXPECT_EQ(shown().characterId, 1) << "over: the square";
    s.pointerMove({5000, 5000});
    ASSERT_TRUE(shown().timeline);
    EXPECT_EQ(shown().timeline->currentFrame(), 0) << "back up: the sprite from its start";
}

TEST(Stage, OnlyWhatChangedIsDirty) {
    auto p = play({rectangleShape(1, 200, 200, 0xFF0000), rectangleShape(2, 200, 200, 0x0000FF),
                   place2(1, 1), place2(2, 2, 4000, 4000), showFrame(),
                   place2(1, 0, 1000, 0, true), showFrame(), showFrame()});
    Stage& s = *p->stage;
    EXPECT_FALSE(s.takeDirty().empty());  // the first frame
    EXPECT_TRUE(s.takeDirty().empty());
    s.tick();
    const Rect moved = s.takeDirty();
    EXPECT_LE(moved.xMin, 0);      // where it was
    EXPECT_GE(moved.xMax, 1200);   // and where it went
    EXPECT_LT(moved.yMax, 4000);   // the still square is not in it
    s.tick();  // a frame with nothing new
    EXPECT_TRUE(s.takeDirty().empty());
}
