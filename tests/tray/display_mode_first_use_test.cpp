// The display-mode controller makes DirectDraw on first use, not when start-up attaches
// it: in a process of its own, so that no earlier test has loaded DirectDraw already.
#include "forms/display_mode_controller.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace kelvorn {
namespace {

TEST(DisplayModeControllerFirstUse, AttachingLoadsNoDirectDrawAndTheFirstUseMakesIt) {
    ASSERT_EQ(GetModuleHandleW(L"ddraw.dll"), nullptr) << "something loaded DirectDraw before the test";
    HWND window = CreateWindowExW(0, L"STATIC", L"first use", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    DisplayModeController controller;
    controller.attach(window);
    EXPECT_EQ(GetModuleHandleW(L"ddraw.dll"), nullptr) << "attaching loaded DirectDraw";

    IDirectDrawClipper* clipper = controller.clipper();
    ASSERT_NE(clipper, nullptr);
    EXPECT_NE(GetModuleHandleW(L"ddraw.dll"), nullptr);
    HWND bound = nullptr;
    EXPECT_EQ(clipper->GetHWnd(&bound), DD_OK);
    EXPECT_EQ(bound, window);
    EXPECT_NE(controller.directDraw2(), nullptr);
    EXPECT_FALSE(controller.displayModes().empty());
    EXPECT_EQ(controller.clipper(), clipper) << "a second use makes nothing new";

    controller.release();
    DestroyWindow(window);
}

}  // namespace
}  // namespace kelvorn
