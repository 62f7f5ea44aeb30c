// The owners of base/: each releases what it holds at the end of its scope, in an
// order the system accepts, checked through the system's own view of the handles.
#include "base/dib.h"
#include "base/unique_handle.h"
#include "tests/support/message_pump.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvorn::win {
namespace {

TEST(Holders, GdiObjectSelectedIntoAMemoryDcIsDeselectedThenDeleted) {
    // A selected object cannot be deleted: the brush only goes if the guard put the
    // previous brush back first, which the declaration order makes it do.
    HBRUSH raw = nullptr;
    HGDIOBJ original = nullptr;
    {
        const UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
        ASSERT_TRUE(dc);
        original = GetCurrentObject(dc.get(), OBJ_BRUSH);
        const UniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
        raw = brush.get();
        {
            const SelectedObject selected(dc.get(), brush.get());
            EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), raw);
        }
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), original);
        EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
    }
    EXPECT_EQ(GetObjectType(raw), 0u);
}

TEST(Holders, Dib32RowsRunAsTheHeightSays) {
    struct Case {
        int height;
        int rowOfFirstPixel;
    };
    for (const Case c : {Case{4, 3}, Case{-4, 0}}) {
        SCOPED_TRACE(c.height);
        const UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
        std::uint32_t* pixels = nullptr;
        const UniqueBitmap dib = createDib32(dc.get(), 2, c.height, &pixels);
        ASSERT_TRUE(dib);
        ASSERT_NE(pixels, nullptr);
        BITMAP info{};
        ASSERT_TRUE(GetObjectW(dib.get(), sizeof info, &info));
        EXPECT_EQ(info.bmBitsPixel, 32);
        EXPECT_EQ(info.bmWidth, 2);
        EXPECT_EQ(info.bmHeight, 4);
        std::fill(pixels, pixels + 8, 0u);
        pixels[0] = 0x00112233;  // 0x00RRGGBB
        GdiFlush();
        const SelectedObject selected(dc.get(), dib.get());
        EXPECT_EQ(GetPixel(dc.get(), 0, c.rowOfFirstPixel), RGB(0x11, 0x22, 0x33));
    }
}

TEST(Holders, GlobalMemoryAndBstrAreFreedOnceAndCanBeHandedOn) {
    HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(raw, nullptr);
    {
        UniqueGlobal memory(raw);
        UniqueGlobal taken(std::move(memory));
        EXPECT_FALSE(memory);
        EXPECT_EQ(taken.get(), raw);
        EXPECT_EQ(GlobalSize(raw), 16u);
    }
    EXPECT_EQ(GlobalFlags(raw), static_cast<UINT>(GMEM_INVALID_HANDLE));

    UniqueBstr text(SysAllocString(L"kept"));
    ASSERT_TRUE(text);
    EXPECT_EQ(SysStringLen(text.get()), 4u);
    BSTR handedOn = text.release();  // a caller that takes the string frees it itself
    EXPECT_FALSE(text);
    SysFreeString(handedOn);
}

LRESULT CALLBACK paintingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        const PaintDC dc(window);
        const RECT& area = dc.paint().rcPaint;
        const UniqueBrush brush(CreateSolidBrush(RGB(0, 0, 255)));
        FillRect(dc.get(), &area, brush.get());
        SetWindowLongPtrW(window, GWLP_USERDATA, dc ? 1 : -1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Holders, PaintDcValidatesWhatItPainted) {
    const UniqueWindow window(testing_support::makeTestWindow(L"KelvornHoldersTest", paintingProcedure,
                                                              WS_POPUP | WS_VISIBLE, 0, {0, 0, 40, 30}));
    ASSERT_TRUE(window);
    InvalidateRect(window.get(), nullptr, FALSE);
    UpdateWindow(window.get());
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_USERDATA), 1);
    EXPECT_FALSE(GetUpdateRect(window.get(), nullptr, FALSE));
}

}  // namespace
}  // namespace kelvorn::win
