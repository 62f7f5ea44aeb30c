// The tray registration that the application object hands to the shell, read back after
// each form-interface operation. No icon is registered here (the test has no main form),
// so the shell refuses every change and only the registration itself is looked at.
#include "app/app.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace kelvorn {
namespace {

constexpr char kTitle70[] = "0123456789012345678901234567890123456789012345678901234567890123456789";

TEST(TrayBalloon, KindPicksTheIconOnlyForTheExactWords) {
    ProjectorApp app;
    const struct {
        const wchar_t* kind;
        DWORD icon;
    } cases[] = {{L"info", NIIF_INFO},   {L"error", NIIF_ERROR}, {L"warning", NIIF_WARNING},
                 {L"Info", NIIF_NONE},   {L"ERROR", NIIF_NONE},  {L"", NIIF_NONE},
                 {L"info ", NIIF_NONE},  {L"question", NIIF_NONE}};
    for (const auto& c : cases) {
        app.trayIconData().dwInfoFlags = 0xFF;
        app.showBalloon(L"Title", L"Text", c.kind, 4000, L"clicked");
        EXPECT_EQ(app.trayIconData().dwInfoFlags, c.icon) << "kind \"" << std::string(c.kind, c.kind + wcslen(c.kind))
                                                          << "\"";
    }
}

TEST(TrayBalloon, TextsAreCutToTheirFieldsAndTheTagIsKept) {
    ProjectorApp app;
    const std::wstring title = testing_support::widen(kTitle70);
    const std::wstring text(300, L'x');
    app.trayIconData().uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    app.showBalloon(title, text, L"warning", 7000, L"onBalloonClick");

    const NOTIFYICONDATAW& data = app.trayIconData();
    EXPECT_EQ(std::wstring(data.szInfoTitle), title.substr(0, 63));
    EXPECT_EQ(std::wstring(data.szInfo), text.substr(0, 255));
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_INFO)) << "a balloon changes nothing else";
    EXPECT_EQ(data.uTimeout, 7000u);
    EXPECT_EQ(app.balloonTag(), L"onBalloonClick");

    app.showBalloon(L"short", L"", L"info", 0, L"");
    EXPECT_EQ(std::wstring(data.szInfoTitle), L"short") << "a shorter title leaves nothing of the longer one";
    EXPECT_EQ(std::wstring(data.szInfo), L"");
    EXPECT_EQ(app.balloonTag(), L"");
}

TEST(TrayTip, LongTipIsCutAndStaysTerminated) {
    ProjectorApp app;
    app.setTrayTip(std::wstring(200, L't'));
    const NOTIFYICONDATAW& data = app.trayIconData();
    // The field holds 128 characters with its terminator.
    EXPECT_EQ(std::wstring(data.szTip, wcsnlen(data.szTip, 128)), std::wstring(127, L't'));
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_TIP | NIF_ICON | NIF_MESSAGE));

    app.setTrayTip(L"two");
    EXPECT_EQ(std::wstring(data.szTip), L"two");
}

TEST(TrayIconFile, AnIconFileReplacesTheIconAndAnUnreadableOneChangesNothing) {
    ProjectorApp app;
    const std::wstring icon = testing_support::treePath("KELVORN_SOURCE_DIR", "/tests/tray/fixtures/green.ico");
    ASSERT_FALSE(icon.empty()) << "KELVORN_SOURCE_DIR is not set";

    app.showBalloon(L"Title", L"Text", L"info", 1000, L"");
    app.setTrayIconFile(icon);
    const HICON loaded = app.trayIcon();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(app.trayIconData().hIcon, loaded);
    // After a balloon the icon goes with the icon flag, and the balloon is not sent again.
    EXPECT_EQ(app.trayIconData().uFlags, static_cast<UINT>(NIF_ICON));


    app.setTrayTip(L"tip");
    app.setTrayIconFile(L"C:\\no such folder\\none.ico");
    EXPECT_EQ(app.trayIcon(), loaded);
    EXPECT_EQ(app.trayIconData().hIcon, loaded);
    EXPECT_EQ(app.trayIconData().uFlags, static_cast<UINT>(NIF_TIP | NIF_ICON | NIF_MESSAGE));
}

}  // namespace
}  // namespace kelvorn
