// The keyboard lock's rule for which presses it blocks.
#include "kbdlock/key_table.h"

#include <gtest/gtest.h>

namespace kelvorn::kbdlock {
namespace {

// The right mouse button is given a code alongside the keys, as the table holds buttons too.
constexpr int kTab = 0x09, kEscape = 0x1B, kApps = 0x5D, kRightButton = 0x02;

// Claims no window is in the foreground, so only entries with window 0 can block.
bool nothingInForeground(std::uintptr_t) { return false; }

// An entry blocks when its key matches and all of its modifiers are held; extra held modifiers do
// not matter. So Tab with Alt plus Shift is blocked, while Escape with Alt instead of Ctrl is not.
TEST(KeyTable, AKeyIsBlockedWhileAllItsModifiersAreHeld) {
    KeyTable table;
    table.disable(kTab, modifier::alt, 0);
    table.disable(kEscape, modifier::ctrl, 0);
    table.disable(kApps, 0, 0);
    table.disable(kRightButton, 0, 0);

    struct Press {
        int key, held;
        bool blocked;
    };
    const Press presses[] = {
        {kTab, modifier::alt, true},
        {kTab, modifier::alt | modifier::shift, true},  // Alt+Shift+Tab is Alt+Tab backwards
        {kTab, 0, false},
        {kTab, modifier::ctrl, false},
        {kEscape, modifier::ctrl, true},
        {kEscape, modifier::alt, false},
        {kApps, 0, true},
        {kApps, modifier::shift, true},
        {kRightButton, 0, true},
        {'A', modifier::alt, false},
        {vk::leftWindows, 0, false},
    };
    for (const Press& press : presses) {
        EXPECT_EQ(table.blocks(press.key, press.held, nothingInForeground), press.blocked)
            << "key " << press.key << " with " << press.held;
    }
}

// Code 0 with the Windows set blocks both Windows keys, whether or not the Windows modifier is
// reported held.
TEST(KeyTable, TheWindowsKeyItselfIsTheCodeZeroWithTheWindowsSet) {
    KeyTable table;
    table.disable(0, modifier::windows, 0);
    EXPECT_TRUE(table.blocks(vk::leftWindows, 0, nothingInForeground));
    EXPECT_TRUE(table.blocks(vk::rightWindows, modifier::windows, nothingInForeground));
    EXPECT_FALSE(table.blocks('E', modifier::windows, nothingInForeground)) << "only the key, not its combinations";
}

TEST(KeyTable, AKeyOfAWindowIsBlockedOnlyWhileThatWindowIsInTheForeground) {
    KeyTable table;
    table.disable(kEscape, modifier::alt, 0x1234);
    EXPECT_FALSE(table.blocks(kEscape, modifier::alt, nothingInForeground));
    EXPECT_TRUE(table.blocks(kEscape, modifier::alt, [](std::uintptr_t w) { return w == 0x1234; }));

    // Disabled again without a window: everywhere.
    table.disable(kEscape, modifier::alt, 0);
    EXPECT_TRUE(table.blocks(kEscape, modifier::alt, nothingInForeground));
    EXPECT_EQ(table.at(0)->window, 0u);
    EXPECT_FALSE(table.at(1)) << "one entry per key and modifier set";
}

TEST(KeyTable, EnablingRemovesTheKeyAndClearEmptiesTheTable) {
    KeyTable table;
    table.disable(kTab, modifier::alt, 0);
    table.disable(kApps, 0, 0);
    EXPECT_TRUE(table.isDisabled(kTab, modifier::alt));
    EXPECT_FALSE(table.isDisabled(kTab, 0));
    // Enabling needs the exact set the key was disabled with.
    EXPECT_FALSE(table.enable(kTab, 0)) << "not disabled with that set";
    EXPECT_TRUE(table.enable(kTab, modifier::alt));
    EXPECT_FALSE(table.blocks(kTab, modifier::alt, nothingInForeground));
    // Removing the Tab entry moves the Apps entry down to index 0.
    EXPECT_EQ(table.at(0)->virtualKey, kApps);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.blocks(kApps, 0, nothingInForeground));
}

}  // namespace
}  // namespace kelvorn::kbdlock
