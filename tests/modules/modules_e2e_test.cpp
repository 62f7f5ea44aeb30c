// The standard runtime modules in a real projector under Wine with the stand-in player.
// The movie's script calls every module; the "#=" and "#~" lines above its calls give the
// expected replies, which are checked here against the transcript in order. Between the
// stages a person (xdotool) clicks a menu item the movie added and answers the file dialog
// the movie opened; what the modules did is also read back from outside the projector.
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::runOnX;

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("modules", name); }
std::wstring scratch(const std::string& name = {}) {
    return testing_support::treePath("KELVORN_BINARY_DIR", "/tests/modules/scratch" + (name.empty() ? "" : "/" + name));
}

struct ExpectedReply {
    std::string command;
    bool pattern = false;  // "#~": a regular expression; "#=": the exact reply
    std::string reply;
    int line = 0;
    bool checked = false;  // a call without an expectation line answers anything
};

// The calls of the script with what each must answer.
std::vector<ExpectedReply> expectations(const std::string& script) {
    std::vector<ExpectedReply> calls;
    ExpectedReply pending;
    int number = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.rfind("#= ", 0) == 0 || line.rfind("#~ ", 0) == 0) {
            pending.pattern = line[1] == '~';
            pending.reply = line.substr(3);
            pending.checked = true;
        } else if (line.rfind("call ", 0) == 0) {
            const std::size_t space = line.find(' ', 5);
            pending.command = line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
            pending.line = number;
            calls.push_back(pending);
            pending = {};
        }
    }
    return calls;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The reply as the module wrote it: the host's return-value escaping undone (entities,
// doubled backslashes, and the quotes of an object, which travel as "@q@").
std::string moduleReply(const std::string& field) {
    // The transcript's own escapes first.
    std::string value;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            value += field[i];
            continue;
        }
        const char c = field[++i];
        value += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    if (value.rfind("<string>", 0) == 0 && value.size() >= 17) value = value.substr(8, value.size() - 17);
    value = testing_support::xmlDecoded(value);
    replaceAll(value, "\\\\", "\\");
    if (!value.empty() && value.front() == '{') replaceAll(value, "@q@", "\"");
    return value;
}

class ModulesProjector : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(scratch()), error);
        ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(scratch())));
        // A file nobody else may write while the test runs.
        locked_.reset(CreateFileW(scratch("locked.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(locked_.get(), INVALID_HANDLE_VALUE);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KelvornModulesTest");
    }
    void TearDown() override {
        projector_.kill();
        DeleteFileW(transcript_.c_str());
    }

    std::string transcript() const { return fileText(transcript_); }

    bool waitFor(const std::string& text, int milliseconds = 60000) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (transcript().find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }

    HWND waitForWindow(const wchar_t* className, int milliseconds = 30000) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (HWND window = testing_support::visibleWindowOf(projector_.id(), className)) return window;
            Sleep(20);
        }
        return nullptr;
    }

    // True once the movie made the call and a dialog of the projector is up.
    bool waitForDialogAfter(const std::string& call) const {
        return waitFor("reply\t" + call) && waitForWindow(L"#32770") != nullptr;
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("modules");
    testing_support::ProjectorProcess projector_;
    win::UniqueHandle locked_;
};

