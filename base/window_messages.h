// Every private window message of the runtime in one place, so that no two share a number.
// WM_USER messages belong to the runtime's own window classes; WM_APP messages are posted
// or sent by a window to itself or by its owner. The player control's numbered protocol
// (FHM_, flashhost/messages.h) has a range of its own here; the stand-in player, which
// plays the part of an outside control, keeps its messages to itself.
#pragma once

#include <windows.h>

#include <array>

namespace kelvorn::win {

// ---- WM_USER: messages of the runtime's window classes ---------------------------------

// To a popup menu's owner after TrackPopupMenu: the owner's next activation closes the
// menu cleanly. Nothing handles it.
inline constexpr UINT kMenuClosedMessage = WM_USER;
// The tray icon's mouse messages, to the main form (the icon's callback message).
inline constexpr UINT kTrayIconMessage = WM_USER + 1;
// The player control's own messages (FHM_) lie in this range.
inline constexpr UINT kControlMessagesFirst = WM_USER + 0x1001;
inline constexpr UINT kControlMessagesLast = WM_USER + 0x1174;

// ---- WM_APP: messages a window sends or posts to itself --------------------------------

// The screensaver host: move the focus to the main form's player once it exists.
inline constexpr UINT kFocusMainFormMessage = WM_APP + 1;
// The main form: drop its taskbar button now. Posted at start-up, so that the movie's
// first work, already queued, goes before loading the shell's taskbar library.
inline constexpr UINT kDropTaskbarButtonMessage = WM_APP + 2;
// A form: raise an event in its movie on the form's own thread (lParam: the event).
inline constexpr UINT kRaiseEventMessage = WM_APP + 0x40;
// The timer class's delivery window: deliver the timer firings queued for the movies.
inline constexpr UINT kDeliverTimerFiringsMessage = WM_APP + 0x41;
// A layered control window: draw the update region now (a window drawn with
// UpdateLayeredWindow is not sent WM_PAINT for its invalidations on every system).
inline constexpr UINT kPaintLayeredMessage = WM_APP + 0x3A1;

// ---- Registered messages of the player control, by name ---------------------------------

inline constexpr wchar_t kListenerMessageName[] =
    L"DEF_PRIVATE_MESSAGE__SET_EVENT_LISTENER__cfde450f-A1B5-422b-AC7E-AFCD35AB3671";
inline constexpr wchar_t kObjectPointerMessageName[] =
    L"DEF_PRIVATE_MESSAGE__GET_OBJECT_PTR__A4679BFB-0972-46ae-A032-1A46711970F9";
inline constexpr wchar_t kLoadExternalResourceMessageName[] =
    L"DEF_PRIVATE_MESSAGE__CALL_LOAD_EXTERNAL_RESOURCE__4006D732-0800-4a8e-BD45-8D7A153facf0";

namespace detail {
inline constexpr std::array<UINT, 7> kNumberedMessages{
    kMenuClosedMessage, kTrayIconMessage,           kFocusMainFormMessage, kDropTaskbarButtonMessage,
    kRaiseEventMessage, kDeliverTimerFiringsMessage, kPaintLayeredMessage};
constexpr bool numberedMessagesAreDistinct() {
    for (size_t i = 0; i < kNumberedMessages.size(); ++i) {
        const UINT m = kNumberedMessages[i];
        if (m >= kControlMessagesFirst && m <= kControlMessagesLast) return false;
        for (size_t j = i + 1; j < kNumberedMessages.size(); ++j)
            if (kNumberedMessages[j] == m) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::numberedMessagesAreDistinct(), "two private window messages share a number");

}  // namespace kelvorn::win
