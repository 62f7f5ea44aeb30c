// Drawn movies in real projectors, packed by the authoring tool at build time and started
// as processes of their own under Wine: what a person sees is read from screenshots of the
// X screen, their clicks and keys come from xdotool, and FSCommands are read where the form
// received them (the notification probe module inside the projector).
#include "tests/support/projector_harness.h"
#include "tests/support/screen_shot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::ScreenShot;
using testing_support::transcriptLines;
using testing_support::waitOnScreen;
using testing_support::waitUntil;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("player", name); }

int channel(COLORREF colour, int index) { return index == 0 ? GetRValue(colour) : index == 1 ? GetGValue(colour) : GetBValue(colour); }

::testing::AssertionResult looksLike(COLORREF got, COLORREF want, int tolerance = 40) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(channel(got, i) - channel(want, i)) > tolerance) {
            return ::testing::AssertionFailure() << "colour " << int(GetRValue(got)) << "," << int(GetGValue(got)) << ","
                                                 << int(GetBValue(got)) << ", expected about " << int(GetRValue(want))
                                                 << "," << int(GetGValue(want)) << "," << int(GetBValue(want));
        }
    }
    return ::testing::AssertionSuccess();
}

// A form window of a projector process by its title.
HWND formWindow(DWORD processId, const wchar_t* title) {
    return testing_support::visibleWindowOf(processId, L"KELVORN3WINDOW", title);
}

// A projector started with a transcript and a notification log of its own; closed through
// its main form when the suite is done.
class RunningProjector {
public:
    bool start(const char* executable) {
        transcript_ = testing_support::newTranscriptPath("player");
        notifications_ = transcript_ + L".notifications";
        DeleteFileW(notifications_.c_str());
        SetEnvironmentVariableW(L"KELVORN_NOTIFICATION_LOG", notifications_.c_str());
        const bool started = process_.start(fixture(executable), transcript_);
        SetEnvironmentVariableW(L"KELVORN_NOTIFICATION_LOG", nullptr);
        return started;
    }
    void close(HWND mainForm) {
        if (mainForm) PostMessageW(mainForm, WM_CLOSE, 0, 0);
        process_.finish(10000);
    }
    DWORD id() const { return process_.id(); }
    std::string transcript() const { return fileText(transcript_); }
    std::string notifications() const { return fileText(notifications_); }

private:
    testing_support::ProjectorProcess process_;
    std::wstring transcript_, notifications_;
};

// ---- The counting movie with its buttons ------------------------------------------------

// playback.swf: 240 x 120 at 24 fps; frame n (from 0) paints the stage's red 5n. Buttons of
// 30 x 30 along y 80-110, 40 pixels apart: stop, play, go to frame 11 and stop, FSCommand
// "clicked" "yes", one answering the G key (frame 31, stop), one whose face is a sprite
// alternating blue and yellow.
enum PlaybackButton { kStop, kPlay, kGotoEleven, kFsCommand, kKeyButton, kSpriteFace };

class PlaybackProjector : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        projector_ = new RunningProjector;
        if (!projector_->start("playback.exe")) return;
        // The player starts the timeline as it writes the movie's load line: it started
        // after the last look that missed the line and before the one that found it.
        for (DWORD missed = GetTickCount(), first = missed; GetTickCount() - first < 30000; Sleep(10)) {
            const DWORD looking = GetTickCount();
            if (!transcriptLines(projector_->transcript(), "load").empty()) {
                startedAfter_ = missed;
                startedBefore_ = GetTickCount();
                break;
            }
            missed = looking;
        }
        if (!startedBefore_) return;
        waitUntil([] { return (form_ = formWindow(projector_->id(), L"playback")) != nullptr; }, 10000);
        if (form_) GetWindowRect(form_, &formRect_);
    }
    static void TearDownTestSuite() {
        projector_->close(form_);
        delete projector_;
        projector_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(form_) << "the projector's form did not come up with its movie"; }

    // The frame (from 0) a screenshot shows, read from the red of the stage's top part.
    static std::optional<int> frameIn(const ScreenShot& shot) {
        const COLORREF c = shot.pixel(formRect_.left + 120, formRect_.top + 30);
        if (GetGValue(c) > 20 || GetBValue(c) > 20) return std::nullopt;  // not the counting stage
        return static_cast<int>(std::lround(GetRValue(c) / 5.0));
    }
    static std::optional<int> frameShown() {
        std::optional<ScreenShot> shot = ScreenShot::take();
        return shot ? frameIn(*shot) : std::nullopt;
    }
    // The frame shown once two screenshots in a row agree (the timeline is standing).
    static std::optional<int> standingFrame(int milliseconds = 10000) {
        std::optional<int> last, standing;
        waitOnScreen([&] {
            std::optional<int> now = frameShown();
            if (now && now == last) standing = now;
            last = now;
            return standing.has_value();
        }, milliseconds);
        return standing;
    }
    static bool click(PlaybackButton button) {
        return testing_support::runOnX("xdotool mousemove " + std::to_string(formRect_.left + 25 + 40 * button) + " " +
                                       std::to_string(formRect_.top + 95) + " click 1");
    }

    static RunningProjector* projector_;
    static HWND form_;
    static RECT formRect_;
    static DWORD startedAfter_, startedBefore_;  // when the movie started, as closely as known
};

