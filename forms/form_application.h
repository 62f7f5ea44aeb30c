// What a form needs of the application it belongs to: the dispatcher that answers its
// movie's commands, the projector's mode, the main form's splash, the application's
// minimise, and the tray icon and popup menus that every form reaches alike. The application object implements it and hands it to each
// form it makes; a test can hand a double.
#pragma once

#include "forms/menus.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvorn {

class Dispatcher;
class SystemHelpers;
namespace flash {
class FlashPlayerModule;
}

class FormApplication {
public:
    virtual Dispatcher& dispatcher() noexcept = 0;
    // Stops the command thread and releases the ".kex" modules: the main form is going.
    virtual void unloadRuntimeModules() = 0;
    // The system services and the player loaded from memory, both the application's.
    virtual SystemHelpers& systemHelpers() noexcept = 0;
    virtual flash::FlashPlayerModule* playerModule() noexcept = 0;
    virtual bool screensaverMode() const noexcept = 0;
    virtual bool kioskMode() const noexcept = 0;
    // Shows the settings' splash picture from inside the transparent main form's creation
    // and waits until it has run its time.
    virtual bool runSplash() = 0;
    // Minimises the application as the form's minimise box asks (to the tray, perhaps).
    virtual void minimise(std::int32_t formIndex) = 0;
    // Drops the main form's taskbar button, as start-up asked by posting the form
    // win::kDropTaskbarButtonMessage.
    virtual void dropTaskbarButton() = 0;

    // The tray icon: the main form's window receives its mouse messages.
    virtual void onTrayMessage(UINT identifier, UINT mouseMessage) = 0;
    virtual std::wstring& balloonTag() noexcept = 0;
    virtual void removeTrayIcon() = 0;
    virtual void setTrayIconFile(const std::wstring& path) = 0;
    virtual void setTrayTip(const std::wstring& text) = 0;
    virtual void showBalloon(const std::wstring& title, const std::wstring& text, const std::wstring& kind,
                             UINT timeoutMilliseconds, const std::wstring& tag) = 0;

    // The tray and context popups; `which` of menuTypeText: 0 tray, 1 context.
    virtual PopupMenu& trayPopup() noexcept = 0;
    virtual PopupMenu& contextPopup() noexcept = 0;
    virtual std::wstring& menuTypeText(int which) noexcept = 0;
    virtual void setContextMenuEnabled(bool enabled) noexcept = 0;
    virtual void showContextMenu(int x, int y) = 0;

protected:
    ~FormApplication() = default;
};

}  // namespace kelvorn
