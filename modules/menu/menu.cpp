// kel.Menu.Main, kel.Menu.Context and kel.Menu.Tray: the calling form's main menu and the
// application's context and tray menus, over the form's menu operations. A click reaches
// the movie as the event MenuClick_<item> (ContextMenuClick_, TrayMenuClick_) of the class,
// and, by the menu's menuType, as a function call, a variable or a frame jump.
#include "module_sdk.h"

#include <windows.h>

#include <string>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using sdk::Arguments;

// The words a menu's menuType takes: what a click does besides its event.
const std::wstring& actionMode(const Arguments& a, std::size_t i) {
    const std::wstring& mode = a.text(i);
    // Only these four words pass, compared exactly. Any other word is refused as argument i.
    if (mode != L"normal" && mode != L"function" && mode != L"variable" && mode != L"frame")
        sdk::Arguments::bad(i, L"not normal, function, variable or frame");
    return mode;
}

// The reply every menu method gives on success.
std::wstring done() { return reply::boolean(true); }

// Every method works on the calling form that the host passes in, not on a form named in the
// arguments.
class MainMenu : public sdk::Module {
public:
    MainMenu() : Module(L"kel.Menu.Main", L"Kelvorn") {}
    bool initialise() override {
        method(L"addMenu", [](FormInterface& f, const Arguments& a) {
            f.mainMenuAddMenu(a.nonEmpty(0).c_str());
            return done();
        });
        method(L"removeMenu", [](FormInterface& f, const Arguments& a) {
            f.mainMenuRemoveMenu(a.nonEmpty(0).c_str());
            return done();
        });
        method(L"addItem", [](FormInterface& f, const Arguments& a) {
            f.mainMenuAddItem(a.nonEmpty(0).c_str(), a.nonEmpty(1).c_str());
            return done();
        });
        method(L"addSeparator", [](FormInterface& f, const Arguments& a) {
            f.mainMenuAddSeparator(a.nonEmpty(0).c_str());
            return done();
        });
        method(L"removeItem", [](FormInterface& f, const Arguments& a) {
            f.mainMenuRemoveItem(a.nonEmpty(0).c_str(), a.nonEmpty(1).c_str());
            return done();
        });
        using Flag = void (FormInterface::*)(const wchar_t*, const wchar_t*, bool);
        // Three switches of the same shape, each taking arguments 0 and 1 as text and the boolean
        // from argument 2.
        const std::pair<const wchar_t*, Flag> flags[] = {{L"setChecked", &FormInterface::mainMenuSetChecked},
                                                         {L"setEnabled", &FormInterface::mainMenuSetEnabled},
                                                         {L"setVisible", &FormInterface::mainMenuSetVisible}};
        for (const auto& [name, operation] : flags) {
            // The operation is copied for capture because the array is local to initialise.
            const Flag op = operation;
            method(name, [op](FormInterface& f, const Arguments& a) {
                (f.*op)(a.nonEmpty(0).c_str(), a.nonEmpty(1).c_str(), a.boolean(2));
                return done();
            });
        }
        method(L"setmenuType", [](FormInterface& f, const Arguments& a) {
            // actionMode checks the word before the form sees it.
            f.setMainMenuActionMode(actionMode(a, 0).c_str());
            return done();
        });
        return true;
    }
};

// The operations the context and tray menus share, by slot.
struct PopupOperations {
    // Each field points to one FormInterface operation, so one PopupMenu class serves both menus.
    // The constructors below must list the operations in this field order.
    void (FormInterface::*addSeparator)();
    void (FormInterface::*addItem)(const wchar_t*);
    void (FormInterface::*setChecked)(const wchar_t*, bool);
    void (FormInterface::*setEnabled)(const wchar_t*, bool);
    void (FormInterface::*setVisible)(const wchar_t*, bool);
    void (FormInterface::*remove)(const wchar_t*);
    void (FormInterface::*setActionMode)(const wchar_t*);
    // In setmenuType, this operation receives the same word as setActionMode.
    void (FormInterface::*setTypeText)(const wchar_t*);
};

// Items are named by argument 0 alone, and the switches take their boolean from argument 1, one
// position earlier than in the main menu.
class PopupMenu : public sdk::Module {
public:
    PopupMenu(const wchar_t* className, PopupOperations operations) : Module(className, L"Kelvorn"), ops_(operations) {}

