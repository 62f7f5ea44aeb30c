// "kel.Application.Timer": numbered timers per form over the system's multimedia timers.
// Each firing raises the "Timer" event, with the timer's number and how often it fired
// before, in the movie of the form that started it.
#pragma once

#include "builtins/builtin_module.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace kelvorn {
class Dispatcher;
}

namespace kelvorn::builtins {

class TimerEntry {
public:
    explicit TimerEntry(std::int32_t formIndex) : formIndex_(formIndex) {}
    TimerEntry(const TimerEntry&) = delete;
    TimerEntry& operator=(const TimerEntry&) = delete;

    virtual ~TimerEntry() = default;
    // The system's identifier of the running timer; 0 when the system refused (a
    // multimedia timer entry then runs on its timer queue).
    virtual std::uint32_t start(std::int32_t id, std::uint32_t interval, bool periodic) = 0;
    virtual void stop() = 0;
    virtual void tick() = 0;

    std::int32_t id() const noexcept { return id_; }
    std::int32_t formIndex() const noexcept { return formIndex_; }
    std::int32_t count() const noexcept { return count_.load(); }

protected:
    std::int32_t id_ = 0;
    std::int32_t formIndex_;
    std::atomic<std::int32_t> count_{0};
};

// A multimedia timer: fires on the system's timer thread at the finest resolution the
// device offers, and raises the event through the dispatcher's forms table. Where the
// system has no multimedia timer left to give (Wine gives a process sixteen), the entry
// runs on a timer queue of the class's own instead, firing in that queue's one thread so
// that its events still come in order.
class MultimediaTimerEntry final : public TimerEntry {
public:
    MultimediaTimerEntry(std::int32_t formIndex, Dispatcher& dispatcher);
    ~MultimediaTimerEntry() override;

    std::uint32_t start(std::int32_t id, std::uint32_t interval, bool periodic) override;
    void stop() override;
    void tick() override;

    // What one firing delivers, taken from the entry at once so that the delivery never
    // touches the entry: the movie may stop or restart the timer, destroying the entry,
    // while it handles the event (on the user-interface thread, with the firing waiting).
    struct Firing {
        Dispatcher* dispatcher;
        std::int32_t formIndex;
        std::int32_t id;
        std::int32_t count;
    };
    // Counts the firing and, for a one-shot timer, ends its identifier.
    Firing beginFiring();
    static void deliver(const Firing& firing);

    std::uint32_t systemTimer() const noexcept { return systemTimer_; }
    bool onTimerQueue() const noexcept { return queueTimer_ != nullptr; }
    std::uint32_t resolution() const noexcept { return resolution_; }

private:
    Dispatcher& dispatcher_;
    std::uint32_t systemTimer_ = 0;
    void* queueTimer_ = nullptr;  // the timer-queue timer standing in for a refused one
    std::uint32_t resolution_ = 0;
    bool periodic_ = true;
    // A one-shot timer's identifier is the system's again once it fired, and may already
    // name another timer: it is not killed after that.
    std::atomic<bool> expired_{false};
    // The callback finds its entry by this number in a process-wide table, never by
    // address, and takes its firing under that table's lock, so a firing that races with
    // the entry's stop or destruction finds nothing.
    std::uint32_t serial_ = 0;
};

class TimerClass final : public BuiltinModule {
public:
    explicit TimerClass(Dispatcher& dispatcher);
    ~TimerClass() override;

    bool initialise() override;
    // The method objects, then every timer: stopped, destroyed, forgotten.
    void releaseMethods() override;
    // Every timer stopped and destroyed, and a firing under way delivered; the methods
    // stay.
    void releaseTimers();

    const std::map<std::int32_t, std::unique_ptr<TimerEntry>>& timers() const noexcept { return timers_; }

private:
    Dispatcher& dispatcher_;
    // Changed only on the user-interface thread (commands and release).
    std::map<std::int32_t, std::unique_ptr<TimerEntry>> timers_;
};

}  // namespace kelvorn::builtins
