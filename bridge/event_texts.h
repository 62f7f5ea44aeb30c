// The two texts of every event the host raises in a movie: the legacy call of the
// function "on" + event name (with its own argument separator) and the event text for
// "kel.__dispatchEvent". Forms, menus, timers, the tray and the splash all build their
// events here, so a movie sees the same fields in the same order from every source.
//
// A form raises an event as two calls, in this order:
//   callFunction(call.legacyFunction, call.legacyArguments, call.legacySeparator);
//   callFunction(L"kel.__dispatchEvent", call.eventText, L"{}");
#pragma once

#include "bridge/text_format.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kelvorn::bridge {

inline constexpr std::wstring_view dispatchEventFunction = L"kel.__dispatchEvent";

struct EventCall {
    std::wstring legacyFunction;
    std::wstring legacyArguments;
    std::wstring legacySeparator;
    std::wstring eventText;
};

using EventField = std::pair<std::wstring_view, std::wstring>;

// type "{}" target "{}" instance id "{}" name "<{v}>" value, pairs joined by "<{!v!}>".
std::wstring eventText(std::wstring_view type, std::wstring_view targetClass, std::wstring_view instanceId,
                       std::initializer_list<EventField> fields);

// The item part of a menu event name: "&" dropped, ( ) , " . { } and space turned into "_".
std::wstring menuEventItem(std::wstring_view itemName);

namespace event {
EventCall formChangeFocus(std::wstring_view formName, bool focused);
EventCall appExit();
EventCall formClose();
EventCall formMaximize(std::wstring_view formName, int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height);
EventCall formMinimize(std::wstring_view formName, int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height);
EventCall formRestore(std::wstring_view formName, int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height);
EventCall formResize(std::wstring_view formName, int32_t clientWidth, int32_t clientHeight, int32_t width, int32_t height);
EventCall appMinimize();
EventCall appRestore();
EventCall formReposition(std::wstring_view formName, int32_t x, int32_t y);
EventCall appChangeFocus(bool active);

enum class Edge { left, top, right, bottom };
EventCall edgeHit(Edge edge);

// The legacy call is made only for menus whose action kind is "function"; the event
// text goes out for every kind.
enum class Menu { main, context, tray };
EventCall menuClick(Menu menu, std::wstring_view itemName);

// `paths`: the dropped files, in order.
EventCall dragDrop(const TextList& paths);
EventCall timer(int32_t timerId, int32_t count);
EventCall splashClosed();
}  // namespace event

}  // namespace kelvorn::bridge