    bool initialise() override {
        // The table is copied into a local so each lambda holds its own copy of the pointers
        // instead of capturing this.
        const PopupOperations ops = ops_;
        method(L"addSeparator", [ops](FormInterface& f, const Arguments&) {
            (f.*ops.addSeparator)();
            return done();
        });
        method(L"addItem", [ops](FormInterface& f, const Arguments& a) {
            (f.*ops.addItem)(a.nonEmpty(0).c_str());
            return done();
        });
        method(L"removeItem", [ops](FormInterface& f, const Arguments& a) {
            (f.*ops.remove)(a.nonEmpty(0).c_str());
            return done();
        });
        // The table is built from the instance's slots, so the same method names call the context
        // or the tray operations.
        const std::pair<const wchar_t*, void (FormInterface::*)(const wchar_t*, bool)> flags[] = {
            {L"setChecked", ops.setChecked}, {L"setEnabled", ops.setEnabled}, {L"setVisible", ops.setVisible}};
        for (const auto& [name, operation] : flags) {
            const auto op = operation;
            method(name, [op](FormInterface& f, const Arguments& a) {
                (f.*op)(a.nonEmpty(0).c_str(), a.boolean(1));
                return done();
            });
        }
        method(L"setmenuType", [ops](FormInterface& f, const Arguments& a) {
            // The word is checked once and then given to both operations, action mode first.
            const std::wstring& mode = actionMode(a, 0);
            (f.*ops.setActionMode)(mode.c_str());
            (f.*ops.setTypeText)(mode.c_str());
            return done();
        });
        return true;
    }

protected:
    PopupOperations ops_;
};

class ContextMenu : public PopupMenu {
public:
    // Several slots share a type, so a swap in this list would still compile but would bind the
    // wrong operation.
    ContextMenu()
        : PopupMenu(L"kel.Menu.Context",
                    {&FormInterface::contextMenuAddSeparator, &FormInterface::contextMenuAddItem,
                     &FormInterface::contextMenuSetChecked, &FormInterface::contextMenuSetEnabled,
                     &FormInterface::contextMenuSetVisible, &FormInterface::contextMenuRemove,
                     &FormInterface::setContextMenuActionMode, &FormInterface::setContextMenuTypeText}) {}

    bool initialise() override {
        // A right click on a form shows the context menu only while it is enabled.
        method(L"enable", [](FormInterface& f, const Arguments& a) {
            // With no argument the context menu is turned on.
            if (a.boolean(0, true)) f.contextMenuOn();
            else f.contextMenuOff();
            return done();
        });
        // The base adds the shared methods after this class's own method.
        return PopupMenu::initialise();
    }
};

class TrayMenu : public PopupMenu {
public:
    TrayMenu()
        : PopupMenu(L"kel.Menu.Tray",
                    {&FormInterface::trayMenuAddSeparator, &FormInterface::trayMenuAddItem,
                     &FormInterface::trayMenuSetChecked, &FormInterface::trayMenuSetEnabled,
                     &FormInterface::trayMenuSetVisible, &FormInterface::trayMenuRemove,
                     &FormInterface::setTrayMenuActionMode, &FormInterface::setTrayMenuTypeText}) {}

    bool initialise() override {
        // The tray icon's tool tip.
        method(L"seticonHint", [](FormInterface& f, const Arguments& a) {
            f.setTrayTip(a.text(0).c_str());
            return done();
        });
        method(L"setIcon", [](FormInterface& f, const Arguments& a) {
            const std::wstring& path = a.nonEmpty(0);
            const DWORD attributes = GetFileAttributesW(path.c_str());
            // The path must name an existing file, not a folder, before the form is asked to load
            // it.
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
                throw sdk::Failure(sdk::code::notFound, L"no icon file " + path);
            f.setTrayIconFromFile(path.c_str());
            return done();
        });
        method(L"removeIcon", [](FormInterface& f, const Arguments&) {
            f.removeTrayIcon();
            return done();
        });
        // showBalloon(title, text[, kind "info"|"warning"|"error"|"none"[, timeout ms[,
        // function called when the balloon is clicked]]])
        method(L"showBalloon", [](FormInterface& f, const Arguments& a) {
            // The kind defaults to "info", and the four words are compared exactly.
            const std::wstring kind = a.text(2, L"info");
            if (kind != L"info" && kind != L"warning" && kind != L"error" && kind != L"none")
                sdk::Arguments::bad(2, L"not info, warning, error or none");
            // Without argument 3 the balloon uses 10000 ms. A given timeout is bounded to 0
            // through 600000 ms.
            const int timeout = static_cast<int>(a.has(3) ? a.integer(3, 0, 600000) : 10000);
            // The fifth argument defaults to an empty function name.
            f.showTrayBalloon(a.text(0).c_str(), a.text(1).c_str(), kind.c_str(), timeout, a.text(4, L"").c_str());
            return done();
        });
        return PopupMenu::initialise();
    }
};

// Makes one instance per class, all exported to the host below.
MainMenu mainMenu;
ContextMenu contextMenu;
TrayMenu trayMenu;

}  // namespace

KELVORN_EXPORT_MODULES(&mainMenu, &contextMenu, &trayMenu)
KELVORN_MODULE_CLASSES("kel.Menu.Main kel.Menu.Context kel.Menu.Tray")
