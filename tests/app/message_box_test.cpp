// Message boxes answered as a person would: once the box is on the screen, an xdotool
// process on the X side moves the pointer onto one of its buttons and clicks; the box's
// result code must be the one of that button.
#include "bridge/system_helpers.h"

#include "base/unique_handle.h"

#include "tests/support/box_answerer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

namespace kelvorn {
namespace {

// Watches for the box from another thread: records its button texts once it is visible,
// has the button clicked, and closes the box if the click never lands, so that a broken
// clicker fails the test instead of hanging it.
struct BoxWatch {
    std::wstring caption;
    int button = IDOK;
    std::wstring okText;
    std::wstring cancelText;
    std::atomic<bool> done{false};
    std::atomic<bool> clicked{false};
    std::atomic<bool> timedOut{false};

    static DWORD WINAPI run(void* parameter) {
        auto* watch = static_cast<BoxWatch*>(parameter);
        for (int tick = 0; tick < 3000 && !watch->done; ++tick) {
            HWND box = FindWindowW(L"#32770", watch->caption.c_str());
            if (!watch->clicked && box && IsWindowVisible(box)) {
                wchar_t text[64] = L"";
                if (GetDlgItemTextW(box, IDOK, text, 64)) watch->okText = text;
                if (GetDlgItemTextW(box, IDCANCEL, text, 64)) watch->cancelText = text;
                watch->clicked = testing_support::startClickOn(GetDlgItem(box, watch->button));
            }
            Sleep(10);
        }
        if (!watch->done) {
            watch->timedOut = true;
            if (HWND box = FindWindowW(L"#32770", watch->caption.c_str())) PostMessageW(box, WM_CLOSE, 0, 0);
        }
        return 0;
    }
};

struct Answer {
    const char* name;
    std::uint16_t style;
    int button;  // the control id of the button clicked
    int expected;
};

class MessageBoxAnswered : public ::testing::TestWithParam<Answer> {};

TEST_P(MessageBoxAnswered, ReturnsTheCodeOfTheClickedButton) {
    const Answer& answer = GetParam();
    SystemHelpers helpers;
    BoxWatch watch;
    watch.caption = L"kelvorn box " + std::wstring(answer.name, answer.name + std::strlen(answer.name));
    watch.button = answer.button;
    win::UniqueHandle watcher(CreateThread(nullptr, 0, BoxWatch::run, &watch, 0, nullptr));
    ASSERT_TRUE(watcher);

    const int result = helpers.showMessage(L"Click the button this test names.", watch.caption, answer.style, nullptr);
    watch.done = true;
    WaitForSingleObject(watcher.get(), INFINITE);

    ASSERT_TRUE(watch.clicked) << "the button was never clicked";
    ASSERT_FALSE(watch.timedOut) << "the click did not end the box";
    EXPECT_EQ(result, answer.expected);
    EXPECT_FALSE(helpers.relabelHookInstalled());
    if (answer.style & 0x2000) {
        EXPECT_EQ(watch.okText, L"&Abort");
        EXPECT_EQ(watch.cancelText, L"&Ignore");
    } else if ((answer.style & 0xFF00) == 0x0200) {
        // Relabelling stays with its own boxes.
        EXPECT_NE(watch.okText, L"&Abort");
        EXPECT_NE(watch.cancelText, L"&Ignore");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxAnswered,
    ::testing::Values(Answer{"warning_ok", 0x0108, IDOK, 16},
                      Answer{"ok_cancel_ok", 0x0204, IDOK, 16},
                      Answer{"ok_cancel_cancel", 0x0204, IDCANCEL, 2},
                      Answer{"retry", 0x0401, IDRETRY, 32},
                      Answer{"retry_cancel_cancel", 0x0400, IDCANCEL, 2},
                      Answer{"yes", 0x0802, IDYES, 64},
                      Answer{"no", 0x0802, IDNO, 8},
                      Answer{"yes_no_cancel_cancel", 0x1000, IDCANCEL, 2},
                      Answer{"abort", 0x2008, IDOK, 1},
                      Answer{"ignore", 0x2000, IDCANCEL, 4},
                      Answer{"unlisted_buttons_ok", 0x4000, IDOK, 16}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvorn
