#include "builtins/timer_class.h"

#include "bridge/dispatcher.h"
#include "bridge/event_texts.h"
#include "bridge/lock.h"
#include "builtins/form_operations.h"
#include "core/exception_barrier.h"

#include <windows.h>
#include <mmsystem.h>

#include <string>

namespace kelvorn::builtins {
namespace {

// Live entries by serial, and how many firings of each are running right now.
struct LiveEntry {
    MultimediaTimerEntry* entry;
    int running;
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

void CALLBACK timerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const auto serial = static_cast<std::uint32_t>(user);
    MultimediaTimerEntry* entry = nullptr;
    {
        bridge::LockGuard guard(liveLock());
        auto found = liveEntries().find(serial);
        if (found == liveEntries().end()) return;
        entry = found->second.entry;
        ++found->second.running;
    }
    // A firing that fails must still be counted out, or destroying the entry waits for good.
    exceptionBarrier([&] { entry->fire(); });
    bridge::LockGuard guard(liveLock());
    auto found = liveEntries().find(serial);
    if (found != liveEntries().end()) --found->second.running;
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
    liveEntries().emplace(serial_, LiveEntry{this, 0});
}

MultimediaTimerEntry::~MultimediaTimerEntry() {
    stop();
    // A firing already under way delivers its event to the form, which asks the
    // user-interface thread (this thread) to run the movie call: keep serving those
    // requests until the firing is over, or both threads would wait on each other.
    for (;;) {
        {
            bridge::LockGuard guard(liveLock());
            auto found = liveEntries().find(serial_);
            if (found->second.running == 0) {
                liveEntries().erase(found);
                break;
            }
        }
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        Sleep(1);
    }
    timeEndPeriod(resolution_);
}

std::uint32_t MultimediaTimerEntry::start(std::int32_t id, std::uint32_t interval, bool periodic) {
    id_ = id;
    periodic_ = periodic;
    systemTimer_ = timeSetEvent(interval, resolution_, timerCallback, serial_,
                                (periodic ? TIME_PERIODIC : TIME_ONESHOT) | TIME_CALLBACK_FUNCTION);
    return systemTimer_;
}

void MultimediaTimerEntry::stop() {
    if (systemTimer_ == 0) return;
    if (!expired_.load()) timeKillEvent(systemTimer_);
    systemTimer_ = 0;
}

void MultimediaTimerEntry::fire() {
    tick();
    if (!periodic_) expired_.store(true);
}

void MultimediaTimerEntry::tick() {
    if (FormInterface* form = dispatcher_.findForm(formIndex_)) {
        raiseEvent(form, bridge::event::timer(id_, count_.load()));
    }
    ++count_;
}

TimerClass::TimerClass(Dispatcher& dispatcher) : BuiltinModule(L"kel.Application.Timer"), dispatcher_(dispatcher) {}

namespace {
// The process-wide class while it exists: the application's destructor runs its shutdown
// after the class is gone.
TimerClass* madeModule = nullptr;
}  // namespace

TimerClass::~TimerClass() {
    if (madeModule == this) madeModule = nullptr;
    TimerClass::releaseMethods();
}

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

void TimerClass::releaseTimers() { timers_.clear(); }

TimerClass& timerModule() {
    static TimerClass module(Dispatcher::instance());
    madeModule = &module;
    return module;
}

void releaseRunningTimers() {
    if (madeModule) madeModule->releaseTimers();
}

}  // namespace kelvorn::builtins
