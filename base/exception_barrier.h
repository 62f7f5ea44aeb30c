// Window procedures, hooks, timer callbacks and calls into runtime modules are entered
// from code that knows nothing of C++ exceptions: one escaping through such a frame ends
// the process, or unwinds through the system and leaves its state half-changed. Each such
// entry point runs its body through a barrier and answers a fixed value when something was
// thrown (in practice an allocation that failed).
#pragma once

#include <utility>

namespace kelvorn {

template <typename Result, typename Body>
Result exceptionBarrier(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

template <typename Body>
void exceptionBarrier(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace kelvorn
