// The splash: real projectors under Wine whose splash is read back from screenshots of the
// X screen and whose SplashClosed is read from the stand-in's transcript, and the splash
// window itself in this process for how long it stays.
#include "app/splash_window.h"
#include "tests/support/projector_harness.h"
#include "tests/support/screen_shot.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::ScreenShot;
using testing_support::visibleWindowOf;
using testing_support::waitUntil;

constexpr wchar_t kSplashClass[] = L"KELVORN3SPLASHWINDOW";

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("startup", name); }

std::vector<std::uint8_t> sourceFixture(const std::string& name) {
    const std::string text = fileText(testing_support::treePath("KELVORN_SOURCE_DIR", "/tests/startup/fixtures/" + name));
    return {text.begin(), text.end()};
}

bool sameColour(COLORREF seen, COLORREF expected) {
    const auto close = [](int a, int b) { return std::abs(a - b) <= 4; };
    return close(GetRValue(seen), GetRValue(expected)) && close(GetGValue(seen), GetGValue(expected)) &&
           close(GetBValue(seen), GetBValue(expected));
}

std::string colourText(COLORREF colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

// The four quarters of a picture stretched over the splash at (312, 234), 400 x 300: each
// quarter's middle, and a point of it beside the middle of the window, where a picture
// shown at its own 100 x 75 pixels would not reach.
struct Probe {
    POINT at;
    int quarter;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
};
const Probe kProbes[] = {
    {{412, 309}, 0}, {{612, 309}, 1}, {{412, 459}, 2}, {{612, 459}, 3},
    {{502, 374}, 0}, {{522, 374}, 1}, {{502, 394}, 2}, {{522, 394}, 3},
};

class SplashRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
        ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    }
    void TearDown() override {
        projector_.kill();
        DeleteFileW(transcript_.c_str());
    }

    void start(const std::string& projector) { ASSERT_TRUE(projector_.start(fixture(projector + ".exe"), transcript_)); }

    HWND splash() const { return visibleWindowOf(projector_.id(), kSplashClass); }

    // A screenshot taken while the splash is up whose first probe shows `firstColour`
    // (the first ones may come before the picture is painted); nullopt when none did.
    std::optional<ScreenShot> shotOfSplash(COLORREF firstColour) const {
        std::optional<ScreenShot> shot;
        for (int attempt = 0; attempt < 10 && splash(); ++attempt) {
            shot = ScreenShot::take();
            if (shot && sameColour(shot->pixel(kProbes[0].at.x, kProbes[0].at.y), firstColour)) return shot;
        }
        return shot;
    }

    void expectQuarters(const ScreenShot& shot, const COLORREF (&colours)[4]) const {
        for (const Probe& probe : kProbes) {
            const COLORREF seen = shot.pixel(probe.at.x, probe.at.y);
            EXPECT_TRUE(sameColour(seen, colours[probe.quarter]))
                << "at (" << probe.at.x << ", " << probe.at.y << "): " << colourText(seen) << " instead of "
                << colourText(colours[probe.quarter]);
        }
    }

    std::string transcript() const { return fileText(transcript_); }

    // How often the main form's player was told, by either call, that the splash closed.
    int splashClosedCalls(const std::string& value) const {
        int count = 0;
        for (const testing_support::TranscriptLine& line : testing_support::parseTranscript(transcript())) {
            if (line.player == 1 && line.kind == "variable" && line.rest == "kel.__callFunction\t" + value) ++count;
        }
        return count;
    }

    // The main form with its movie loaded (after the splash); null before.
    HWND formWithMovie() const {
        HWND form = visibleWindowOf(projector_.id(), L"KELVORN3WINDOW", L"main form");
        return form && transcript().find("\tload\t") != std::string::npos ? form : nullptr;
    }
    HWND waitForMovie() const {
        HWND form = nullptr;
        waitUntil([&] { return (form = formWithMovie()) != nullptr; });
        return form;
    }

    void closeNormally(HWND form) {
        PostMessageW(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(projector_.finish(20000), 0u);
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("startup");
    testing_support::ProjectorProcess projector_;
};

const std::string kLegacyCall = "onSplashClosed!}}v{}!";
const std::string kEventCall = "kel.__dispatchEvent!}}v{}!SplashClosed!}}v{}!Application!}}v{}!!}}v{}!status<{v}>true";

TEST_F(SplashRun, PictureIsStretchedOverTheCentredWindowThenTheMovieHearsOnce) {
    start("quarters");
    HWND window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = splash()) != nullptr; })) << transcript();
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 312);
    EXPECT_EQ(rect.top, 234);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    HWND owner = GetWindow(window, GW_OWNER);
    wchar_t ownerClass[64] = L"";
    GetClassNameW(owner, ownerClass, 64);
    EXPECT_STREQ(ownerClass, L"KELVORN3WINDOW") << "owned by the main form";
    EXPECT_EQ(transcript().find("\tload\t"), std::string::npos) << "the movie waits for the splash";

    const COLORREF quarters[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    const std::optional<ScreenShot> shot = shotOfSplash(quarters[0]);
    ASSERT_TRUE(shot.has_value()) << "no screenshot while the splash was up";
    expectQuarters(*shot, quarters);

    HWND form = waitForMovie();
    ASSERT_NE(form, nullptr) << transcript();
    EXPECT_EQ(splash(), nullptr);
    EXPECT_EQ(splashClosedCalls(kLegacyCall), 1) << transcript();
    EXPECT_EQ(splashClosedCalls(kEventCall), 1) << transcript();
    closeNormally(form);
    EXPECT_EQ(splashClosedCalls(kLegacyCall), 1);
    EXPECT_EQ(splashClosedCalls(kEventCall), 1);
}

