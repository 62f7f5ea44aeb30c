/*
 * Builds the two texts of host events: a legacy call of an "on" function with its own arguments
 * and separator, and an event text of type, target class, instance id and named fields. Two
 * private helpers carry the shared shapes: statusEvent for events with only a status flag,
 * sizeEvent for the four size events. Numbers are formatted once and reused, so both texts carry
 * the same values.
 */
#include "bridge/event_texts.h"

namespace kelvorn::bridge {

// Three separators always follow type, target and instance id, even when the id is empty; fields
// follow in the order given, with a record mark between pairs but not before the first or after
// the last.
std::wstring eventText(std::wstring_view type, std::wstring_view targetClass, std::wstring_view instanceId,
                       std::initializer_list<EventField> fields) {
    std::wstring out(type);
    out += token::eventSeparator;
    out += targetClass;
    out += token::eventSeparator;
    out += instanceId;
    out += token::eventSeparator;
    bool first = true;
    for (const EventField& f : fields) {
        if (!first) out += token::record;
        first = false;
        out += f.first;
        out += token::field;
        out += f.second;
    }
    return out;
}

// For example, "&Save As..." becomes "Save_As___": the ampersand goes, the space and each dot
// become underscores.
std::wstring menuEventItem(std::wstring_view itemName) {
    std::wstring out;
    out.reserve(itemName.size());
    for (wchar_t c : itemName) {
        switch (c) {
            case L'&': break;
            case L'(': case L')': case L',': case L'"': case L'.': case L'{': case L'}': case L' ':
                out += L'_';
                break;
            default: out += c;
        }
    }
    return out;
}

namespace event {

namespace {
constexpr std::wstring_view application = L"Application";
const wchar_t* flagText(bool value) { return value ? L"true" : L"false"; }

// The legacy function is "on" plus the type, its argument is "true", and the event text carries
// status true; the target is Application unless given.
EventCall statusEvent(std::wstring_view type, std::wstring_view separator, std::wstring_view target = application) {
    return {L"on" + std::wstring(type), L"true", std::wstring(separator),
            eventText(type, target, L"", {{L"status", L"true"}})};
}

// The legacy arguments are the form name and the four numbers joined by commas, e.g.
// "main,800,600,816,639" for a client area of 800 by 600 inside an 816 by 639 form.
EventCall sizeEvent(std::wstring_view type, std::wstring_view formName, int32_t clientWidth, int32_t clientHeight,
                    int32_t width, int32_t height) {
    const std::wstring cw = intToText(clientWidth), ch = intToText(clientHeight), w = intToText(width),
                       h = intToText(height);
    std::wstring legacy(formName);
    for (const std::wstring* value : {&cw, &ch, &w, &h}) legacy += L"," + *value;
    return {L"on" + std::wstring(type), std::move(legacy), L",",
            eventText(type, application, L"",
                      {{L"formname", std::wstring(formName)}, {L"clientWidth", cw}, {L"clientHeight", ch},
                       {L"width", w}, {L"height", h}})};
}
}  // namespace

// The legacy arguments name the form, but the event text carries only the status field.
EventCall formChangeFocus(std::wstring_view formName, bool focused) {
    return {L"onFormChangeFocus", std::wstring(formName) + L"," + flagText(focused), L",",
            eventText(L"FormChangeFocus", application, L"", {{L"status", flagText(focused)}})};
}
EventCall appExit() { return statusEvent(L"AppExit", L"@{}@"); }
EventCall formClose() { return statusEvent(L"FormClose", L"@{}@"); }
EventCall formMaximize(std::wstring_view n, int32_t cw, int32_t ch, int32_t w, int32_t h) {
    return sizeEvent(L"FormMaximize", n, cw, ch, w, h);
}
EventCall formMinimize(std::wstring_view n, int32_t cw, int32_t ch, int32_t w, int32_t h) {
    return sizeEvent(L"FormMinimize", n, cw, ch, w, h);
}
EventCall formRestore(std::wstring_view n, int32_t cw, int32_t ch, int32_t w, int32_t h) {
    return sizeEvent(L"FormRestore", n, cw, ch, w, h);
}
EventCall formResize(std::wstring_view n, int32_t cw, int32_t ch, int32_t w, int32_t h) {
    return sizeEvent(L"FormResize", n, cw, ch, w, h);
}
EventCall appMinimize() { return statusEvent(L"AppMinimize", L"@"); }
EventCall appRestore() { return statusEvent(L"AppRestore", L""); }

EventCall formReposition(std::wstring_view formName, int32_t x, int32_t y) {
    const std::wstring xs = intToText(x), ys = intToText(y);
    return {L"onFormReposition", std::wstring(formName) + L"," + xs + L"," + ys, L",",
            eventText(L"FormReposition", application, L"",
                      {{L"formname", std::wstring(formName)}, {L"x", xs}, {L"y", ys}})};
}

EventCall appChangeFocus(bool active) {
    return {L"onAppChangeFocus", flagText(active), L"",
            eventText(L"AppChangeFocus", application, L"", {{L"status", flagText(active)}})};
}

// Edge indexes the names table, so the table must follow Edge's order; the legacy arguments are
// replaced by "0|1".
EventCall edgeHit(Edge edge) {
    static constexpr std::wstring_view names[] = {L"LeftHit", L"TopHit", L"RightHit", L"BottomHit"};
    std::wstring_view type = names[static_cast<int>(edge)];
    EventCall call = statusEvent(type, L"|");
    call.legacyArguments = L"0|1";
    return call;
}

// menuClick(Menu::tray, L"E&xit") gives type TrayMenuClick_Exit, legacy function
// onTrayMenuClick_Exit and target Menu.Tray; both tables follow Menu's order.
EventCall menuClick(Menu menu, std::wstring_view itemName) {
    static constexpr std::wstring_view prefixes[] = {L"MenuClick_", L"ContextMenuClick_", L"TrayMenuClick_"};
    static constexpr std::wstring_view targets[] = {L"Menu.Main", L"Menu.Context", L"Menu.Tray"};
    const int i = static_cast<int>(menu);
    return statusEvent(std::wstring(prefixes[i]) + menuEventItem(itemName), L"", targets[i]);
}

// For C:\a.txt and D:\b the legacy argument is "C:\a.txt|D:\b" with single backslashes; only the
// event text's copy is doubled.
EventCall dragDrop(const TextList& paths) {
    const std::wstring joined = join(paths, L"|");
    // Doubled so that the movie's deserialiser gives back single backslashes.
    std::wstring doubled = joined;
    replaceAll(doubled, L"\\", L"\\\\");
    return {L"onDragDrop", joined, L"@:@{}@",
            eventText(L"DragDrop", application, L"", {{L"files", arrayText(doubled, L"|")}})};
}

// The timer id goes into the names: timer(3, 7) calls onAppTimer3 with "7" and sends type Timer3
// to target Application.Timer.
EventCall timer(int32_t timerId, int32_t count) {
    const std::wstring id = intToText(timerId), countText = intToText(count);
    return {L"onAppTimer" + id, countText, L"@~~@}{~@~@}{~",
            eventText(L"Timer" + id, L"Application.Timer", L"", {{L"count", countText}})};
}

// Same as a status event, but the legacy function is called with no arguments.
EventCall splashClosed() {
    EventCall call = statusEvent(L"SplashClosed", L":@:{}@:@{}");
    call.legacyArguments.clear();
    return call;
}

}  // namespace event
}  // namespace kelvorn::bridge
