// What reaches a window of the tests' own while the keyboard lock is or is not at work:
// the keys and buttons the tests press, counted by the window's procedure.
#pragma once

#include <windows.h>

namespace kelvorn::testing_support {

struct InputTally {
    int tabs = 0;     // Tab down, with or without Alt
    int letters = 0;  // 'X' down
    int rightButtons = 0;
    int leftButtons = 0;

    void count(UINT message, WPARAM wParam) {
        switch (message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (wParam == VK_TAB) ++tabs;
                if (wParam == 'X') ++letters;
                break;
            case WM_RBUTTONDOWN: ++rightButtons; break;
            case WM_LBUTTONDOWN: ++leftButtons; break;
            default: break;
        }
    }
};

}  // namespace kelvorn::testing_support
