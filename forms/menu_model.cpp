/*
 * Implements the menu model: fixed id ranges per menu kind, a table of records keyed by command id
 * with an index by text, the filter a rebuild applies, and the mapping from a clicked record and
 * an action mode to a MenuClick. Ids only grow and removal only sets flags, so iterating byId_
 * walks the records in the order they were added. Iterating byId_ also gives rebuildOrder its
 * per-drop-down ordering.
 */
#include "forms/menu_model.h"

#include <set>

namespace kelvorn {

MenuIdRange menuIdRange(MenuKind kind) noexcept {
    switch (kind) {
        case MenuKind::tray: return {0x8000, 0xBFFF};
        case MenuKind::context: return {0xC000, 0xFFFF};
        case MenuKind::main: break;
    }
    return {0x0000, 0x7FFF};
}

MenuRecords::MenuRecords(MenuKind kind) noexcept : kind_(kind), nextId_(menuIdRange(kind).first) {}

MenuItemRecord* MenuRecords::add(std::wstring_view text, void* menu, bool separator) {
    // Once nextId_ has passed the end of the kind's range, add returns null. A tray table, for
    // example, can hold 0x4000 records (0x8000 to 0xBFFF) before it refuses more.
    if (nextId_ > menuIdRange(kind_).last) return nullptr;
    const std::uint32_t id = nextId_++;
    MenuItemRecord& record = byId_[id];
    record.text = separator ? std::wstring(kMenuSeparatorText) : std::wstring(text);
    record.kind = kind_;
    record.menu = menu;
    record.commandId = id;
    record.separator = separator;
    // Every separator stores the same separator text, so a lookup by that text finds only the most
    // recently added separator.
    byText_.insert_or_assign(record.text, id);
    return &record;
}

MenuItemRecord* MenuRecords::find(std::wstring_view text) {
    auto named = byText_.find(text);
    return named == byText_.end() ? nullptr : findId(named->second);
}

MenuItemRecord* MenuRecords::findId(std::uint32_t commandId) {
    auto found = byId_.find(commandId);
    return found == byId_.end() ? nullptr : &found->second;
}

void MenuRecords::removeAllOf(const void* menu) {
    for (auto& [id, record] : byId_) {
        if (record.menu == menu) record.removed = true;
    }
}

std::vector<const MenuItemRecord*> rebuildOrder(const MenuRecords& records) {
    // Each drop-down of a main menu starts without an item shown: one flag for the whole
    // walk would let the second drop-down open with a separator on top.
    std::vector<const MenuItemRecord*> shown;
    std::set<const void*> menusWithItems;
    for (const auto& [id, record] : records.byId()) {
        // Hidden and removed records are skipped. A separator is kept only after an ordinary item
        // of its own drop-down has already been kept.
        if (!record.visible || record.removed) continue;
        if (record.separator && !menusWithItems.contains(record.menu)) continue;
        if (!record.separator) menusWithItems.insert(record.menu);
        shown.push_back(&record);
    }
    return shown;
}

MenuClick menuClick(const MenuItemRecord& record, std::wstring_view actionMode) {
    // Indexed by MenuKind's numeric value, so the order here must match main = 0, context = 1,
    // tray = 2.
    static constexpr bridge::event::Menu menus[] = {bridge::event::Menu::main, bridge::event::Menu::context,
                                                    bridge::event::Menu::tray};
    MenuClick click;
    click.call = bridge::event::menuClick(menus[static_cast<int>(record.kind)], record.text);
    const std::wstring name = bridge::menuEventItem(record.text);
    // Any other mode leaves the action as none and the target empty. For the variable mode the
    // target is the event item name with "menu_" in front.
    if (actionMode == L"function") {
        click.action = MenuAction::function;
        click.target = click.call.legacyFunction;
    } else if (actionMode == L"variable") {
        click.action = MenuAction::variable;
        click.target = L"menu_" + name;
    } else if (actionMode == L"frame") {
        click.action = MenuAction::frame;
        click.target = name;
    }
    return click;
}

}  // namespace kelvorn
