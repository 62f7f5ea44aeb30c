// Real projectors locked with a password, under Wine: the dialog is answered through the
// X server as a person would (xdotool clicks and types), and what follows is read from
// the windows, the exit code, the stand-in's transcript and the projector's temporary
// path, which each run gets to itself.
#include "bridge/system_helpers.h"
#include "tests/support/box_answerer.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::runOnX;
using testing_support::visibleWindowOf;
using testing_support::waitUntil;

constexpr int kPasswordEdit = 1000;
constexpr DWORD kStartUpFailed = static_cast<DWORD>(-1);
const wchar_t kIncorrect[] = L"Password is incorrect!";

std::wstring fixture(const std::string& name) { return testing_support::fixturePath("startup", name); }

std::wstring textOf(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

POINT centreOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// xdotool commands run one after another on the X side. Each is a command of its own:
// "type" takes every word after it as text to type.
std::string clickAt(POINT point) {
    return "mousemove --sync " + std::to_string(point.x) + " " + std::to_string(point.y) + " sleep 0.2 click 1";
}

bool runXdotool(const std::vector<std::string>& commands) {
    std::string line;
    for (const std::string& command : commands) {
        if (!line.empty()) line += " && sleep 0.3 && ";
        line += "timeout 30 xdotool " + command + " </dev/null >/dev/null 2>&1";
    }
    return runOnX(line);
}

// Each run gets a temporary path of its own (TMP and TEMP point into a scratch folder),
// so that "nothing left behind" means that folder is empty when the projector has gone.
class PasswordRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(fixture("").empty()) << "KELVORN_BINARY_DIR is not set";
        static int counter = 0;
        scratch_ = SystemHelpers{}.tempPath() + L"kelvorn-password-" +
                   std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
    }
    void TearDown() override {
        projector_.kill();
        DeleteFileW(transcript_.c_str());
        SystemHelpers{}.deletePath(scratch_);
    }

    void start(const std::string& projector) {
        wchar_t tmp[MAX_PATH] = L"", temp[MAX_PATH] = L"";
        GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", scratch_.c_str());
        SetEnvironmentVariableW(L"TEMP", scratch_.c_str());
        const bool started = projector_.start(fixture(projector + ".exe"), transcript_);
        SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
        SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
        ASSERT_TRUE(started);
    }

    HWND waitForDialog(const wchar_t* title) const {
        HWND dialog = nullptr;
        waitUntil([&] {
            dialog = visibleWindowOf(projector_.id(), L"#32770", title);
            return dialog && GetDlgItem(dialog, kPasswordEdit);
        });
        return dialog;
    }

    // The message box that refuses the password, found by its text (the dialog has the
    // same class and caption).
    HWND waitForRefusal(const wchar_t* title) const {
        HWND box = nullptr;
        waitUntil([&] {
            box = visibleWindowOf(projector_.id(), L"#32770", title);
            wchar_t text[128] = L"";
            if (box) GetDlgItemTextW(box, 0xFFFF, text, 128);
            return box && std::wstring(text) == kIncorrect;
        });
        return box;
    }

    HWND waitForForm() const {
        HWND form = nullptr;
        waitUntil([&] { return (form = visibleWindowOf(projector_.id(), L"KELVORN3WINDOW")) != nullptr; });
        return form;
    }

    bool formShown() const { return visibleWindowOf(projector_.id(), L"KELVORN3WINDOW") != nullptr; }

    void closeNormally(HWND form) {
        PostMessageW(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(projector_.finish(20000), 0u);
    }

    // No form was made (no player, so no transcript) and no temporary folder stays.
    void expectNothingStartedOrLeft() const {
        EXPECT_EQ(fileText(transcript_), "");
        WIN32_FIND_DATAW entry;
        win::UniqueFind search(FindFirstFileW((scratch_ + L"\\*").c_str(), &entry));
        int entries = 0;
        if (search) {
            do {
                if (std::wstring(entry.cFileName) != L"." && std::wstring(entry.cFileName) != L"..") ++entries;
            } while (FindNextFileW(search.get(), &entry));
        }
        EXPECT_EQ(entries, 0) << "the temporary path of the run is not empty";
    }

    // A splash would have raised SplashClosed in the main form's player.
    bool splashClosedHeard() const { return fileText(transcript_).find("SplashClosed") != std::string::npos; }

    std::wstring scratch_;
    std::wstring transcript_ = testing_support::newTranscriptPath("startup");
    testing_support::ProjectorProcess projector_;
};

