// The thread that holds the library's low-level keyboard and mouse hooks. The system calls
// a low-level hook on the thread that set it, through that thread's message loop, and
// drops the hook when a call takes too long: a thread of the library's own, which does
// nothing else, keeps the system's keyboard independent of how busy the program is.
#pragma once

#include "base/unique_handle.h"

#include <windows.h>

namespace kelvorn::kbdlock {

// What the hooks ask for each key or button press and release; called on the hook thread.
class InputFilter {
public:
    // True blocks the input. `held` is the modifier set down at the time.
    virtual bool blocks(int virtualKey, int held, bool down) = 0;

protected:
    ~InputFilter() = default;
};

class HookThread {
public:
    HookThread() = default;
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    // Starts the thread unless it runs; true once both hooks are set.
    bool start(InputFilter& filter);
    bool running() const noexcept { return static_cast<bool>(thread_); }
    // Ends the thread and waits for it; the hooks are gone on return.
    void stop();
    // The same from the library's unloading, where the system's loader lock is held: a
    // thread that ends needs that lock, so the thread only takes its hooks out, says so and
    // is then ended from here, never running the library's code again.
    void stopWhileUnloading();

private:
    static DWORD WINAPI run(void* parameter);
    void postQuit();
    void reset();

    win::UniqueHandle thread_;
    win::UniqueHandle hooksSet_;      // signalled when the hooks are in (or failed)
    win::UniqueHandle hooksRemoved_;  // signalled when the loop has ended and the hooks are out
    DWORD threadId_ = 0;
    bool hooked_ = false;
};

}  // namespace kelvorn::kbdlock
