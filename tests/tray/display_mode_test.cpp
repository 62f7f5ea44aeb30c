// The display-mode controller on Wine's DirectDraw: attached to a real window and to none,
// its mode list, and the rule by which the list keeps one entry per size and rate.
#include "forms/display_mode_controller.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <tuple>
#include <vector>

namespace kelvorn {
namespace {

TEST(DisplayModeList, KeepsOneDeepEnoughModePerSizeAndRate) {
    const struct {
        std::vector<DisplayMode> reported;
        std::vector<DisplayMode> kept;
    } cases[] = {
        {{{640, 480, 16, 60}, {640, 480, 32, 60}}, {{640, 480, 32, 60}}},
        {{{640, 480, 32, 60}, {640, 480, 16, 60}}, {{640, 480, 32, 60}}},
        {{{800, 600, 16, 60}, {800, 600, 16, 75}}, {{800, 600, 16, 60}, {800, 600, 16, 75}}},
        {{{640, 480, 8, 60}, {320, 240, 32, 60}, {639, 480, 32, 60}, {640, 479, 32, 60}}, {}},
        {{{1024, 768, 24, 0}, {1024, 768, 32, 0}, {1024, 768, 16, 0}}, {{1024, 768, 32, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<DisplayMode> modes;
        for (const DisplayMode& mode : c.reported) addDisplayMode(modes, mode);
        EXPECT_EQ(modes, c.kept);
    }
}

class AttachedController : public ::testing::Test {
protected:
    DisplayModeController controller;
};

TEST_F(AttachedController, BindsToTheWindowAndListsTheDisplaysModes) {
    HWND window = CreateWindowExW(0, L"STATIC", L"display modes", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    controller.attach(window);
    EXPECT_EQ(controller.window(), window);
    ASSERT_NE(controller.clipper(), nullptr);
    HWND bound = nullptr;
    EXPECT_EQ(controller.clipper()->GetHWnd(&bound), DD_OK);
    EXPECT_EQ(bound, window);
    EXPECT_NE(controller.directDraw2(), nullptr);

    // Xvfb's one display mode at least (1024 x 768 at 24 bits, reported as 32).
    ASSERT_FALSE(controller.displayModes().empty());
    std::set<std::tuple<DWORD, DWORD, DWORD>> seen;
    for (const DisplayMode& mode : controller.displayModes()) {
        EXPECT_GE(mode.width, 640u);
        EXPECT_GE(mode.height, 480u);
        EXPECT_GE(mode.bitsPerPixel, 16u);
        EXPECT_TRUE(seen.insert({mode.width, mode.height, mode.refreshRate}).second) << "one entry per size and rate";
    }

    // Attaching again starts from nothing: the same list, not twice as long.
    const std::size_t count = controller.displayModes().size();
    controller.attach(window);
    EXPECT_EQ(controller.displayModes().size(), count);

    controller.release();
    EXPECT_EQ(controller.directDraw(), nullptr);
    EXPECT_EQ(controller.clipper(), nullptr);
    EXPECT_TRUE(controller.displayModes().empty());
    DestroyWindow(window);
}

TEST_F(AttachedController, AttachesWithoutAWindowForAProjectorWithoutForms) {
    controller.attach(nullptr);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_NE(controller.directDraw(), nullptr);
}

// A borrowed second surface belongs to whoever lent it: releasing the controller leaves
// its reference count alone, while an owned one gives its reference back.
TEST_F(AttachedController, ReleasesOnlyTheSurfacesItOwns) {
    controller.attach(nullptr);
    // The surface's DirectDraw object outlives the controller's releases.
    const auto directDraw = win::ComPtr<IDirectDraw>::share(controller.directDraw());
    DDSURFACEDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    description.dwWidth = 16;
    description.dwHeight = 16;
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&description, &surface, nullptr), DD_OK);

    surface->AddRef();
    controller.setSecondSurface(surface, true);
    controller.release();
    EXPECT_EQ(surface->Release(), 1u) << "the borrowed surface kept both of the lender's references";

    controller.attach(nullptr);
    controller.setSecondSurface(surface, false);
    controller.release();
    EXPECT_EQ(surface->Release(), 0u) << "the owned reference was given back";
}

}  // namespace
}  // namespace kelvorn
