// How a timer's firings reach its movie.
//
// A timer fires on a system thread; its movie runs on the user-interface thread. The
// firing thread never waits for that thread: it takes what the event will carry (form,
// timer number, count) under one lock, appends it to the class's queue and, when no
// wake-up is outstanding, posts one to the class's delivery window. That window, on the
// user-interface thread, raises the queued events in the order they fired, each one
// there and then, as the forms raise their own.
//
// - Order: one queue for every timer of the class, so events keep the order of their
//   firings, across timers too.
// - Stop: "stop", "stopAll", a restart under the same number and the class's release all
//   run on the user-interface thread; each drops the timer's queued firings under the
//   lock, and no later firing is queued. So nothing reaches the movie after the command
//   returns, and shutdown has nothing to wait for.
// - A slow user-interface thread: each timer keeps at most kMostQueued firings waiting;
//   later firings are folded into those, as the system folds an interval timer's
//   messages. The count counts the firings queued, so the movie still hears 0, 1, 2, ...
//   with nothing skipped, only fewer of them while it is behind.
// - The first firing after a quiet spell posts a wake-up, delivered at once. A drain
//   raises the firings queued when it began; what came meanwhile is drained at once when
//   nothing else waits, and otherwise waits for the window's drain timer, so that a movie
//   behind its timers does not keep the thread's input, paint and timer messages (the
//   players' frames) waiting behind a stream of wake-ups.
#pragma once

#include "base/window.h"

#include <cstdint>
#include <deque>

namespace kelvorn {
class Dispatcher;
}

namespace kelvorn::builtins {

class MultimediaTimerEntry;

// What one firing delivers.
struct TimerFiring {
    std::uint32_t serial;  // the entry's, to drop it when the entry stops
    std::int32_t formIndex;
    std::int32_t id;
    std::int32_t count;
};

// The firings of one timer class on their way to the movies. Made and destroyed on the
// user-interface thread, after and before every entry enlisted with it.
class TimerFirings : public win::WindowBase<TimerFirings> {
public:
    static constexpr int kMostQueued = 8;

    explicit TimerFirings(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    ~TimerFirings();
    TimerFirings(const TimerFirings&) = delete;
    TimerFirings& operator=(const TimerFirings&) = delete;

    // The delivery window, made on first use by the thread that calls this: the
    // user-interface thread, when a timer starts. False when it cannot be made.
    bool ready();

    // The serial by which the system's callback names the entry (never its address).
    std::uint32_t enlist(MultimediaTimerEntry& entry);
    // No firing of the entry begins after this, and its queued ones are dropped.
    void stop(std::uint32_t serial);
    void forget(std::uint32_t serial);

    // One firing of the entry with that serial, from any thread: queued for its movie,
    // folded when kMostQueued already wait, nothing once the entry stopped or is gone.
    static void fire(std::uint32_t serial);

    // The delivery window's messages: a posted wake-up or the drain timer drains the queue.
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void queue(const TimerFiring& firing);
    void deliverQueued();
    void finishDrain();
    void deliver(const TimerFiring& firing);

    Dispatcher& dispatcher_;
    // Under the lock of the enlisted entries' table (timer_firings.cpp).
    std::deque<TimerFiring> queued_;
    // How the next drain comes: a wake-up posted by a firing while the movie keeps up,
    // the drain timer while it is behind (or handling an event).
    enum class WakeUp { none, posted, drainTimer };
    WakeUp wakeUp_ = WakeUp::none;
    HWND deliveryWindow_ = nullptr;
};

}  // namespace kelvorn::builtins