TEST_F(ModulesProjector, EveryModuleAnswersAMovieAndAPersonClicksAndChooses) {
    ASSERT_TRUE(projector_.start(fixture("modules.exe"), transcript_));
    HWND form = waitForWindow(L"KELVORN3WINDOW");
    ASSERT_NE(form, nullptr) << "the form did not come up";

    {
        SCOPED_TRACE("a menu item the movie added, clicked");
        ASSERT_TRUE(waitFor("reply\tkel.Menu.Main.setmenuType\t<string>true</string>")) << transcript();
        POINT bar{12, -GetSystemMetrics(SM_CYMENU) / 2};
        ClientToScreen(form, &bar);
        ASSERT_TRUE(runOnX("xdotool mousemove " + std::to_string(bar.x) + " " + std::to_string(bar.y) +
                           " click 1 sleep 0.5 key Down Return"));
        ASSERT_TRUE(waitFor("MenuClick_Open_Thing!}}v{}!Menu.Main!}}v{}!!}}v{}!status<{v}>true")) << transcript();
        EXPECT_TRUE(waitFor("<invoke name=\"KELAS3EVENTCALLBACK\"><arguments><string>onMenuClick_Open_Thing!}}v{}!true"))
            << "function mode calls the movie's handler too";
    }
    {
        SCOPED_TRACE("the file dialog the movie opened, answered");
        HWND dialog = waitForWindow(L"#32770");
        ASSERT_NE(dialog, nullptr) << transcript();
        wchar_t title[64] = L"";
        GetWindowTextW(dialog, title, 64);
        EXPECT_EQ(std::wstring(title), L"Pick a text");
        // The dialog opens in the default directory: the name alone is enough.
        ASSERT_TRUE(runOnX("xdotool sleep 0.5 type --delay 30 utf8.txt; xdotool sleep 0.3 key Return"));
        ASSERT_TRUE(waitFor("reply\tkel.Dialogs.BrowseFile.show")) << transcript();
    }
    {
        SCOPED_TRACE("the save dialog, then the folder dialog");
        ASSERT_TRUE(waitForDialogAfter("kel.Dialogs.BrowseFileUnicode.setdefaultExtension"));
        ASSERT_TRUE(runOnX("xdotool sleep 0.5 type --delay 30 saved; xdotool sleep 0.3 key Return"));
        ASSERT_TRUE(waitForDialogAfter("kel.Dialogs.BrowseFolder.setdefaultDirectory"));
        ASSERT_TRUE(runOnX("xdotool sleep 0.5 key Return"));
        ASSERT_TRUE(waitFor("\tend\n")) << transcript();
    }

    const std::string text = transcript();
    std::vector<std::pair<std::string, std::string>> replies;
    for (const auto& line : testing_support::transcriptLines(text, "reply")) {
        const std::size_t tab = line.find('\t');
        replies.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : moduleReply(line.substr(tab + 1)));
    }
    const auto calls = expectations(fileText(fixture("modules_script.txt")));
    ASSERT_EQ(replies.size(), calls.size()) << text;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const ExpectedReply& call = calls[i];
        SCOPED_TRACE("script line " + std::to_string(call.line) + ": " + call.command);
        ASSERT_EQ(replies[i].first, call.command);
        if (!call.checked) continue;
        if (call.pattern) EXPECT_TRUE(std::regex_search(replies[i].second, std::regex(call.reply))) << replies[i].second;
        else EXPECT_EQ(replies[i].second, call.reply);
    }

    // What the modules did, seen from outside.
    RECT placed{};
    GetWindowRect(form, &placed);
    EXPECT_EQ(placed.left, 123) << "kel.Forms.setx moves the window";
    EXPECT_EQ(placed.top, 77);
    EXPECT_EQ(fileText(scratch("utf8.txt")), "Grüße, 世界 — ½ \"quoted\"\nline two") << "UTF-8 without a mark";
    EXPECT_EQ(fileText(scratch("utf16.txt")).substr(0, 4), std::string("\xFF\xFEG\0", 4)) << "UTF-16 with its mark";
    EXPECT_EQ(fileText(scratch("pieces.bin")), std::string("\x01\x02\x03\x04"));
    for (int waited = 0; waited < 10000 && fileText(scratch("started.txt")).empty(); waited += 50) Sleep(50);
    EXPECT_EQ(fileText(scratch("started.txt")), "one") << "Process.run starts the program";
    EXPECT_NE(text.find("function\t<invoke name=\"onPing\" returntype=\"xml\"><arguments><string>a,b</string>"
                        "<string>c</string></arguments></invoke>"),
              std::string::npos)
        << "Forms.callFunction reaches the form's movie";
    HKEY left = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KelvornModulesTest", 0, KEY_READ, &left), ERROR_SUCCESS)
        << "the registry test leaves nothing behind";

    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(projector_.finish(20000), 0u);
}

}  // namespace
}  // namespace kelvorn
