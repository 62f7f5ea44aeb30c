// Real projectors whose movie builds menus and accepts files through a runtime module,
// started under Wine with the stand-in player. Menus are opened and chosen with xdotool as
// a person would; the module reports what each opened menu held, and the stand-in's
// transcript shows what reached the movie.
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::runOnX;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("menus", name); }

// The values a movie received from the calls of one method, in order, as text.
std::vector<std::string> replies(const std::string& transcript, const std::string& method) {
    std::vector<std::string> values;
    for (std::string line : testing_support::transcriptLines(transcript, "reply")) {
        if (line.compare(0, method.size() + 1, method + "\t") != 0) continue;
        std::string value = line.substr(method.size() + 1);
        if (value.rfind("<string>", 0) == 0) value = value.substr(8, value.size() - 8 - 9);
        value = testing_support::xmlDecoded(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values.push_back(value);
    }
    return values;
}

// The i-th value, or a text no test expects when there are fewer.
std::string nth(const std::vector<std::string>& values, std::size_t i) {
    return i < values.size() ? values[i] : "(missing)";
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class MenuProjector : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set"; }
    void TearDown() override {
        projector_.kill();
        DeleteFileW(transcript_.c_str());
    }

    void start(const std::string& projector, const std::wstring& caption) {
        ASSERT_TRUE(projector_.start(fixture(projector), transcript_));
        for (int tick = 0; tick < 1500 && !window_; ++tick) {
            window_ = findWindow(L"KELVORN3WINDOW", caption.c_str());
            if (!window_) Sleep(10);
        }
        ASSERT_NE(window_, nullptr) << "the form did not come up";
    }

    // A visible top-level window of the projector's process by class (and title).
    HWND findWindow(const wchar_t* className, const wchar_t* title = nullptr) const {
        return testing_support::visibleWindowOf(projector_.id(), className, title);
    }

    std::string transcript() const { return fileText(transcript_); }

    bool waitFor(const std::string& text, int milliseconds = 15000) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (transcript().find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }

    // The projector's popup menu window once one is open.
    HWND waitForPopup(int milliseconds = 5000) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (HWND popup = findWindow(L"#32768")) return popup;
            Sleep(20);
        }
        return nullptr;
    }

    POINT clientPoint(int x, int y, HWND window = nullptr) const {
        POINT p{x, y};
        ClientToScreen(window ? window : window_, &p);
        return p;
    }

    // Clicks the bar's first drop-down (just above the client area, at its left) and
    // types `keys` into the open menu.
    void openFirstMenuAndType(const std::string& keys, HWND window = nullptr) {
        const POINT p = clientPoint(12, -GetSystemMetrics(SM_CYMENU) / 2, window);
        ASSERT_TRUE(runOnX("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                           " click 1 sleep 0.5 key " + keys));
    }

    void endProjector() {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(projector_.handle(), 20000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(projector_.handle(), &code);
        EXPECT_EQ(code, 0u);
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("menus");
    testing_support::ProjectorProcess projector_;
    HWND window_ = nullptr;
};

constexpr char kEvent[] = "variable\tkel.__callFunction\tkel.__dispatchEvent!}}v{}!";
constexpr char kCallback[] = "function\t<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>";

TEST_F(MenuProjector, MainContextAndTrayMenusAreBuiltOpenedAndClicked) {
    start("menus.exe", L"menus");
    EXPECT_EQ(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "no form takes drops until told to";
    ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.bar")) << transcript();
    std::string text = transcript();

    const auto heights = replies(text, "kel.MenuProbe.height");
    const auto watched = replies(text, "kel.MenuProbe.watch");
    ASSERT_EQ(heights.size(), 1u);
    ASSERT_EQ(watched.size(), 1u);
    const int plain = std::stoi(watched[0]);
    const int menuHeight = GetSystemMetrics(SM_CYMENU);
    EXPECT_EQ(heights[0], std::to_string(plain + menuHeight) + ",2") << "the window grows by the bar";
    EXPECT_EQ(nth(replies(text, "kel.MenuProbe.op"), 0), "normal,normal") << "both menu-type texts start normal";
    // Items are appended at once; separators, checks and grey wait for the next opening,
    // and an item for an unknown drop-down is not added.
    EXPECT_EQ(nth(replies(text, "kel.MenuProbe.bar"), 0), "File:Save & Exit (now)|Open|Gray / Edit:Copy");

    {
        SCOPED_TRACE("function mode");
        openFirstMenuAndType("Down Return");
        ASSERT_TRUE(waitFor(std::string(kCallback) + "onMenuClick_Save__Exit__now_!}}v{}!true</string>"))
            << transcript();
        text = transcript();
        const std::size_t event =
            text.find(std::string(kEvent) +
                      "MenuClick_Save__Exit__now_!}}v{}!Menu.Main!}}v{}!!}}v{}!status<{v}>true\n");
        ASSERT_NE(event, std::string::npos) << text;
        EXPECT_LT(event, text.find("onMenuClick_Save__Exit__now_")) << "the event goes before the function call";
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.opened"));
        // The leading separator is left out, the two in a row both shown.
        EXPECT_EQ(nth(replies(transcript(), "kel.MenuProbe.opened"), 0), "File:Save & Exit (now)|---|---|Open*|Gray~");
    }
    {
        SCOPED_TRACE("variable mode, removed and hidden items");
        for (int tick = 0; tick < 500 && replies(transcript(), "kel.MenuProbe.bar").size() < 2; ++tick) Sleep(20);
        text = transcript();
        ASSERT_EQ(replies(text, "kel.MenuProbe.bar").size(), 2u) << text;
        EXPECT_EQ(nth(replies(text, "kel.MenuProbe.bar"), 1), "File:Save & Exit (now)|---|---|Open*|Gray~ / Edit:Copy")
            << "a removed item stays until the menu opens again";
        openFirstMenuAndType("Right Down Return");
        ASSERT_TRUE(waitFor("variable\tmenu_Copy\ttrue\n")) << transcript();
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.stage\t<string>3</string>"));
        text = transcript();
        EXPECT_EQ(nth(replies(text, "kel.MenuProbe.opened"), 1), "File:Gray~ / Edit:Copy");
        EXPECT_EQ(count(text, "!MenuClick_Copy!"), 1u) << "one click, one event";
        EXPECT_EQ(text.find("onMenuClick_Copy"), std::string::npos) << "no function call in variable mode";
    }
    {
        SCOPED_TRACE("frame mode, an item shown again");
        openFirstMenuAndType("Down Return");
        ASSERT_TRUE(waitFor("method\tTGotoLabel\t/ Open\n")) << transcript();
        for (int tick = 0; tick < 500 && replies(transcript(), "kel.MenuProbe.height").size() < 3; ++tick) Sleep(20);
        text = transcript();
        EXPECT_EQ(nth(replies(text, "kel.MenuProbe.opened"), 2), "File:Open*|Gray~") << "back in its id place";
        const auto after = replies(text, "kel.MenuProbe.height");
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[1], std::to_string(plain + menuHeight) + ",1");
        EXPECT_EQ(after[2], std::to_string(plain) + ",0") << "the last drop-down gives the height back, the bar stays";
    }
    {
        SCOPED_TRACE("context menu");
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.stage\t<string>5</string>"));
        const POINT click = clientPoint(150, 120);
        // The form's right button is in ignore mode: the release still opens the menu.
        ASSERT_TRUE(runOnX("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) +
                           " click 3"));
        HWND popup = waitForPopup();
        ASSERT_NE(popup, nullptr) << "no context menu";
        RECT r{};
        GetWindowRect(popup, &r);
        EXPECT_EQ(r.left, click.x);
        EXPECT_EQ(r.bottom, click.y) << "bottom-aligned at the click point";
        ASSERT_TRUE(runOnX("xdotool key Up Return"));
        ASSERT_TRUE(waitFor(std::string(kCallback) + "onContextMenuClick_Two!}}v{}!true</string>")) << transcript();
        EXPECT_TRUE(
            waitFor(std::string(kEvent) + "ContextMenuClick_Two!}}v{}!Menu.Context!}}v{}!!}}v{}!status<{v}>true"));
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.stage\t<string>6</string>"));
        EXPECT_EQ(nth(replies(transcript(), "kel.MenuProbe.opened"), 3), ":Save & Exit (now)~|---|Two*");

        // Switched off: a right click opens nothing.
        ASSERT_TRUE(runOnX("xdotool click 3"));
        EXPECT_EQ(waitForPopup(1500), nullptr);
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.stage\t<string>7</string>"));
        EXPECT_EQ(nth(replies(transcript(), "kel.MenuProbe.opened"), 4), "");
    }
    {
        SCOPED_TRACE("context menu on again, then the tray menu");
        ASSERT_TRUE(runOnX("xdotool click 3"));
        ASSERT_NE(waitForPopup(), nullptr) << "switched on again, the context menu opens";
        ASSERT_TRUE(runOnX("xdotool key Escape"));
        for (int tick = 0; tick < 250 && findWindow(L"#32768"); ++tick) Sleep(20);
        // The tray icon's right click, as the shell reports it to the main form (the
        // icon's identifier is 1); the menu opens at the cursor, with no switch needed.
        PostMessageW(window_, WM_USER + 1, 1, WM_RBUTTONDOWN);
        ASSERT_NE(waitForPopup(), nullptr) << "no tray menu";
        ASSERT_TRUE(runOnX("xdotool key Up Return"));
        ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.stage\t<string>8</string>")) << transcript();
        text = transcript();
        EXPECT_NE(text.find(std::string(kEvent) + "TrayMenuClick_Go_Home!}}v{}!Menu.Tray!}}v{}!!}}v{}!status<{v}>true"),
                  std::string::npos);
        EXPECT_NE(text.find("method\tTGotoLabel\t/ Go_Home\n"), std::string::npos) << text;
        const auto operations = replies(text, "kel.MenuProbe.op");
        EXPECT_EQ(nth(operations, operations.size() - 1), "traytype,contexttype");
        EXPECT_EQ(count(text, "TrayMenuClick_"), 1u);
        EXPECT_EQ(nth(replies(text, "kel.MenuProbe.opened"), 5), ":Save & Exit (now)~|---|Two* / :One~|---|Go Home*");
    }
    endProjector();
}

// Each form numbers its own main menu from the start of the main-menu range, so the
// second form's first item has the number of the main form's first item; neither may
// meet a tray or context id, or one click would be dispatched twice.
TEST_F(MenuProjector, AClickOnASecondFormsMenuReachesThatFormAlone) {
    start("two_forms.exe", L"first");
    ASSERT_TRUE(waitFor("1\treply\tkel.MenuProbe.stage\t<string>1</string>")) << transcript();
    ASSERT_TRUE(waitFor("2\treply\tkel.MenuProbe.stage\t<string>2</string>")) << transcript();
    HWND second = findWindow(L"KELVORN3WINDOW", L"second");
    ASSERT_NE(second, nullptr);
    openFirstMenuAndType("Down Return", second);
    ASSERT_TRUE(waitFor(std::string("2\t") + kCallback + "onMenuClick_Run!}}v{}!true</string>")) << transcript();
    Sleep(300);
    const std::string text = transcript();
    EXPECT_NE(text.find(std::string("2\t") + kEvent + "MenuClick_Run!}}v{}!Menu.Main"), std::string::npos);
    EXPECT_EQ(count(text, "MenuClick_"), 2u) << "one event and one call, nothing else:\n" << text;
    endProjector();
}

TEST_F(MenuProjector, FilesDroppedOnAFormThatAcceptsThemReachTheMovie) {
    start("drops.exe", L"drops");
    ASSERT_TRUE(waitFor("reply\tkel.MenuProbe.acceptsFiles\t<string>false</string>\n")) << transcript();
    ASSERT_TRUE(waitFor("DragDrop")) << transcript();
    // One argument for the legacy handler, an array of doubled backslashes for the event
    // (the transcript doubles every backslash once more).
    const std::string legacy = std::string(kCallback) + "onDragDrop!}}v{}!C:\\\\a.txt|D:\\\\b c.txt</string>";
    const std::string event = std::string(kEvent) + "DragDrop!}}v{}!Application!}}v{}!!}}v{}!files<{v}>"
                                                    "[\"C:\\\\\\\\a.txt\",\"D:\\\\\\\\b c.txt\"]\n";
    ASSERT_TRUE(waitFor(event)) << transcript();
    EXPECT_NE(transcript().find(legacy), std::string::npos) << transcript();
    // A drop of no files still raises both, with an empty list.
    ASSERT_TRUE(waitFor(std::string(kEvent) + "DragDrop!}}v{}!Application!}}v{}!!}}v{}!files<{v}>[]\n"))
        << transcript();
    EXPECT_NE(transcript().find(std::string(kCallback) + "onDragDrop!}}v{}!</string>"), std::string::npos);
    ASSERT_TRUE(waitFor("\tend\n")) << transcript();

    // "&", "<", ">" and a literal entity are escaped once on the way to the player, so the
    // movie gets them back exactly: in a reply and in an event's argument (a file name).
    const std::string text = transcript();
    EXPECT_EQ(nth(replies(text, "kel.MenuProbe.echo"), 0), "a&b<c>&lt;") << text;
    const std::string escapedDrop = "onDragDrop!}}v{}!C:\\\\a&amp;b&lt;c&gt;&amp;lt;.txt</string>";
    std::string heard = "(missing)";
    for (const std::string& line : testing_support::transcriptLines(text, "function")) {
        if (line.find(escapedDrop) == std::string::npos) continue;
        const std::size_t open = line.find("<string>") + 8;
        heard = testing_support::xmlDecoded(line.substr(open, line.rfind("</string>") - open));
    }
    EXPECT_EQ(heard, "onDragDrop!}}v{}!C:\\\\a&b<c>&lt;.txt") << text;
    const auto accepts = replies(transcript(), "kel.MenuProbe.acceptsFiles");
    EXPECT_EQ(accepts, (std::vector<std::string>{"false", "true", "false"}));
    EXPECT_EQ(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "refused again";
    endProjector();
}

}  // namespace
}  // namespace kelvorn
