// The stand-in drawing and playing real movie content in a control window: shapes with
// gradients, bitmaps and lines where the movie puts them, the frame due after a second at
// the movie's rate, and buttons clicked by a person (xdotool) stopping, playing and moving
// the timeline and raising FSCommand for the host.
#include <windows.h>

#include <gtest/gtest.h>

#include "flashhost/messages.h"
#include "host_fixture.h"
#include "tests/support/projector_harness.h"
#include "tests/player/swf_builder.h"

using namespace kelvorn::flash;
using namespace kelvorn::testing;
using namespace kelvorn::player::testing;

namespace {

// SWF coordinates are in twips, 20 to a pixel.
constexpr int kTwips = 20;

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    // The top byte is masked off, so only the RGB value is compared.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

int channel(uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

::testing::AssertionResult looksLike(uint32_t got, uint32_t want, int tolerance = 40) {
    // Red, green and blue are checked one at a time. Any channel further than `tolerance` from the
    // wanted one fails, e.g. 0x7A8080 against 0x808080 passes at 40.
    for (int shift : {16, 8, 0})
        if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "colour " << got << ", expected about " << want;
    return ::testing::AssertionSuccess();
}

// A windowed player control of the movie's size, playing the movie from a file.
class PlayedMovie {
public:
    PlayedMovie(const std::vector<uint8_t>& swf, int width, int height)
        : host_(40, 40, width + 40, height + 60, RGB(128, 128, 128)) {
        // The host window is 40 pixels wider and 60 taller than the control, which is its child
        // with id 1.
        control_ = createControlWindow(standinModule(), 0, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                                       height, host_.handle(), reinterpret_cast<HMENU>(1), nullptr, nullptr);
        const std::wstring path = writeTempFile(L"drawn.swf", std::string(swf.begin(), swf.end()));
        S1InBlock put{path.c_str(), E_FAIL};
        // The movie is handed to the control as a file path, as a host would do it.
        SendMessageW(control_, FHM_MOVIE_PUT_W, 0, reinterpret_cast<LPARAM>(&put));
        // Loading counts as done once at least one ready-state notification has reached the host.
        // loadedAt_ is taken after that, so timing tests measure from the load.
        loaded_ = pumpUntil([&] { return readyStates() > 0; }, 10000);
        loadedAt_ = GetTickCount();
    }
    bool loaded() const { return loaded_; }
    DWORD loadedAt() const { return loadedAt_; }
    HWND control() const { return control_; }
    HostWindow& host() { return host_; }

    int readyStates() const {
        int n = 0;
        // Adding the bool counts matching notifications as 0 or 1.
        for (const auto& note : host_.notifications) n += note.code == FHN_READY_STATE_CHANGE;
        return n;
    }
    long currentFrame() {
        // The value starts at -1, which comes back if the control leaves the block unchanged.
        N1Block b{-1, E_FAIL};
        SendMessageW(control_, FHM_CURRENT_FRAME, 0, reinterpret_cast<LPARAM>(&b));
        return b.value;
    }
    Frame frame() {
        FramePixels grabbed = controlFrame(control_);
        return {grabbed.width, grabbed.height, std::move(grabbed.pixels)};
    }
    // A person's click at a point of the control, through the X server.
    bool click(int x, int y) {
        RECT r;
        // The window rectangle is in screen coordinates, so the control-relative point is moved by
        // the control's position before xdotool clicks button 1 there.
        GetWindowRect(control_, &r);
        return kelvorn::testing_support::runOnX("xdotool mousemove " + std::to_string(r.left + x) + " " +
                                       std::to_string(r.top + y) + " click 1");
    }
    std::vector<std::wstring> fsCommands() const {
        std::vector<std::wstring> out;
        for (const auto& note : host_.notifications)
            if (note.code == FHN_FSCOMMAND_W && note.texts.size() >= 2) out.push_back(note.texts[0] + L" " + note.texts[1]);
        return out;
    }

private:
    HostWindow host_;
    HWND control_ = nullptr;
    bool loaded_ = false;
    DWORD loadedAt_ = 0;
};

// A DefineShape3 rectangle (pixels) filled with the given fill-style bytes.
std::vector<uint8_t> filledRect(uint16_t id, int x, int y, int w, int h, const std::vector<uint8_t>& fill,
                                const std::vector<uint8_t>& lines = {0}) {
    SwfWriter body;
    // The rectangle is given in pixels and converted, e.g. x = 100 becomes 2000 twips.
    const int x0 = x * kTwips, y0 = y * kTwips, dx = w * kTwips, dy = h * kTwips;
    // The shape has one fill style. The default `lines` of {0} declares no line styles, so a
    // stroke is drawn only when more than that count byte is given.
    body.u16(id).rect(x0, x0 + dx, y0, y0 + dy).u8(1).bytes(fill).bytes(lines);
    const bool stroked = lines.size() > 1;
    // The path starts at the top-left corner and runs right, down, left and up by relative edges,
    // closing at its start.
    body.bytes(ShapeRecords(1, stroked ? 1 : 0)
                   .moveStyle(x0, y0, -1, 1, stroked ? 1 : -1)
                   .lineTo(dx, 0).lineTo(0, dy).lineTo(-dx, 0).lineTo(0, -dy)
                   .end());
    return tag(32, body.take());
}

}  // namespace

TEST(PlayerDrawing, ShapesGradientsBitmapsAndLinesAppearWhereTheMovieDrawsThem) {
    // Left column: a red square over a 2 x 2 bitmap scaled 25 times; right column: a black
    // to white gradient over a blue line.
    SwfWriter gradient;
    // The gradient square spans 32768 units, so these scales stretch it to 100 by 50 pixels around
    // (150, 25). Its two stops, black at ratio 0 and white at 255, therefore run from x = 100 to
    // 200, with mid grey at x = 150.
    gradient.u8(0x10).matrix(150 * kTwips, 25 * kTwips, 100.0 * kTwips / 32768, 50.0 * kTwips / 32768)
        .u8(2).u8(0).rgba(0x000000FF).u8(255).rgba(0xFFFFFFFF);
    SwfWriter bitmapFill;
    // The fill uses bitmap character 9. A scale of 25 * 20 twips per bitmap pixel makes each of
    // the 2 x 2 pixels a 25-pixel square, starting at (0, 50).
    bitmapFill.u8(0x43).u16(9).matrix(0, 50 * kTwips, 25 * kTwips, 25 * kTwips);
    // Four pixels of four bytes each, top row first; the assertions below check their colours.
    const std::vector<uint8_t> pixels = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255};
    SwfWriter lossless;
    // Character 9, format 5, 2 by 2 pixels, with the pixel bytes zlib-compressed.
    lossless.u16(9).u8(5).u16(2).u16(2).bytes(zlibbed(pixels));
    SwfWriter blueLine;
    // One line style, 4 pixels (80 twips) wide.
    blueLine.u8(1).u16(4 * kTwips).rgba(0x0000FFFF);

