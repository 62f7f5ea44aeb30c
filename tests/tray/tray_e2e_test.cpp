// Real projectors with the tray icon under Wine. The shell side is seen as Wine shows it
// on a bare X server (a "Wine System Tray" window while it holds an icon) by a runtime
// module inside each projector, whose reports land in the stand-in's transcript; the
// icon's mouse messages are posted to the main form as the shell would send them.
#include "tests/support/box_answerer.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::transcriptLines;
using testing_support::visibleWindowOf;

constexpr UINT kTrayMessage = WM_USER + 1;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("tray", name); }

template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 10000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

class TrayRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set"; }
    void TearDown() override {
        projector_.kill();
        DeleteFileW(transcript_.c_str());
    }

    void start(const std::string& projector) { ASSERT_TRUE(projector_.start(fixture(projector), transcript_)); }

    HWND waitForForm(const wchar_t* caption) const {
        HWND window = nullptr;
        waitUntil([&] { return (window = visibleWindowOf(projector_.id(), L"KELVORN3WINDOW", caption)) != nullptr; });
        return window;
    }

    std::string transcript() const { return fileText(transcript_); }

    // The runtime module's reports so far, in order ("tray shown, main hidden, ...").
    std::vector<std::string> observations() const {
        std::vector<std::string> found;
        const std::string quote = "&quot;";
        for (const std::string& line : transcriptLines(transcript(), "reply")) {
            if (line.rfind("kel.TrayProbe.observe\t", 0) != 0) continue;
            const std::size_t open = line.find(quote);
            const std::size_t close = line.rfind(quote);
            if (open != std::string::npos && close > open) {
                found.push_back(line.substr(open + quote.size(), close - open - quote.size()));
            }
        }
        return found;
    }

    std::vector<std::string> waitForObservations(std::size_t count) const {
        std::vector<std::string> found;
        waitUntil([&] { return (found = observations()).size() >= count; }, 20000);
        return found;
    }

    bool waitForTranscript(const std::string& text) const {
        return waitUntil([&] { return transcript().find(text) != std::string::npos; });
    }

    // Host-to-movie calls (CallFunction or SetVariable) of one player instance, 1 being
    // the main form's, that mention `text`, each by its line in the transcript.
    std::vector<std::size_t> callsOf(int instance, const std::string& text) const {
        const std::vector<testing_support::TranscriptLine> lines = testing_support::parseTranscript(transcript());
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool call = lines[i].player == instance && (lines[i].kind == "function" || lines[i].kind == "variable");
            if (call && lines[i].rest.find(text) != std::string::npos) found.push_back(i);
        }
        return found;
    }
    int callsTo(int instance, const std::string& text) const {
        return static_cast<int>(callsOf(instance, text).size());
    }

    void closeNormally(HWND main) {
        PostMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(projector_.handle(), 20000), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(projector_.handle(), &code);
        EXPECT_EQ(code, 0u);
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("tray");
    testing_support::ProjectorProcess projector_;
};

constexpr COLORREF kGreen = RGB(0, 255, 0);

// A pixel in the middle of the first icon Wine's tray window draws (icons sit in square
// cells as high as the window's client area, from its left).
COLORREF trayIconColour() {
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    RECT client{};
    if (!tray || !GetClientRect(tray, &client)) return CLR_INVALID;
    HDC dc = GetDC(tray);
    const COLORREF colour = GetPixel(dc, client.bottom / 2, client.bottom / 2);
    ReleaseDC(tray, dc);
    return colour;
}

bool trayWindowShown() {
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    return tray && IsWindowVisible(tray);
}

