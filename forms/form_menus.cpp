// The form's menu operations for runtime modules: its own main menu, and the
// application's tray and context menus, which every form reaches alike.
#include "forms/form.h"

namespace kelvorn {

namespace {
// Runtime modules may pass null, which reaches the menu code as empty text rather than as a null
// pointer.
std::wstring_view view(const wchar_t* text) { return text ? std::wstring_view(text) : std::wstring_view(); }
using Change = MainMenu::Change;
}  // namespace

// The tray and context popups belong to the application, so a change made through any form shows
// up on the same shared menu.
PopupMenu& Form::trayPopup() const noexcept { return application_.trayPopup(); }
PopupMenu& Form::contextPopup() const noexcept { return application_.contextPopup(); }

// Main-menu calls name the menu by its title and hand over this form's window; the form's own
// MainMenu does the work.
void Form::mainMenuAddSeparator(const wchar_t* menu) { mainMenu_.addSeparator(window(), view(menu)); }
void Form::mainMenuAddMenu(const wchar_t* title) { mainMenu_.addMenu(window(), view(title)); }
void Form::mainMenuAddItem(const wchar_t* menu, const wchar_t* item) {
    mainMenu_.addItem(window(), view(menu), view(item));
}
void Form::mainMenuSetChecked(const wchar_t* menu, const wchar_t* item, bool on) {
    mainMenu_.change(window(), view(menu), view(item), Change::checked, on);
}
void Form::mainMenuSetEnabled(const wchar_t* menu, const wchar_t* item, bool on) {
    mainMenu_.change(window(), view(menu), view(item), Change::enabled, on);
}
void Form::mainMenuSetVisible(const wchar_t* menu, const wchar_t* item, bool on) {
    mainMenu_.change(window(), view(menu), view(item), Change::visible, on);
}
// Removes a whole menu by its title, whereas mainMenuRemoveItem below removes a single item from a
// menu.
void Form::mainMenuRemoveMenu(const wchar_t* title) { mainMenu_.removeMenu(window(), view(title)); }
void Form::mainMenuRemoveItem(const wchar_t* menu, const wchar_t* item) {
    // Removing an item is a change of kind `removed` with the flag set, not a call of its own.
    mainMenu_.change(window(), view(menu), view(item), Change::removed, true);
}

void Form::trayMenuAddSeparator() { trayPopup().addSeparator(); }
// Tray and context items are addressed by their text alone; these calls take no menu title.
void Form::trayMenuAddItem(const wchar_t* item) { trayPopup().addItem(view(item)); }
void Form::trayMenuSetChecked(const wchar_t* item, bool on) { trayPopup().change(view(item), Change::checked, on); }
void Form::trayMenuSetEnabled(const wchar_t* item, bool on) { trayPopup().change(view(item), Change::enabled, on); }
void Form::trayMenuSetVisible(const wchar_t* item, bool on) { trayPopup().change(view(item), Change::visible, on); }
void Form::trayMenuRemove(const wchar_t* item) { trayPopup().change(view(item), Change::removed, true); }

// Only switches the application's flag; the context menu's items stay as they are for
// contextMenuOn.
void Form::contextMenuOff() { application_.setContextMenuEnabled(false); }
void Form::contextMenuOn() { application_.setContextMenuEnabled(true); }
void Form::contextMenuAddSeparator() { contextPopup().addSeparator(); }
void Form::contextMenuAddItem(const wchar_t* item) { contextPopup().addItem(view(item)); }
void Form::contextMenuSetChecked(const wchar_t* item, bool on) { contextPopup().change(view(item), Change::checked, on); }
void Form::contextMenuSetEnabled(const wchar_t* item, bool on) { contextPopup().change(view(item), Change::enabled, on); }
void Form::contextMenuSetVisible(const wchar_t* item, bool on) { contextPopup().change(view(item), Change::visible, on); }
void Form::contextMenuRemove(const wchar_t* item) { contextPopup().change(view(item), Change::removed, true); }

}  // namespace kelvorn
