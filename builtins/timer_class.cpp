#include "builtins/timer_class.h"

#include "base/exception_barrier.h"
#include "bridge/text_format.h"
#include "builtins/form_operations.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace kelvorn::builtins {
namespace {

void CALLBACK timerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    exceptionBarrier([user] { TimerFirings::fire(static_cast<std::uint32_t>(user)); });
}

void CALLBACK queueTimerCallback(PVOID user, BOOLEAN) {
    exceptionBarrier([user] { TimerFirings::fire(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(user))); });
}

// The queue of the timers the system's multimedia timers could not take. Never deleted:
// deleting it waits for its callbacks, and it may be needed until the process ends.
HANDLE fallbackQueue() {
    static const HANDLE queue = CreateTimerQueue();
    return queue;
}

}  // namespace

MultimediaTimerEntry::MultimediaTimerEntry(std::int32_t formIndex, TimerFirings& firings)
    : TimerEntry(formIndex), firings_(firings), serial_(firings.enlist(*this)) {}

MultimediaTimerEntry::~MultimediaTimerEntry() {
    stop();
    firings_.forget(serial_);
}

std::uint32_t MultimediaTimerEntry::start(std::int32_t id, std::uint32_t interval, bool periodic) {
    id_ = id;
    periodic_ = periodic;
    systemTimer_ = timeSetEvent(interval, resolution(), timerCallback, serial_,
                                (periodic ? TIME_PERIODIC : TIME_ONESHOT) | TIME_CALLBACK_FUNCTION);
    if (systemTimer_ == 0 && interval > 0 && fallbackQueue()) {
        // One thread runs every callback of the queue, one after the other, as the
        // multimedia timers' thread does: a timer's firings cannot overtake each other.
        HANDLE timer = nullptr;
        if (CreateTimerQueueTimer(&timer, fallbackQueue(), queueTimerCallback,
                                  reinterpret_cast<PVOID>(static_cast<UINT_PTR>(serial_)), interval,
                                  periodic ? interval : 0, WT_EXECUTEINTIMERTHREAD)) {
            queueTimer_ = timer;
        }
    }
    return systemTimer_;
}

void MultimediaTimerEntry::stop() {
    // A firing the system has already begun on its thread queues nothing now, and those
    // queued are dropped.
    firings_.stop(serial_);
    if (queueTimer_) {
        // Without waiting: the callback only queues, and a late one finds the entry stopped.
        DeleteTimerQueueTimer(fallbackQueue(), queueTimer_, nullptr);
        queueTimer_ = nullptr;
    }
    if (systemTimer_ == 0) return;
    if (!expired_.load()) timeKillEvent(systemTimer_);
    systemTimer_ = 0;
}

TimerFiring MultimediaTimerEntry::beginFiring(std::uint32_t serial) {
    if (!periodic_) expired_.store(true);
    return TimerFiring{serial, formIndex_, id_, count_++};
}

void MultimediaTimerEntry::tick() { TimerFirings::fire(serial_); }

TimerClass::TimerClass(Dispatcher& dispatcher) : BuiltinModule(L"kel.Application.Timer"), firings_(dispatcher) {}

TimerClass::~TimerClass() { TimerClass::releaseMethods(); }

bool TimerClass::initialise() {
    addMethod(new BuiltinMethod(L"start", [this](FormInterface* form, const ArgumentList& args, std::wstring&) {
        if (args.size() < 3) return;
        const std::int32_t id = bridge::textToInt(args[0]);
        const std::int32_t interval = bridge::textToInt(args[1]);
        const bool periodic = args[2] != L"false";
        // A timer still running under this id would fire for good with nothing left to
        // stop it: it goes before the new one takes the id.
        timers_.erase(id);
        auto entry = std::make_unique<MultimediaTimerEntry>(formIndex(form), firings_);
        TimerEntry& started = *entry;
        timers_[id] = std::move(entry);
        // Without its delivery window the timer could reach no movie: it stays unstarted,
        // like one the system refused.
        if (firings_.ready()) started.start(id, static_cast<std::uint32_t>(interval), periodic);
    }));
    addMethod(new BuiltinMethod(L"stop", [this](FormInterface*, const ArgumentList& args, std::wstring&) {
        if (args.empty()) return;
        auto found = timers_.find(bridge::textToInt(args[0]));
        if (found != timers_.end()) found->second->stop();
    }));
    addMethod(new BuiltinMethod(L"stopAll", [this](FormInterface*, const ArgumentList&, std::wstring&) {
        for (auto& entry : timers_) entry.second->stop();
    }));
    return true;
}

void TimerClass::releaseMethods() {
    BuiltinModule::releaseMethods();
    releaseTimers();
}

void TimerClass::releaseTimers() {
    // Each entry drops its queued firings as it goes: nothing reaches a movie afterwards.
    timers_.clear();
}

}  // namespace kelvorn::builtins
