// The menu model: which records a rebuild shows, finding items by text, the three id
// ranges, and what a click asks of the movie.
#include "forms/menu_model.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

// Builds a table from a list of texts ("---" is a separator) and returns the texts a
// rebuild shows.
std::vector<std::wstring> shown(const MenuRecords& records) {
    std::vector<std::wstring> texts;
    // rebuildOrder yields the records a rebuild shows, in the order it shows them; only their
    // texts are compared.
    for (const MenuItemRecord* record : rebuildOrder(records)) texts.push_back(record->text);
    return texts;
}

void fill(MenuRecords& records, const std::vector<std::wstring>& texts) {
    // An item is a separator when its text equals kMenuSeparatorText; every item goes under a null
    // drop-down.
    for (const auto& text : texts) records.add(text, nullptr, text == kMenuSeparatorText);
}

// The items are added in order, then those in hidden are made invisible and those in removed are
// marked removed, each found by its text, before the rebuild is compared with expected.
struct RebuildCase {
    const char* name;
    std::vector<std::wstring> items;
    std::vector<std::wstring> hidden;
    std::vector<std::wstring> removed;
    std::vector<std::wstring> expected;
};

TEST(MenuRebuild, ShowsVisibleRecordsInIdOrderWithoutLeadingSeparators) {
    const RebuildCase cases[] = {
        {"leading separator dropped, two in a row kept", {L"---", L"Open", L"---", L"---", L"Quit"}, {}, {},
         {L"Open", L"---", L"---", L"Quit"}},
        {"hidden and removed items left out", {L"A", L"B", L"C"}, {L"B"}, {L"C"}, {L"A"}},
        {"a separator after a hidden first item still leads", {L"A", L"---", L"B"}, {L"A"}, {}, {L"B"}},
        {"trailing separator kept", {L"A", L"---"}, {}, {}, {L"A", L"---"}},
        {"only separators", {L"---", L"---"}, {}, {}, {}},
        {"empty", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRecords records(MenuKind::main);
        fill(records, c.items);
        // find returns the newest record with a given text, so hidden and removed names must be
        // unique within a case.
        for (const auto& text : c.hidden) records.find(text)->visible = false;
        for (const auto& text : c.removed) records.find(text)->removed = true;
        EXPECT_EQ(shown(records), c.expected);
    }
}

TEST(MenuRebuild, EveryDropDownOfAMainMenuDropsItsOwnLeadingSeparator) {
    // Ids interleave the two drop-downs, as items added to either in turn get them.
    int file = 0, edit = 0;
    MenuRecords records(MenuKind::main);
    records.add(L"Open", &file);
    records.add(L"---", &edit, true);
    records.add(L"Copy", &edit);
    records.add(L"---", &file, true);
    records.add(L"Quit", &file);
    EXPECT_EQ(shown(records), (std::vector<std::wstring>{L"Open", L"Copy", L"---", L"Quit"}));
}

TEST(MenuRebuild, AnItemShownAgainReturnsToItsIdPlace) {
    MenuRecords records(MenuKind::tray);
    fill(records, {L"A", L"B", L"C"});
    records.find(L"A")->visible = false;
    EXPECT_EQ(shown(records), (std::vector<std::wstring>{L"B", L"C"}));
    // Showing A again puts it first once more, because the rebuild orders by id, not by when an
    // item was made visible.
    records.find(L"A")->visible = true;
    EXPECT_EQ(shown(records), (std::vector<std::wstring>{L"A", L"B", L"C"}));
}

TEST(MenuRecords, TextsPointAtTheNewestItemAndDropDownsTakeTheirItemsAlong) {
    MenuRecords records(MenuKind::main);
    int file = 0, edit = 0;
    MenuItemRecord* first = records.add(L"Same", &file);
    MenuItemRecord* second = records.add(L"Same", &edit);
    ASSERT_NE(first, second);
    EXPECT_EQ(records.find(L"Same"), second);
    EXPECT_EQ(records.find(L"Other"), nullptr);
    // A second "Same" takes over the text lookup, but the first record can still be found by its
    // command id.
    EXPECT_EQ(records.findId(first->commandId), first) << "the older item keeps its id";

    // All separators share one text; the newest answers to it.
    MenuItemRecord* bar = records.add(L"ignored", &file, true);
    // Whatever text is passed for a separator, it is replaced by the shared separator text.
    EXPECT_EQ(bar->text, L"---");
    EXPECT_TRUE(bar->separator);
    EXPECT_EQ(records.find(L"---"), bar);

    // removeAllOf marks every record of the given drop-down removed, separators included, and
    // leaves other drop-downs untouched.
    records.removeAllOf(&file);
    EXPECT_TRUE(first->removed);
    EXPECT_TRUE(bar->removed);
    EXPECT_FALSE(second->removed);
}

// Equal ids in two tables would make one click dispatch twice.
TEST(MenuRecords, EachKindNumbersFromItsOwnRangeUntilItIsUsedUp) {
    struct Case {
        MenuKind kind;
        std::uint32_t first, last;
    };
    // main gets 0x0000 to 0x7FFF (32768 ids), tray 0x8000 to 0xBFFF and context 0xC000 to 0xFFFF
    // (16384 each); the loop uses each range up to its last id, so the next add returns null and
    // its text is not found.
    for (const Case c : {Case{MenuKind::main, 0x0000, 0x7FFF}, Case{MenuKind::tray, 0x8000, 0xBFFF},
                         Case{MenuKind::context, 0xC000, 0xFFFF}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        MenuRecords records(c.kind);
        EXPECT_EQ(records.add(L"a", nullptr)->commandId, c.first);
        EXPECT_EQ(records.add(L"b", nullptr)->commandId, c.first + 1);
        EXPECT_EQ(records.find(L"a")->kind, c.kind);
        for (std::uint32_t id = c.first + 2; id <= c.last; ++id) ASSERT_NE(records.add(L"x", nullptr), nullptr);
        EXPECT_EQ(records.add(L"one too many", nullptr), nullptr);
        EXPECT_EQ(records.find(L"one too many"), nullptr);
    }
}

TEST(MenuClick, NameEventAndActionFollowTheKindAndTheMode) {
    struct Case {
        MenuKind kind;
        const wchar_t* text;
        const wchar_t* mode;
        const wchar_t* eventText;
        MenuAction action;
        const wchar_t* target;
    };
    // In these cases the name drops '&' and turns each space or punctuation mark into '_', e.g.
    // "Save & Exit (now)" becomes Save__Exit__now_. The event text is prefixed MenuClick_,
    // ContextMenuClick_ or TrayMenuClick_ according to the kind. The target is the name prefixed
    // with onMenuClick_ in function mode, with menu_ in variable mode, and bare in frame mode;
    // other modes give no action and an empty target.
    const Case cases[] = {
        {MenuKind::main, L"Save & Exit (now)", L"function", L"MenuClick_Save__Exit__now_{}Menu.Main{}{}status<{v}>true",
         MenuAction::function, L"onMenuClick_Save__Exit__now_"},
        {MenuKind::context, L"a.b,{c}\"d\"", L"variable",
         L"ContextMenuClick_a_b__c__d_{}Menu.Context{}{}status<{v}>true", MenuAction::variable, L"menu_a_b__c__d_"},
        {MenuKind::tray, L"Go &Home", L"frame", L"TrayMenuClick_Go_Home{}Menu.Tray{}{}status<{v}>true",
         MenuAction::frame, L"Go_Home"},
        {MenuKind::main, L"Open", L"normal", L"MenuClick_Open{}Menu.Main{}{}status<{v}>true", MenuAction::none, L""},
        {MenuKind::tray, L"Open", L"", L"TrayMenuClick_Open{}Menu.Tray{}{}status<{v}>true", MenuAction::none, L""},
        {MenuKind::main, L"Open", L"Function", L"MenuClick_Open{}Menu.Main{}{}status<{v}>true", MenuAction::none,
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
        MenuItemRecord record;
        record.kind = c.kind;
        record.text = c.text;
        // Only kind and text are set on the record; the mode is matched by exact case, so
        // "Function" gives no action.
        const MenuClick click = menuClick(record, c.mode);
        EXPECT_EQ(click.call.eventText, c.eventText);
        EXPECT_EQ(click.action, c.action);
        EXPECT_EQ(click.target, c.target);
        if (c.action == MenuAction::function) {
            // In function mode the legacy call gets "true" as its argument and an empty separator.
            EXPECT_EQ(click.call.legacyArguments, L"true");
            EXPECT_EQ(click.call.legacySeparator, L"");
        }
    }
}

}  // namespace
}  // namespace kelvorn
