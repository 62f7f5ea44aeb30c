// The application's icon in the notification area, and its minimise and restore, which
// send the main form there when minimise-to-tray is on.
#include "app/app.h"
#include "base/window_messages.h"

#include "bridge/dispatcher.h"
#include "bridge/event_texts.h"
#include "bridge/system_helpers.h"
#include "builtins/form_operations.h"
#include "forms/form.h"

#include <algorithm>
#include <cstddef>

namespace kelvorn {

namespace {

constexpr UINT kTrayIdentifier = 1;
constexpr int kTrayIconResource = 107;
// The registration in the layout with balloon fields that every shell since version 5
// reads: the structure without its last two members.
constexpr DWORD kTrayDataSize = offsetof(NOTIFYICONDATAW, guidItem);
static_assert(kTrayDataSize == 936);

// Copies what fits into a fixed text field and always terminates it: the shell reads the
// field as a terminated text, so a full field would run on into the next member.
template <std::size_t N>
void copyText(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

DWORD balloonIcon(const std::wstring& kind) {
    if (kind == L"info") return NIIF_INFO;
    if (kind == L"error") return NIIF_ERROR;
    if (kind == L"warning") return NIIF_WARNING;
    return NIIF_NONE;
}

}  // namespace

void ProjectorApp::prepareTrayIconData(HWND window) {
    trayIconData_.cbSize = kTrayDataSize;
    trayIconData_.hWnd = window;
    trayIconData_.uID = kTrayIdentifier;
    trayIconData_.uCallbackMessage = win::kTrayIconMessage;
}

void ProjectorApp::addTrayIcon() {
    prepareTrayIconData(mainWindow());
    if (trayIconShown_) return;
    if (!trayIcon_) trayIcon_ = LoadIconW(instance_, MAKEINTRESOURCEW(kTrayIconResource));
    trayIconData_.hIcon = trayIcon_;
    trayIconData_.szTip[0] = L'\0';
    trayIconData_.uFlags = NIF_ICON | NIF_MESSAGE;
    trayIconShown_ = Shell_NotifyIconW(NIM_ADD, &trayIconData_) != FALSE;
}

bool ProjectorApp::hideMainFormInTray(HWND window) {
    prepareTrayIconData(window);
    if (!trayIcon_) trayIcon_ = LoadIconW(instance_, MAKEINTRESOURCEW(kTrayIconResource));
    trayIconData_.hIcon = trayIcon_;
    trayIconData_.uFlags = NIF_ICON | NIF_MESSAGE;
    // An icon the shell does not hold (never shown, or removed through the form
    // interface) is added; modifying it would be refused.
    if (!Shell_NotifyIconW(trayIconShown_ ? NIM_MODIFY : NIM_ADD, &trayIconData_)) return false;
    trayIconShown_ = true;
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_HIDE);
    return true;
}

void ProjectorApp::minimise(std::int32_t formIndex) {
    // The forms as the dispatcher knows them, so that forms made by the movie count too.
    Dispatcher& dispatcher = dispatcher_;
    FormInterface* main = dispatcher.findForm(0);
    if (minimiseToTray_ && main) {
        if (!hideMainFormInTray(builtins::formWindow(main))) {
            system_.showMessage(L"Unable to Set Tray Icon", L"ERROR", message_style::Ok,
                                                  GetDesktopWindow());
        }
    } else if (FormInterface* form = dispatcher.findForm(formIndex)) {
        form->minimise();
    }
    if (main) builtins::raiseEvent(main, bridge::event::appMinimize());
}

void ProjectorApp::restore() {
    Dispatcher& dispatcher = dispatcher_;
    // Form indexes grow with each form made: index order is creation order.
    for (std::int32_t index = 0; index <= formCounter_; ++index) {
        if (FormInterface* form = dispatcher.findForm(index)) form->restore();
    }
    if (FormInterface* main = dispatcher.findForm(0)) builtins::raiseEvent(main, bridge::event::appRestore());
}

void ProjectorApp::onTrayMessage(UINT identifier, UINT mouseMessage) {
    if (identifier != kTrayIdentifier) return;
    switch (mouseMessage) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN: {
            POINT cursor{};
            GetCursorPos(&cursor);
            showTrayMenu(cursor.x, cursor.y);
            break;
        }
        case WM_LBUTTONDBLCLK:
            // The window procedure's restore shows a main form hidden in the tray again;
            // the icon stays.
            if (HWND window = mainWindow()) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
            break;
        default: break;
    }
}

void ProjectorApp::setTrayIconFile(const std::wstring& path) {
    // A file that is not an icon leaves the icon as it is rather than blank.
    HICON icon = static_cast<HICON>(LoadImageW(instance_, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    if (!icon) return;
    trayIcon_ = icon;
    trayIconData_.hIcon = icon;
    // The flags of the previous operation, but always with the icon: after a balloon they
    // would be the balloon's alone, which shows the old balloon again and not the icon.
    trayIconData_.uFlags = (trayIconData_.uFlags & ~NIF_INFO) | NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &trayIconData_);
    trayIconFromFile_.reset(icon);  // the shell keeps its own copy of the previous one
}

void ProjectorApp::setTrayTip(const std::wstring& text) {
    copyText(trayIconData_.szTip, text);
    trayIconData_.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
    Shell_NotifyIconW(NIM_MODIFY, &trayIconData_);
}

void ProjectorApp::showBalloon(const std::wstring& title, const std::wstring& text, const std::wstring& kind,
                               UINT timeoutMilliseconds, const std::wstring& tag) {
    balloonTag_ = tag;
    trayIconData_.uFlags = NIF_INFO;
    trayIconData_.dwInfoFlags = balloonIcon(kind);
    trayIconData_.uTimeout = timeoutMilliseconds;
    copyText(trayIconData_.szInfoTitle, title);
    copyText(trayIconData_.szInfo, text);
    Shell_NotifyIconW(NIM_MODIFY, &trayIconData_);
}

void ProjectorApp::removeTrayIcon() {
    if (trayIconData_.hWnd) Shell_NotifyIconW(NIM_DELETE, &trayIconData_);
    trayIconShown_ = false;
}

void ProjectorApp::showTrayMenu(int x, int y) {
    if (mainForm_) trayPopup_.show(mainForm_->window(), x, y);
}

void ProjectorApp::showContextMenu(int x, int y) {
    if (contextMenuEnabled_ && mainForm_) contextPopup_.show(mainForm_->window(), x, y);
}

}  // namespace kelvorn