TEST_F(TrayRun, IconFromStartUpIsModifiedByMinimiseAndAnswersTheMouse) {
    start("tray.exe");
    HWND main = waitForForm(L"tray main");
    ASSERT_NE(main, nullptr) << transcript();

    // The settings' flag shows the icon at start-up; minimising to the tray then modifies
    // that icon (a second add of it would be refused and the form would stay).
    std::vector<std::string> seen = waitForObservations(2);
    ASSERT_EQ(seen.size(), 2u) << transcript();
    EXPECT_EQ(seen[0], "tray shown, main visible, minimised 0");
    EXPECT_EQ(seen[1], "tray shown, main hidden, minimised 0");
    EXPECT_EQ(visibleWindowOf(projector_.id(), L"#32770", L"ERROR"), nullptr);
    EXPECT_EQ(callsTo(1, "AppMinimize"), 2) << "the legacy call and the event, once";
    const COLORREF defaultIcon = trayIconColour();
    EXPECT_NE(defaultIcon, CLR_INVALID);
    EXPECT_NE(defaultIcon, kGreen) << "the default icon until the movie names a file";

    // Another identifier is not ours; the balloon click calls the balloon's function.
    PostMessageW(main, kTrayMessage, 2, WM_LBUTTONDBLCLK);
    PostMessageW(main, kTrayMessage, 1, NIN_BALLOONUSERCLICK);
    seen = waitForObservations(3);
    ASSERT_EQ(seen.size(), 3u) << transcript();
    EXPECT_EQ(seen[2], "tray shown, main hidden, minimised 0");
    EXPECT_EQ(callsTo(1, "onBalloonClick"), 1);

    // A double click shows the main form again; the icon stays.
    PostMessageW(main, kTrayMessage, 1, WM_LBUTTONDBLCLK);
    seen = waitForObservations(5);
    ASSERT_EQ(seen.size(), 5u) << transcript();
    EXPECT_EQ(seen[3], "tray shown, main visible, minimised 0");
    EXPECT_EQ(seen[4], "tray shown, main visible, minimised 0") << "after the icon file";
    EXPECT_FALSE(IsIconic(main));
    // The icon file's icon (all green) has replaced the default one in the shell.
    EXPECT_TRUE(waitUntil([] { return trayIconColour() == kGreen; })) << std::hex << trayIconColour();

    // The right button and the context-menu key open the tray menu at the cursor.
    for (const UINT mouse : {static_cast<UINT>(WM_RBUTTONDOWN), static_cast<UINT>(WM_CONTEXTMENU)}) {
        PostMessageW(main, kTrayMessage, 1, mouse);
        HWND menu = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (menu = visibleWindowOf(projector_.id(), L"#32768", nullptr)) != nullptr; }))
            << "no tray menu for mouse message " << mouse;
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(waitUntil([&] { return visibleWindowOf(projector_.id(), L"#32768", nullptr) == nullptr; }));
    }

    // Minimising through the system menu sends the main form to the tray as well, and it
    // stays there until the icon brings it back.
    PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(main); }));
    Sleep(300);
    EXPECT_FALSE(IsWindowVisible(main));
    PostMessageW(main, kTrayMessage, 1, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(main) && !IsIconic(main); }));

    closeNormally(main);
    EXPECT_TRUE(waitUntil([] { return !trayWindowShown(); })) << "the icon goes at shutdown";
}

TEST_F(TrayRun, FirstMinimiseAddsTheIconAndARefusedIconLeavesTheFormAndSaysSo) {
    start("notray.exe");
    HWND main = waitForForm(L"notray main");
    ASSERT_NE(main, nullptr) << transcript();
    ASSERT_NE(waitForForm(L"notray second"), nullptr);

    // The last minimise finds the icon's place taken by another registration of the
    // same window and identifier: the shell refuses, and a box says so.
    HWND box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = visibleWindowOf(projector_.id(), L"#32770", L"ERROR")) != nullptr; }, 20000))
        << transcript();
    wchar_t text[128] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    EXPECT_STREQ(text, L"Unable to Set Tray Icon");
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    EXPECT_NE(GetWindow(box, GW_OWNER), main);
    EXPECT_TRUE(IsWindowVisible(main));
    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(box, IDOK)));

    const std::vector<std::string> seen = waitForObservations(5);
    ASSERT_EQ(seen.size(), 5u) << transcript();
    // Without the flag there is no icon until the first minimise to the tray adds it,
    // whichever form asked; the other form is left as it was.
    EXPECT_EQ(seen[0], "tray none, main visible, minimised 0");
    EXPECT_EQ(seen[1], "tray shown, main hidden, minimised 0");
    // Removed through the form interface, the icon is added again by the next minimise.
    EXPECT_EQ(seen[2], "tray none, main visible, minimised 0");
    EXPECT_EQ(seen[3], "tray shown, main hidden, minimised 0");
    // Refused: the form stays as it was (the tray shows the other registration's icon).
    EXPECT_EQ(seen[4], "tray shown, main visible, minimised 0");

    // AppMinimize reaches the main form's movie for each of the three minimises, the
    // refused one included, and never the second form's.
    EXPECT_EQ(callsTo(1, "AppMinimize"), 6);
    EXPECT_EQ(callsTo(2, "AppMinimize"), 0);
    // Each of the two restores restores both forms, the main form first, and the main
    // form hears AppRestore from its own restore and from the application's. (The main
    // form also hears FormRestore from its window coming back from minimised.)
    EXPECT_EQ(callsTo(2, "FormRestore"), 4);
    EXPECT_EQ(callsTo(1, "AppRestore"), 8);
    EXPECT_EQ(callsTo(2, "AppRestore"), 0);
    const std::vector<std::size_t> mainRestored = callsOf(1, "FormRestore"), secondRestored = callsOf(2, "FormRestore");
    ASSERT_FALSE(mainRestored.empty() || secondRestored.empty());
    EXPECT_LT(mainRestored.front(), secondRestored.front());
    closeNormally(main);
}

}  // namespace
}  // namespace kelvorn
