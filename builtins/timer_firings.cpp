#include "builtins/timer_firings.h"

#include "base/exception_barrier.h"
#include "base/lock.h"
#include "base/window_messages.h"
#include "bridge/dispatcher.h"
#include "bridge/event_texts.h"
#include "builtins/form_operations.h"
#include "builtins/timer_class.h"

#include <algorithm>
#include <map>

namespace kelvorn::builtins {
namespace {

constexpr wchar_t kDeliveryWindowClass[] = L"KelvornTimerFirings";
constexpr UINT_PTR kDrainTimer = 1;

// An enlisted entry. A stopped one stays listed until it is forgotten, and no firing
// begins for it any more.
struct Enlisted {
    MultimediaTimerEntry* entry;
    TimerFirings* firings;
    bool stopped;
    int queued;  // its firings waiting in firings->queued_
};

// Never destroyed: entries (and the class holding them) may be destroyed at process exit,
// in an order relative to other function-local objects that nothing here controls.
bridge::Lock& enlistedLock() {
    static auto* lock = new bridge::Lock;
    return *lock;
}
std::map<std::uint32_t, Enlisted>& enlisted() {
    static auto* entries = new std::map<std::uint32_t, Enlisted>;
    return *entries;
}
std::uint32_t nextSerial = 0;

bool registerDeliveryClass(WNDPROC procedure) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kDeliveryWindowClass;
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

TimerFirings::~TimerFirings() {
    {
        bridge::LockGuard guard(enlistedLock());
        deliveryWindow_ = nullptr;
    }
    destroyWindow();  // before the queue it drains
}

bool TimerFirings::ready() {
    if (window()) return true;
    if (!registerDeliveryClass(&WindowBase::procedure)) return false;
    if (!createWindow(0, kDeliveryWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, GetModuleHandleW(nullptr))) {
        return false;
    }
    bridge::LockGuard guard(enlistedLock());
    deliveryWindow_ = window();
    return true;
}

std::uint32_t TimerFirings::enlist(MultimediaTimerEntry& entry) {
    bridge::LockGuard guard(enlistedLock());
    const std::uint32_t serial = ++nextSerial;
    enlisted().emplace(serial, Enlisted{&entry, this, false, 0});
    return serial;
}

void TimerFirings::stop(std::uint32_t serial) {
    bridge::LockGuard guard(enlistedLock());
    auto found = enlisted().find(serial);
    if (found == enlisted().end()) return;
    found->second.stopped = true;
    if (found->second.queued == 0) return;
    found->second.queued = 0;
    std::erase_if(queued_, [serial](const TimerFiring& firing) { return firing.serial == serial; });
}

void TimerFirings::forget(std::uint32_t serial) {
    stop(serial);
    bridge::LockGuard guard(enlistedLock());
    enlisted().erase(serial);
}

void TimerFirings::fire(std::uint32_t serial) {
    bridge::LockGuard guard(enlistedLock());
    auto found = enlisted().find(serial);
    if (found == enlisted().end()) return;
    Enlisted& timer = found->second;
    if (timer.stopped || timer.queued >= kMostQueued) return;
    ++timer.queued;
    timer.firings->queue(timer.entry->beginFiring(serial));
}

// Under the lock. A wake-up the system refuses (no window yet, or its queue full) is
// posted again by the next firing.
void TimerFirings::queue(const TimerFiring& firing) {
    queued_.push_back(firing);
    if (wakeUp_ != WakeUp::none || !deliveryWindow_) return;
    if (PostMessageW(deliveryWindow_, win::kDeliverTimerFiringsMessage, 0, 0)) wakeUp_ = WakeUp::posted;
}

void TimerFirings::deliverQueued() {
    std::size_t due = 0;
    {
        bridge::LockGuard guard(enlistedLock());
        // From now on the drain timer wakes the next drain, also inside a loop of the
        // movie's own while it handles one of the events below (a message box).
        wakeUp_ = WakeUp::drainTimer;
        due = queued_.size();
    }
    SetTimer(window(), kDrainTimer, USER_TIMER_MINIMUM, nullptr);
    for (; due > 0; --due) {
        TimerFiring firing{};
        {
            bridge::LockGuard guard(enlistedLock());
            // A movie handling an event may stop timers, dropping their queued firings,
            // or a nested drain may have delivered them.
            if (queued_.empty()) break;
            firing = queued_.front();
            queued_.pop_front();
            auto found = enlisted().find(firing.serial);
            if (found != enlisted().end()) --found->second.queued;
        }
        exceptionBarrier([&] { deliver(firing); });
    }
    finishDrain();
}

// Caught up, the next firing posts its wake-up at once. Behind, the rest is drained at
// once when nothing else waits; when the thread's input, paint or timers (the players'
// frames) wait, it waits for the drain timer, whose message comes after them: a stream of
// posted wake-ups would hold them back for as long as the movie stays behind.
void TimerFirings::finishDrain() {
    bool caughtUp = false;
    {
        bridge::LockGuard guard(enlistedLock());
        caughtUp = queued_.empty();
        if (caughtUp) wakeUp_ = WakeUp::none;
    }
    KillTimer(window(), kDrainTimer);
    if (caughtUp) return;
    constexpr UINT kOthers = QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_HOTKEY | QS_PAINT | QS_TIMER;
    const bool othersWait = HIWORD(GetQueueStatus(kOthers)) != 0;
    bridge::LockGuard guard(enlistedLock());
    if (!othersWait && PostMessageW(window(), win::kDeliverTimerFiringsMessage, 0, 0)) {
        wakeUp_ = WakeUp::posted;
        return;
    }
    wakeUp_ = WakeUp::drainTimer;
    SetTimer(window(), kDrainTimer, USER_TIMER_MINIMUM, nullptr);
}

void TimerFirings::deliver(const TimerFiring& firing) {
    // The form may have gone since the firing: the firing then only counted.
    if (FormInterface* form = dispatcher_.findForm(firing.formIndex)) {
        raiseEvent(form, bridge::event::timer(firing.id, firing.count));
    }
}

LRESULT TimerFirings::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == win::kDeliverTimerFiringsMessage || (message == WM_TIMER && wParam == kDrainTimer)) {
        deliverQueued();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelvorn::builtins
