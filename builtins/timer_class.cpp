#include "builtins/timer_class.h"

#include "bridge/dispatcher.h"
#include "bridge/event_texts.h"
#include "base/lock.h"
#include "builtins/form_operations.h"
#include "base/exception_barrier.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace kelvorn::builtins {
namespace {

// Live entries by serial. A stopped entry stays listed until it is destroyed, and no
// firing begins for it any more.
struct LiveEntry {
    MultimediaTimerEntry* entry;
    bool stopped;
};

// Never destroyed: entries (and the class holding them) are destroyed at process exit,
// in an order relative to other function-local objects that nothing here controls.
bridge::Lock& liveLock() {
    static auto* lock = new bridge::Lock;
    return *lock;
}
std::map<std::uint32_t, LiveEntry>& liveEntries() {
    static auto* entries = new std::map<std::uint32_t, LiveEntry>;
    return *entries;
}
std::uint32_t nextSerial = 0;
int firingsUnderWay = 0;  // begun and not yet delivered, over all entries

void fire(std::uint32_t serial) {
    MultimediaTimerEntry::Firing firing{};
    {
        bridge::LockGuard guard(liveLock());
        auto found = liveEntries().find(serial);
        if (found == liveEntries().end() || found->second.stopped) return;
        firing = found->second.entry->beginFiring();
        ++firingsUnderWay;
    }
    // Stopping a timer does not wait for a delivery to end: the movie handling the event
    // may stop or restart this very timer, and whoever waited would wait on the movie's
    // own call.
    exceptionBarrier([&] { MultimediaTimerEntry::deliver(firing); });
    bridge::LockGuard guard(liveLock());
    --firingsUnderWay;
}

void CALLBACK timerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    fire(static_cast<std::uint32_t>(user));
}

void CALLBACK queueTimerCallback(PVOID user, BOOLEAN) { fire(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(user))); }

// The queue of the timers the system's multimedia timers could not take. Never deleted:
// deleting it waits for its callbacks, which may be waiting for the user-interface thread.
HANDLE fallbackQueue() {
    static const HANDLE queue = CreateTimerQueue();
    return queue;
}

// Once every timer is stopped: lets a delivery under way finish, serving the movie calls
// it sends to this thread, so that no firing reaches a form after this returns. Inside
// such a call (the movie handling an event) the delivery under way is the one this thread
// serves, and it cannot end before the call returns: no wait then.
void waitForDeliveries() {
    for (;;) {
        {
            bridge::LockGuard guard(liveLock());
            if (firingsUnderWay == 0) return;
        }
        if (InSendMessage()) return;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        Sleep(1);
    }
}

}  // namespace

MultimediaTimerEntry::MultimediaTimerEntry(std::int32_t formIndex, Dispatcher& dispatcher)
    : TimerEntry(formIndex), dispatcher_(dispatcher) {
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        resolution_ = caps.wPeriodMax < caps.wPeriodMin ? caps.wPeriodMax : caps.wPeriodMin;
    }
    timeBeginPeriod(resolution_);
    bridge::LockGuard guard(liveLock());
    serial_ = ++nextSerial;
    liveEntries().emplace(serial_, LiveEntry{this, false});
}

MultimediaTimerEntry::~MultimediaTimerEntry() {
    stop();
    {
        bridge::LockGuard guard(liveLock());
        liveEntries().erase(serial_);
    }
    timeEndPeriod(resolution_);
}

std::uint32_t MultimediaTimerEntry::start(std::int32_t id, std::uint32_t interval, bool periodic) {
    id_ = id;
    periodic_ = periodic;
    systemTimer_ = timeSetEvent(interval, resolution_, timerCallback, serial_,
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
    {
        // A firing the system has already begun on its thread begins nothing here now.
        bridge::LockGuard guard(liveLock());
        liveEntries().at(serial_).stopped = true;
    }
    if (queueTimer_) {
        // Without waiting: a firing under way may be waiting for this very thread.
        DeleteTimerQueueTimer(fallbackQueue(), queueTimer_, nullptr);
        queueTimer_ = nullptr;
    }
    if (systemTimer_ == 0) return;
    if (!expired_.load()) timeKillEvent(systemTimer_);
    systemTimer_ = 0;
}

MultimediaTimerEntry::Firing MultimediaTimerEntry::beginFiring() {
    if (!periodic_) expired_.store(true);
    return Firing{&dispatcher_, formIndex_, id_, count_++};
}

void MultimediaTimerEntry::deliver(const Firing& firing) {
    if (FormInterface* form = firing.dispatcher->findForm(firing.formIndex)) {
        raiseEvent(form, bridge::event::timer(firing.id, firing.count));
    }
}

void MultimediaTimerEntry::tick() {
    Firing firing{};
    {
        bridge::LockGuard guard(liveLock());
        firing = beginFiring();
    }
    deliver(firing);
}

TimerClass::TimerClass(Dispatcher& dispatcher) : BuiltinModule(L"kel.Application.Timer"), dispatcher_(dispatcher) {}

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
        auto entry = std::make_unique<MultimediaTimerEntry>(formIndex(form), dispatcher_);
        TimerEntry& started = *entry;
        timers_[id] = std::move(entry);
        started.start(id, static_cast<std::uint32_t>(interval), periodic);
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
    // A movie call served while waiting may start a timer again.
    do {
        timers_.clear();
        waitForDeliveries();
    } while (!timers_.empty());
}

}  // namespace kelvorn::builtins