    MovieOptions o;
    o.width = 200, o.height = 100;
    o.version = 8;
    // Shapes placed at depths 1 to 4 are drawn in that order, each over the earlier ones.
    PlayedMovie played(movie({tag(9, {255, 255, 255}), tag(36, lossless.take()),
                              filledRect(1, 0, 0, 50, 50, SwfWriter().u8(0).rgba(0xFF0000FF).take()),
                              filledRect(2, 0, 50, 50, 50, bitmapFill.take()),
                              filledRect(3, 100, 0, 100, 50, gradient.take()),
                              filledRect(4, 100, 74, 100, 1, SwfWriter().u8(0).rgba(0x0000FFFF).take(), blueLine.take()),
                              place2(1, 1), place2(2, 2), place2(3, 3), place2(4, 4), showFrame()},
                             o),
                       200, 100);
    ASSERT_TRUE(played.loaded());
    const Frame f = played.frame();
    ASSERT_EQ(f.width, 200);
    EXPECT_TRUE(looksLike(f.at(25, 25), 0xFF0000)) << "the red square";
    EXPECT_TRUE(looksLike(f.at(75, 25), 0xFFFFFF)) << "the background";
    // The four checks sample the centres of the 25-pixel cells: 12 and 37 across, 62 and 87 down.
    EXPECT_TRUE(looksLike(f.at(12, 62), 0xFF0000)) << "bitmap, top left pixel";
    EXPECT_TRUE(looksLike(f.at(37, 62), 0x00FF00)) << "bitmap, top right pixel";
    EXPECT_TRUE(looksLike(f.at(12, 87), 0x0000FF)) << "bitmap, bottom left pixel";
    EXPECT_TRUE(looksLike(f.at(37, 87), 0xFFFFFF)) << "bitmap, bottom right pixel";
    EXPECT_TRUE(looksLike(f.at(104, 25), 0x000000)) << "gradient, left end";
    EXPECT_TRUE(looksLike(f.at(150, 25), 0x808080)) << "gradient, middle";
    EXPECT_TRUE(looksLike(f.at(196, 25), 0xFFFFFF)) << "gradient, right end";
    EXPECT_TRUE(looksLike(f.at(150, 75), 0x0000FF)) << "the line";
}