TEST_F(PasswordRun, DialogIsTitledMaskedAndRefusesACaseDifferenceOnce) {
    start("locked");
    HWND dialog = waitForDialog(L"Locked door");
    ASSERT_NE(dialog, nullptr) << "no dialog captioned with the projector's title";
    EXPECT_FALSE(formShown());

    HWND edit = GetDlgItem(dialog, kPasswordEdit);
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD);
    EXPECT_NE(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_EQ(textOf(GetDlgItem(dialog, IDOK)), L"OK");
    EXPECT_EQ(textOf(GetDlgItem(dialog, IDCANCEL)), L"Cancel");
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

    // Typed into the field and confirmed with the OK button.
    ASSERT_TRUE(runXdotool({clickAt(centreOf(edit)), "type --delay 20 'open sesame'",
                            clickAt(centreOf(GetDlgItem(dialog, IDOK)))}));
    HWND box = waitForRefusal(L"Locked door");
    ASSERT_NE(box, nullptr) << "no refusal";
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr) << "OK is the box's only button";
    EXPECT_FALSE(IsWindow(dialog)) << "one attempt: the dialog is gone";
    EXPECT_FALSE(formShown());

    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(box, IDOK)));
    EXPECT_EQ(projector_.finish(20000), kStartUpFailed);
    EXPECT_EQ(visibleWindowOf(projector_.id(), L"#32770", L"Locked door"), nullptr);
    expectNothingStartedOrLeft();
}

TEST_F(PasswordRun, EnterConfirmsTheRightPasswordAndTheProjectorRunsWithoutSplash) {
    start("locked");
    HWND dialog = waitForDialog(L"Locked door");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(runXdotool(
        {clickAt(centreOf(GetDlgItem(dialog, kPasswordEdit))), "type --delay 20 'Open Sesame'", "key Return"}));
    HWND form = waitForForm();
    ASSERT_NE(form, nullptr) << "the right password, confirmed with Enter, starts the projector";
    // A mask-region main form never shows the splash its settings ask for.
    EXPECT_EQ(visibleWindowOf(projector_.id(), L"KELVORN3SPLASHWINDOW"), nullptr);
    EXPECT_FALSE(splashClosedHeard());
    closeNormally(form);
}

TEST_F(PasswordRun, CancelEscapeAndTheCloseBoxEndStartUpSilently) {
    struct Way {
        const char* name;
        std::vector<std::string> (*steps)(HWND dialog);
    };
    const Way ways[] = {
        {"Cancel", [](HWND dialog) { return std::vector<std::string>{clickAt(centreOf(GetDlgItem(dialog, IDCANCEL)))}; }},
        {"Escape",
         [](HWND dialog) {
             return std::vector<std::string>{clickAt(centreOf(GetDlgItem(dialog, kPasswordEdit))),
                                             "type --delay 20 'Open Sesame'", "key Escape"};
         }},
        {"close box",
         [](HWND dialog) {
             RECT rect{};
             GetWindowRect(dialog, &rect);
             const int frame = GetSystemMetrics(SM_CXDLGFRAME);
             const int button = GetSystemMetrics(SM_CXSIZE);
             const int caption = GetSystemMetrics(SM_CYCAPTION);
             return std::vector<std::string>{clickAt({rect.right - frame - button / 2 - 1, rect.top + frame + caption / 2})};
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        start("locked");
        HWND dialog = waitForDialog(L"Locked door");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(runXdotool(way.steps(dialog)));
        // No box stands in the way: the process ends by itself.
        EXPECT_EQ(projector_.finish(20000), kStartUpFailed);
        expectNothingStartedOrLeft();
    }
}

TEST_F(PasswordRun, EmptyStoredPasswordAcceptsAnEmptyEntry) {
    start("open_empty");
    HWND dialog = waitForDialog(L"Open door");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(dialog, IDOK)));
    HWND form = waitForForm();
    ASSERT_NE(form, nullptr);
    // An alpha-layered main form never shows the splash its settings ask for.
    EXPECT_EQ(visibleWindowOf(projector_.id(), L"KELVORN3SPLASHWINDOW"), nullptr);
    EXPECT_FALSE(splashClosedHeard());
    closeNormally(form);
}

TEST_F(PasswordRun, StoredPasswordWithoutTheFlagAsksNothing) {
    start("unlocked");
    bool dialogSeen = false;
    HWND form = nullptr;
    waitUntil([&] {
        dialogSeen = dialogSeen || visibleWindowOf(projector_.id(), L"#32770") != nullptr;
        return (form = visibleWindowOf(projector_.id(), L"KELVORN3WINDOW")) != nullptr;
    });
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(dialogSeen);
    // Nor does a plain main form show the splash.
    EXPECT_EQ(visibleWindowOf(projector_.id(), L"KELVORN3SPLASHWINDOW"), nullptr);
    EXPECT_FALSE(splashClosedHeard());
    closeNormally(form);
}

TEST_F(PasswordRun, StoredPasswordLongerThanTheDialogKeepsIsNeverMatched) {
    const std::string stored = [] {
        std::string text;
        for (int i = 0; i < 30; ++i) text += "abcdefghij";
        return text;
    }();
    start("long_password");
    HWND dialog = waitForDialog(L"Long password");
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, kPasswordEdit);
    ASSERT_TRUE(runXdotool({clickAt(centreOf(edit)), "type --delay 8 " + stored}));
    // The field takes the whole password; the dialog keeps 259 characters of it.
    ASSERT_TRUE(waitUntil([&] { return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) == 300; }, 30000))
        << SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) << " characters typed";
    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(dialog, IDOK)));
    HWND box = waitForRefusal(L"Long password");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testing_support::startClickOn(GetDlgItem(box, IDOK)));
    EXPECT_EQ(projector_.finish(20000), kStartUpFailed);
    expectNothingStartedOrLeft();
}

}  // namespace
}  // namespace kelvorn
