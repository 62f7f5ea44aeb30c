// The two texts of each event, as the movie's handlers receive them.
#include "bridge/event_texts.h"

#include <gtest/gtest.h>

using namespace kelvorn::bridge;

namespace {

// One row per event: the factory's result and the four texts it must produce.
struct Expected {
    const char* label;
    EventCall call;
    std::wstring function, arguments, separator, text;
};

TEST(EventTexts, EveryEventOfTheTable) {
    // Menu events carry the item label in their names with &, spaces, dots, commas, brackets,
    // braces and quotes each turned into an underscore, and the menu chooses the prefix and the
    // class Menu.Main, Menu.Context or Menu.Tray; drop's event text holds the paths as an array
    // with backslashes doubled while its legacy text joins them with |, and the timer's index goes
    // into both names.
    const Expected cases[] = {
        {"resize", event::formResize(L"main", 400, 300, 408, 334), L"onFormResize", L"main,400,300,408,334", L",",
         L"FormResize{}Application{}{}formname<{v}>main<{!v!}>clientWidth<{v}>400<{!v!}>clientHeight<{v}>300"
         L"<{!v!}>width<{v}>408<{!v!}>height<{v}>334"},
        {"maximize", event::formMaximize(L"f", 1, 2, 3, 4), L"onFormMaximize", L"f,1,2,3,4", L",",
         L"FormMaximize{}Application{}{}formname<{v}>f<{!v!}>clientWidth<{v}>1<{!v!}>clientHeight<{v}>2"
         L"<{!v!}>width<{v}>3<{!v!}>height<{v}>4"},
        {"minimize", event::formMinimize(L"f", 0, 0, -1, 0), L"onFormMinimize", L"f,0,0,-1,0", L",",
         L"FormMinimize{}Application{}{}formname<{v}>f<{!v!}>clientWidth<{v}>0<{!v!}>clientHeight<{v}>0"
         L"<{!v!}>width<{v}>-1<{!v!}>height<{v}>0"},
        {"restore", event::formRestore(L"f", 5, 6, 7, 8), L"onFormRestore", L"f,5,6,7,8", L",",
         L"FormRestore{}Application{}{}formname<{v}>f<{!v!}>clientWidth<{v}>5<{!v!}>clientHeight<{v}>6"
         L"<{!v!}>width<{v}>7<{!v!}>height<{v}>8"},
        {"focus", event::formChangeFocus(L"main", false), L"onFormChangeFocus", L"main,false", L",",
         L"FormChangeFocus{}Application{}{}status<{v}>false"},
        {"exit", event::appExit(), L"onAppExit", L"true", L"@{}@", L"AppExit{}Application{}{}status<{v}>true"},
        {"close", event::formClose(), L"onFormClose", L"true", L"@{}@", L"FormClose{}Application{}{}status<{v}>true"},
        {"appmin", event::appMinimize(), L"onAppMinimize", L"true", L"@", L"AppMinimize{}Application{}{}status<{v}>true"},
        {"apprestore", event::appRestore(), L"onAppRestore", L"true", L"", L"AppRestore{}Application{}{}status<{v}>true"},
        {"move", event::formReposition(L"main", -5, 20), L"onFormReposition", L"main,-5,20", L",",
         L"FormReposition{}Application{}{}formname<{v}>main<{!v!}>x<{v}>-5<{!v!}>y<{v}>20"},
        {"appfocus", event::appChangeFocus(true), L"onAppChangeFocus", L"true", L"",
         L"AppChangeFocus{}Application{}{}status<{v}>true"},
        {"left", event::edgeHit(event::Edge::left), L"onLeftHit", L"0|1", L"|", L"LeftHit{}Application{}{}status<{v}>true"},
        {"bottom", event::edgeHit(event::Edge::bottom), L"onBottomHit", L"0|1", L"|",
         L"BottomHit{}Application{}{}status<{v}>true"},
        {"menu", event::menuClick(event::Menu::main, L"&Open File..."), L"onMenuClick_Open_File___", L"true", L"",
         L"MenuClick_Open_File___{}Menu.Main{}{}status<{v}>true"},
        {"context", event::menuClick(event::Menu::context, L"(a,b){\"c\"}"), L"onContextMenuClick__a_b___c__",
         L"true", L"", L"ContextMenuClick__a_b___c__{}Menu.Context{}{}status<{v}>true"},
        {"tray", event::menuClick(event::Menu::tray, L"Quit"), L"onTrayMenuClick_Quit", L"true", L"",
         L"TrayMenuClick_Quit{}Menu.Tray{}{}status<{v}>true"},
        {"drop", event::dragDrop({L"C:\\a b.txt", L"D:\\x"}), L"onDragDrop", L"C:\\a b.txt|D:\\x", L"@:@{}@",
         L"DragDrop{}Application{}{}files<{v}>[\"C:\\\\a b.txt\",\"D:\\\\x\"]"},
        {"timer", event::timer(3, 12), L"onAppTimer3", L"12", L"@~~@}{~@~@}{~",
         L"Timer3{}Application.Timer{}{}count<{v}>12"},
        {"splash", event::splashClosed(), L"onSplashClosed", L"", L":@:{}@:@{}",
         L"SplashClosed{}Application{}{}status<{v}>true"},
    };
    for (const Expected& c : cases) {
        // The label is attached to every failure inside the loop, so a mismatch names its row.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call.legacyFunction, c.function);
        EXPECT_EQ(c.call.legacyArguments, c.arguments);
        EXPECT_EQ(c.call.legacySeparator, c.separator);
        EXPECT_EQ(c.call.eventText, c.text);
    }
}

TEST(EventTexts, WhatTheMovieReceives) {
    // The comma-separated values are split on the event's separator and rejoined, so the legacy
    // function is followed by its five values, each preceded by !}}v{}!.
    const EventCall resize = event::formResize(L"main", 400, 300, 408, 334);
    // An ActionScript 3 movie gets the legacy call at its callback as one text.
    EXPECT_EQ(variableCallText(resize.legacyFunction, rejoinArguments(resize.legacyArguments, resize.legacySeparator)),
              L"onFormResize!}}v{}!main!}}v{}!400!}}v{}!300!}}v{}!408!}}v{}!334");
    // The event text always becomes exactly four arguments.
    TextList pieces;
    // Splitting FormResize{}Application{}{}formname... on {} gives FormResize, Application, an
    // empty piece and the field list: four pieces.
    split(resize.eventText, L"{}", pieces);
    EXPECT_EQ(pieces.size(), 4u);
    // Separators that never occur keep the legacy text one argument.
    for (const EventCall& call : {event::appExit(), event::dragDrop({L"a", L"b"}), event::timer(1, 1)}) {
        TextList legacy;
        // split returns false when the separator does not occur; the pieces are not inspected.
        EXPECT_FALSE(split(call.legacyArguments, call.legacySeparator, legacy));
    }
    TextList splash;
    split(event::splashClosed().legacyArguments, event::splashClosed().legacySeparator, splash);
    // Empty legacy text still splits into one empty piece, not into none.
    EXPECT_EQ(splash, TextList{L""});
    // With no files the array is [].
    EXPECT_EQ(event::dragDrop({}).eventText, L"DragDrop{}Application{}{}files<{v}>[]");
}

}  // namespace