TEST_F(SplashRun, PalettePictureShowsItsOwnColours) {
    start("palette");
    ASSERT_TRUE(waitUntil([&] { return splash() != nullptr; })) << transcript();
    const COLORREF table[4] = {RGB(255, 128, 0), RGB(128, 0, 255), RGB(0, 128, 128), RGB(255, 192, 203)};
    const std::optional<ScreenShot> shot = shotOfSplash(table[0]);
    ASSERT_TRUE(shot.has_value()) << "no screenshot while the splash was up";
    expectQuarters(*shot, table);
    HWND form = waitForMovie();
    ASSERT_NE(form, nullptr) << transcript();
    closeNormally(form);
}

TEST_F(SplashRun, PictureThatIsNoBmpEndsTheWaitAtOnce) {
    // The settings ask for a minute of splash; the picture's header promises more pixels
    // than the file holds, so nothing is shown and the projector goes on at once.
    start("not_bmp");
    bool splashSeen = false;
    HWND form = nullptr;
    waitUntil([&] {
        splashSeen = splashSeen || splash() != nullptr;
        return (form = formWithMovie()) != nullptr;
    });
    ASSERT_NE(form, nullptr) << transcript();
    EXPECT_FALSE(splashSeen);
    EXPECT_EQ(splashClosedCalls(kLegacyCall), 0);
    closeNormally(form);
}

// The splash window in this process, with no form to tell: how long the wait lasts.
DWORD waitMilliseconds(SplashWindow& splash) {
    const DWORD start = timeGetTime();
    splash.waitUntilDone();
    return timeGetTime() - start;
}

TEST(SplashWindow, WaitLastsTheDurationAndEndsAtTheFirstTickForZero) {
    const std::vector<std::uint8_t> picture = sourceFixture("quarters.bmp");
    ASSERT_FALSE(picture.empty());
    HINSTANCE instance = GetModuleHandleW(nullptr);
    SplashWindow splash;

    ASSERT_TRUE(splash.showSplash(picture, 0, nullptr, instance, 10, 10, 100, 75, nullptr));
    HWND window = splash.window();
    EXPECT_TRUE(IsWindowVisible(window));
    const DWORD zero = waitMilliseconds(splash);
    EXPECT_TRUE(splash.done());
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden at its end";
    EXPECT_LT(zero, 1000u) << "duration 0 ends at the first tick, about 20 ms";
    RecordProperty("duration_0_wait_ms", static_cast<int>(zero));
    splash.closeSplash();
    EXPECT_FALSE(IsWindow(window));

    // Alt+F4 on the popup (WM_CLOSE) does not cut the splash short.
    ASSERT_TRUE(splash.showSplash(picture, 400, nullptr, instance, 10, 10, 100, 75, nullptr));
    PostMessageW(splash.window(), WM_CLOSE, 0, 0);
    const DWORD full = waitMilliseconds(splash);
    EXPECT_GE(full, 400u);
    EXPECT_TRUE(splash.done());
    RecordProperty("duration_400_wait_ms", static_cast<int>(full));
    splash.closeSplash();

    // Refused pictures show nothing, and the wait ends at once.
    for (const char* refused : {"not_bmp.bmp", "plain_script.txt"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(splash.showSplash(sourceFixture(refused), 60000, nullptr, instance, 10, 10, 100, 75, nullptr));
        EXPECT_EQ(splash.window(), nullptr);
        EXPECT_LT(waitMilliseconds(splash), 1000u);
    }
}

}  // namespace
}  // namespace kelvorn