TEST(PlayerDrawing, AnEdgeInsideAPixelPaintsItByTheShareTheShapeCovers) {
    // A black square from 10.5 to 30.5 pixels each way on white: the pixels its edges cut
    // in half are mid grey, the corner pixel (a quarter covered) light grey.
    SwfWriter body;
    // The square is 10.5 pixels from the edge and 20 pixels wide, so it covers 10.5 to 30.5. Pixel
    // 10 (10..11) is half covered, and pixel 30 (30..31) is half covered too.
    const int from = 10 * kTwips + kTwips / 2, side = 20 * kTwips;
    body.u16(1).rect(from, from + side, from, from + side).u8(1).u8(0).rgba(0x000000FF).u8(0);
    body.bytes(ShapeRecords(1, 0).moveStyle(from, from, -1, 1, -1)
                   .lineTo(side, 0).lineTo(0, side).lineTo(-side, 0).lineTo(0, -side).end());
    MovieOptions o;
    o.width = 40, o.height = 40;
    PlayedMovie played(movie({tag(9, {255, 255, 255}), tag(32, body.take()), place2(1, 1), showFrame()}, o), 40, 40);
    ASSERT_TRUE(played.loaded());
    const Frame f = played.frame();
    ASSERT_EQ(f.width, 40);
    // Fully inside or outside, the colour must be nearly exact. Cut pixels get a looser tolerance
    // of 24.
    EXPECT_TRUE(looksLike(f.at(20, 20), 0x000000, 8)) << "inside";
    EXPECT_TRUE(looksLike(f.at(5, 20), 0xFFFFFF, 8)) << "outside";
    for (auto [x, y] : {std::pair{10, 20}, {30, 20}, {20, 10}, {20, 30}})
        EXPECT_TRUE(looksLike(f.at(x, y), 0x808080, 24)) << "edge pixel " << x << "," << y;
    // A quarter black over white leaves three quarters of 255, about 0xC0.
    EXPECT_TRUE(looksLike(f.at(10, 10), 0xC0C0C0, 24)) << "corner pixel";
}

