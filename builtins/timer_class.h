// "kel.Application.Timer": numbered timers per form over the system's multimedia timers.
// Each firing raises the "Timer" event, with the timer's number and how often it fired
// before, in the movie of the form that started it.
#pragma once

#include "base/unique_handle.h"
#include "builtins/builtin_module.h"
#include "builtins/timer_firings.h"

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
// device offers, and queues its firings for the movie (timer_firings.h). Where the
// system has no multimedia timer left to give (Wine gives a process sixteen), the entry
// runs on a timer queue of the class's own instead, firing in that queue's one thread so
// that its firings still come in order.
class MultimediaTimerEntry final : public TimerEntry {
public:
    MultimediaTimerEntry(std::int32_t formIndex, TimerFirings& firings);
    ~MultimediaTimerEntry() override;

    std::uint32_t start(std::int32_t id, std::uint32_t interval, bool periodic) override;
    void stop() override;
    // One firing, as the system's callback makes it.
    void tick() override;

    // Under the firings' lock, for a firing about to be queued: counts it and, for a
    // one-shot timer, ends its identifier.
    TimerFiring beginFiring(std::uint32_t serial);

    std::uint32_t systemTimer() const noexcept { return systemTimer_; }
    bool onTimerQueue() const noexcept { return queueTimer_ != nullptr; }
    std::uint32_t resolution() const noexcept { return resolution_.period(); }

private:
    TimerFirings& firings_;
    win::FinestTimerResolution resolution_;
    std::uint32_t systemTimer_ = 0;
    void* queueTimer_ = nullptr;  // the timer-queue timer standing in for a refused one
    bool periodic_ = true;
    // A one-shot timer's identifier is the system's again once it fired, and may already
    // name another timer: it is not killed after that.
    std::atomic<bool> expired_{false};
    std::uint32_t serial_ = 0;
};

class TimerClass final : public BuiltinModule {
public:
    explicit TimerClass(Dispatcher& dispatcher);
    ~TimerClass() override;

    bool initialise() override;
    // The method objects, then every timer: stopped, destroyed, forgotten.
    void releaseMethods() override;
    // Every timer stopped and destroyed, its queued firings dropped; the methods stay.
    void releaseTimers();

    const std::map<std::int32_t, std::unique_ptr<TimerEntry>>& timers() const noexcept { return timers_; }

private:
    // Declared before the timers, which enlist with it: it goes after them.
    TimerFirings firings_;
    // Changed only on the user-interface thread (commands and release).
    std::map<std::int32_t, std::unique_ptr<TimerEntry>> timers_;
};

}  // namespace kelvorn::builtins