RunningProjector* PlaybackProjector::projector_ = nullptr;
HWND PlaybackProjector::form_ = nullptr;
RECT PlaybackProjector::formRect_{};
DWORD PlaybackProjector::startedAfter_ = 0;
DWORD PlaybackProjector::startedBefore_ = 0;

// One second after the movie started, the screen shows its frame 24 (the 25th), give or
// take one. The moments of the start and of the screenshot are each known within a span
// (the screenshot's between asking for it and its arrival), so the frames due at the
// shortest and the longest time between them bound what may be shown.
TEST_F(PlaybackProjector, AfterOneSecondTheScreenShowsTheFrameDueAtTwentyFourFramesASecond) {
    const DWORD due = startedBefore_ + 1000;
    const DWORD now = GetTickCount();
    // The movie loops after two seconds: a late start of the test is still read correctly
    // well before that.
    ASSERT_LT(static_cast<int>(now - startedBefore_), 1500) << "the test came too late to see the first second";
    if (static_cast<int>(due - now) > 0) Sleep(due - now);
    const DWORD asked = GetTickCount();
    std::optional<ScreenShot> shot = ScreenShot::take();
    const DWORD arrived = GetTickCount();
    ASSERT_TRUE(shot);
    const std::optional<int> shown = frameIn(*shot);
    ASSERT_TRUE(shown) << "the counting stage is not on the screen";
    const DWORD shortest = asked - startedBefore_, longest = arrived - startedAfter_;
    const auto frameDue = [](DWORD milliseconds) { return static_cast<int>(milliseconds * 24 / 1000); };
    EXPECT_GE(*shown, frameDue(shortest) - 1) << "shot between " << shortest << " and " << longest << " ms";
    EXPECT_LE(*shown, frameDue(longest) + 1) << "shot between " << shortest << " and " << longest << " ms";
}

// Clicks on DefineButton2 buttons, released over them: stop holds the frame, play moves
// on, "go to frame 11 and stop" shows frame 10 (from 0) and stays there.
TEST_F(PlaybackProjector, ButtonClicksStopPlayAndMoveTheTimelineOnTheScreen) {
    ASSERT_TRUE(click(kStop));
    const std::optional<int> stopped = standingFrame();
    ASSERT_TRUE(stopped) << "the timeline did not stop";
    ASSERT_TRUE(waitOnScreen([&] { return frameShown() == stopped; }, 5000));

    ASSERT_TRUE(click(kPlay));
    EXPECT_TRUE(waitOnScreen([&] {
        const std::optional<int> now = frameShown();
        return now && now != stopped;
    }, 10000)) << "the timeline did not play again";

    ASSERT_TRUE(click(kGotoEleven));
    EXPECT_TRUE(waitOnScreen([&] { return frameShown() == 10; }, 10000));
    EXPECT_EQ(standingFrame(), 10) << "the timeline stays on frame 11";
}

// A key press reaches the movie's buttons: the button answering G goes to frame 31.
TEST_F(PlaybackProjector, AKeyPressRunsTheActionsOfTheButtonWaitingForThatKey) {
    ASSERT_TRUE(click(kStop));  // also gives the form the keyboard
    ASSERT_TRUE(standingFrame());
    ASSERT_TRUE(testing_support::runOnX("xdotool key g"));
    EXPECT_TRUE(waitOnScreen([&] { return frameShown() == 30; }, 10000)) << "the G key's button did not act";
}

// A button's face may be a sprite: it plays on its own even while the main timeline
// stands, so the face shows both of its colours in turn.
TEST_F(PlaybackProjector, ASpriteAsAButtonFacePlaysWhileTheMainTimelineStands) {
    ASSERT_TRUE(click(kStop));
    ASSERT_TRUE(standingFrame());
    bool blue = false, yellow = false;
    waitOnScreen([&] {
        std::optional<ScreenShot> shot = ScreenShot::take();
        if (!shot) return false;
        const COLORREF face = shot->pixel(formRect_.left + 25 + 40 * kSpriteFace, formRect_.top + 95);
        blue = blue || looksLike(face, RGB(0, 0, 255));
        yellow = yellow || looksLike(face, RGB(255, 255, 0));
        return blue && yellow;
    }, 15000);
    EXPECT_TRUE(blue) << "the sprite's first frame never showed";
    EXPECT_TRUE(yellow) << "the sprite's second frame never showed";
}

