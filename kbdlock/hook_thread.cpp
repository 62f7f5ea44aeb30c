/*
 * Keeps the low-level keyboard and mouse hooks on a thread of their own. start() creates that
 * thread, hands it a block on its stack and waits until run() has set both hooks. run() then pumps
 * messages so the system can call keyboardHook and mouseHook, which ask the active filter whether
 * to swallow each event. Two file-level values are written only by that thread. stop() posts
 * WM_QUIT and joins the thread; stopWhileUnloading() waits for the hooks to come out and then
 * terminates it.
 */
#include "kbdlock/hook_thread.h"

#include "base/exception_barrier.h"
#include "kbdlock/key_table.h"

namespace kelvorn::kbdlock {
namespace {

// Only the hook thread touches these: the filter of the running thread and the modifier
// keys it saw go down and up.
InputFilter* activeFilter = nullptr;
int heldModifiers = 0;

int modifierOf(DWORD virtualKey) {
    switch (virtualKey) {
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: return modifier::alt;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: return modifier::ctrl;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: return modifier::shift;
        case VK_LWIN:
        case VK_RWIN: return modifier::windows;
        default: return 0;
    }
}

// Modifiers pressed before the hook was set are only known to the system's key state.
int modifiersDownNow() {
    int held = 0;
    if (GetAsyncKeyState(VK_MENU) & 0x8000) held |= modifier::alt;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) held |= modifier::ctrl;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) held |= modifier::shift;
    if ((GetAsyncKeyState(VK_LWIN) | GetAsyncKeyState(VK_RWIN)) & 0x8000) held |= modifier::windows;
    return held;
}

LRESULT CALLBACK keyboardHook(int code, WPARAM message, LPARAM data) {
    const bool blocked = exceptionBarrier(false, [&] {
        if (code != HC_ACTION || !activeFilter) return false;
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        // The hook's own Alt flag adds an Alt that the tracked set does not hold.
        int held = heldModifiers;
        if (key->flags & LLKHF_ALTDOWN) held |= modifier::alt;
        const bool block = activeFilter->blocks(static_cast<int>(key->vkCode), held, down);
        // The set is updated after the filter, so a modifier's own press is judged without itself.
        // Pressing Ctrl alone is asked with held 0, not 2.
        if (const int modifier = modifierOf(key->vkCode)) {
            heldModifiers = down ? (heldModifiers | modifier) : (heldModifiers & ~modifier);
        }
        return block;
    });
    // Non-zero swallows the event; otherwise it goes on to the next hook and to the system.
    return blocked ? 1 : CallNextHookEx(nullptr, code, message, data);
}

// Maps a button message to its virtual key and sets down to false for releases. Moves and wheel
// turns give 0, which the mouse hook never blocks.
int buttonOf(WPARAM message, const MSLLHOOKSTRUCT& mouse, bool& down) {
    down = true;
    switch (message) {
        case WM_LBUTTONUP: down = false; [[fallthrough]];
        case WM_LBUTTONDOWN: return VK_LBUTTON;
        case WM_RBUTTONUP: down = false; [[fallthrough]];
        case WM_RBUTTONDOWN: return VK_RBUTTON;
        case WM_MBUTTONUP: down = false; [[fallthrough]];
        case WM_MBUTTONDOWN: return VK_MBUTTON;
        case WM_XBUTTONUP: down = false; [[fallthrough]];
        // The X button's number is in the high word of mouseData.
        case WM_XBUTTONDOWN: return HIWORD(mouse.mouseData) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1;
        default: return 0;
    }
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data) {
    const bool blocked = exceptionBarrier(false, [&] {
        if (code != HC_ACTION || !activeFilter) return false;
        bool down = true;
        const int button = buttonOf(message, *reinterpret_cast<const MSLLHOOKSTRUCT*>(data), down);
        // Mouse buttons are judged with the tracked modifiers alone, since mouse data carries no
        // Alt flag.
        return button != 0 && activeFilter->blocks(button, heldModifiers, down);
    });
    return blocked ? 1 : CallNextHookEx(nullptr, code, message, data);
}

// hooked points into the HookThread object, where run() stores whether both hooks were set.
struct StartBlock {
    InputFilter* filter;
    HANDLE hooksSet;
    HANDLE hooksRemoved;
    bool* hooked;
};

}  // namespace

DWORD WINAPI HookThread::run(void* parameter) {
    const StartBlock start = *static_cast<StartBlock*>(parameter);
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue, for the quit message
    activeFilter = start.filter;
    heldModifiers = modifiersDownNow();
    HINSTANCE self = nullptr;
    // The module of the hook procedures, found from one of their addresses without adding to its
    // reference count.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&keyboardHook), &self);
    win::UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, self, 0));
    win::UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, mouseHook, self, 0));
    *start.hooked = keyboard && mouse;
    // hooked is written before the event is set, so start() reads it only after its wait.
    SetEvent(start.hooksSet);
    if (*start.hooked) {
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }
    keyboard.reset();
    mouse.reset();
    activeFilter = nullptr;
    // Tells stopWhileUnloading that the hooks are out, after which the thread can be terminated.
    SetEvent(start.hooksRemoved);
    return 0;
}

bool HookThread::start(InputFilter& filter) {
    // Already running: returns the earlier answer without starting a second thread.
    if (thread_) return hooked_;
    hooksSet_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    hooksRemoved_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!hooksSet_ || !hooksRemoved_) return false;
    StartBlock block{&filter, hooksSet_.get(), hooksRemoved_.get(), &hooked_};
    thread_.reset(CreateThread(nullptr, 0, &HookThread::run, &block, 0, &threadId_));
    if (!thread_) return false;
    // The block lives on this stack: the thread copies it before it signals.
    WaitForSingleObject(hooksSet_.get(), INFINITE);
    // A thread whose hooks failed has already left its loop. stop() joins it and clears the
    // handles, so a later start() tries afresh.
    if (!hooked_) stop();
    return hooked_;
}

void HookThread::postQuit() {
    // The thread made its queue before it signalled that it started.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
}

void HookThread::stop() {
    if (!thread_) return;
    postQuit();
    // WM_QUIT ends the GetMessageW loop, and run() removes both hooks before it returns.
    WaitForSingleObject(thread_.get(), INFINITE);
    reset();
}

void HookThread::stopWhileUnloading() {
    if (!thread_) return;
    postQuit();
    // A thread stuck elsewhere must not hold the program's exit: after the wait it is
    // ended either way, and ending a thread takes no loader lock.
    WaitForSingleObject(hooksRemoved_.get(), 2000);
    TerminateThread(thread_.get(), 0);
    WaitForSingleObject(thread_.get(), 2000);
    reset();
}

// Leaves the object as if never started: a later start() creates new events and a new thread.
void HookThread::reset() {
    thread_.reset();
    hooksSet_.reset();
    hooksRemoved_.reset();
    threadId_ = 0;
    hooked_ = false;
}

}  // namespace kelvorn::kbdlock