TEST(PlayerTimeline, ShowsTheFrameDueAfterOneSecondAtTheMovieRate) {
    MovieOptions o;
    o.width = 100, o.height = 50, o.frameRate = 24;
    PlayedMovie played(movie(countingFrames(100, 50, 48), o), 100, 50);
    ASSERT_TRUE(played.loaded());
    // Only the rest of the second since loading is pumped, so the wait adds up to about 1000 ms.
    pumpFor(1000 - (GetTickCount() - played.loadedAt()));
    const long frame = played.currentFrame();
    // The red channel divided by 5 is read as the number of the frame the picture shows.
    const int shown = channel(played.frame().at(50, 25), 16) / 5;
    // At 24 frames a second, one second gives frame 24, within one either way.
    EXPECT_NEAR(frame, 24, 1);
    EXPECT_NEAR(shown, frame, 1);  // the picture is the frame's
}

TEST(PlayerButtons, ClicksStopPlayAndMoveTheTimelineAndRaiseFSCommand) {
    MovieOptions o;
    o.width = 200, o.height = 100, o.frameRate = 24;
    auto tags = countingFrames(200, 100, 48);
    const auto button = [](uint16_t id, const std::vector<uint8_t>& actions) {
        SwfWriter w;
        // Each button's one record shows the green square, character 10, followed by the button's
        // actions.
        w.u16(id).u8(0x0F).u16(10).u16(1).matrix(0, 0).u8(0).bytes(actions).u8(0);
        return tag(7, w.take());
    };
    std::vector<std::vector<uint8_t>> head = {
        filledRect(10, 0, 0, 40, 40, SwfWriter().u8(0).rgba(0x00FF00FF).take()),
        button(11, actions::stop()),
        button(12, actions::play()),
        button(13, join({actions::gotoFrame(10), actions::stop()})),
        button(14, actions::getUrl("FSCommand:clicked", "yes")),
        place2(2, 11, 0, 60 * kTwips), place2(3, 12, 50 * kTwips, 60 * kTwips),
        place2(4, 13, 100 * kTwips, 60 * kTwips), place2(5, 14, 150 * kTwips, 60 * kTwips)};
    // The definitions and placements go after the first two tags countingFrames returns.
    tags.insert(tags.begin() + 2, head.begin(), head.end());
    PlayedMovie played(movie(tags, o), 200, 100);
    ASSERT_TRUE(played.loaded());

    // The buttons are 40 pixels square at x = 0, 50, 100 and 150 and y = 60. Each click hits the
    // centre of one button, e.g. (20, 80) for the first.
    ASSERT_TRUE(played.click(20, 80));  // stop
    // The timeline counts as stopped once the frame is the same before and after 150 ms of
    // pumping.
    ASSERT_TRUE(pumpUntil([&] {
        const long a = played.currentFrame();
        pumpFor(150);
        return played.currentFrame() == a;
    }, 5000)) << "the timeline stops";
    const long stopped = played.currentFrame();
    pumpFor(300);
    EXPECT_EQ(played.currentFrame(), stopped);

    ASSERT_TRUE(played.click(70, 80));  // play
    EXPECT_TRUE(pumpUntil([&] { return played.currentFrame() != stopped; }, 5000)) << "it plays again";

    ASSERT_TRUE(played.click(120, 80));  // go to frame 11 and stop there
    // The action's frame number is zero-based, so frame 11 is reported as 10.
    EXPECT_TRUE(pumpUntil([&] { return played.currentFrame() == 10; }, 5000));
    pumpFor(300);
    EXPECT_EQ(played.currentFrame(), 10);
    // A point above the buttons shows the frame's own picture: 5 per frame gives red 50 at frame
    // 10.
    EXPECT_NEAR(channel(played.frame().at(100, 30), 16), 50, 6);

    ASSERT_TRUE(played.click(170, 80));  // FSCommand
    EXPECT_TRUE(pumpUntil([&] { return !played.fsCommands().empty(); }, 5000));
    // "FSCommand:clicked" with argument "yes" must reach the host exactly once, as command
    // "clicked" and argument "yes".
    EXPECT_EQ(played.fsCommands(), (std::vector<std::wstring>{L"clicked yes"}));
}