// getURL("FSCommand:clicked", "yes") from a button arrives at the form window as the
// control's FSCommand notification, just as the one the movie's stand-in script raised at
// the start did, and the form handles both alike (the default handling: the bridge takes
// commands through ExternalInterface alone).
TEST_F(PlaybackProjector, AnFSCommandFromAButtonReachesTheFormAsAScriptedOneDoes) {
    const std::string scripted = "fscommand\tscripted\tnow\t0\n";
    ASSERT_TRUE(waitUntil([&] { return projector_->notifications() == scripted; }, 10000)) << projector_->notifications();
    ASSERT_TRUE(click(kFsCommand));
    EXPECT_TRUE(waitUntil([&] { return projector_->notifications() != scripted; }, 10000));
    EXPECT_EQ(projector_->notifications(), scripted + "fscommand\tclicked\tyes\t0\n");
}

// ---- A transparent form and a movie behind the glue movie ------------------------------

class DrawnForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        projector_ = new RunningProjector;
        if (!projector_->start("drawn_forms.exe")) return;
        waitUntil([] {
            main_ = formWindow(projector_->id(), L"behind glue");
            clear_ = formWindow(projector_->id(), L"transparent");
            return main_ && clear_;
        }, 30000);
    }
    static void TearDownTestSuite() {
        projector_->close(main_);
        delete projector_;
        projector_ = nullptr;
    }
    static RunningProjector* projector_;
    static HWND main_, clear_;
};

RunningProjector* DrawnForms::projector_ = nullptr;
HWND DrawnForms::main_ = nullptr;
HWND DrawnForms::clear_ = nullptr;

// An ActionScript 2 movie reaches the player behind the glue movie, which loads it at
// level 0: its blue square is what the form shows, on the background colour the project
// gives the form (yellow) in place of the movie's own (white).
TEST_F(DrawnForms, TheMovieBehindTheGlueMovieIsDrawn) {
    ASSERT_TRUE(main_);
    RECT r;
    GetWindowRect(main_, &r);
    std::optional<ScreenShot> shot;
    const bool drawn = waitOnScreen([&] {
        shot = ScreenShot::take();
        return shot && looksLike(shot->pixel(r.left + 50, r.top + 50), RGB(0, 0, 255));
    }, 20000);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(drawn) << looksLike(shot->pixel(r.left + 50, r.top + 50), RGB(0, 0, 255));
    EXPECT_TRUE(looksLike(shot->pixel(r.left + 130, r.top + 100), RGB(255, 255, 0))) << "the stage";
    std::vector<std::string> loads = transcriptLines(projector_->transcript(), "load");
    ASSERT_EQ(loads.size(), 3u) << "the glue movie, the movie behind it and the transparent form's";
    EXPECT_NE(loads[0].find("~swd"), std::string::npos) << loads[0];
}

// The layered window a transparent form's player draws into, and its X window.
std::string transparentPlayerWindow(DWORD processId, HWND form) {
    struct Search {
        DWORD processId;
        HWND form, found;
    } search{processId, form, nullptr};
    struct Visit {
        static BOOL CALLBACK each(HWND window, LPARAM parameter) {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            const bool layered = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
            if (owner != s->processId || !layered || GetWindow(window, GW_OWNER) != s->form || !IsWindowVisible(window))
                return TRUE;
            s->found = window;
            return FALSE;
        }
    };
    EnumWindows(&Visit::each, reinterpret_cast<LPARAM>(&search));
    // Wine's X11 driver keeps each top-level window's X window in this property.
    const HANDLE x = search.found ? GetPropW(search.found, L"__wine_x11_whole_window") : nullptr;
    return x ? std::to_string(reinterpret_cast<UINT_PTR>(x)) : std::string();
}

// A transparent form is shaped by its movie: the player draws into a layered window with
// per-pixel alpha, and only what the movie draws covers it. The red square shows; the rest
// of the magenta stage is left fully transparent (0 in the window's premultiplied pixels).
// The square is a button: a click on it reaches the windowless player and turns it green.
TEST_F(DrawnForms, ATransparentFormShowsOnlyWhatItsMovieDrawsAndTakesClicksThere) {
    ASSERT_TRUE(clear_);
    std::string window;
    ASSERT_TRUE(waitUntil([&] { return !(window = transparentPlayerWindow(projector_->id(), clear_)).empty(); }, 10000));
    std::optional<ScreenShot> shot;
    const bool drawn = waitOnScreen([&] {
        shot = ScreenShot::take(15000, window);
        return shot && looksLike(shot->pixel(50, 50), RGB(255, 0, 0));
    }, 20000);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(drawn) << looksLike(shot->pixel(50, 50), RGB(255, 0, 0));
    EXPECT_EQ(shot->pixel(130, 100), RGB(0, 0, 0)) << "the stage is not painted";
    EXPECT_EQ(shot->pixel(10, 10), RGB(0, 0, 0)) << "the stage is not painted";

    RECT r;
    GetWindowRect(clear_, &r);
    ASSERT_TRUE(testing_support::runOnX("xdotool mousemove " + std::to_string(r.left + 50) + " " +
                                        std::to_string(r.top + 50) + " click 1"));
    EXPECT_TRUE(waitOnScreen([&] {
        shot = ScreenShot::take(15000, window);
        return shot && looksLike(shot->pixel(50, 50), RGB(0, 255, 0));
    }, 10000)) << "the click on the square did not reach its button";
}

}  // namespace
}  // namespace kelvorn
