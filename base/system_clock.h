// The system time at the precision of the clock beneath it, as a FILETIME counts it (100 ns
// units since 1601). Windows 8 added the precise reading; Windows 7, which the runtime
// still supports, has only the one the timer interrupt advances (10-16 ms steps), so the
// precise one is looked up when first asked for and the coarse one stands in without it.
// Only the start-up trace and the cold-start benchmark's baselines read it: a benchmark
// compares their readings with the launch time its host took on the same clock.
#pragma once

#include <windows.h>

#include "base/proc_address.h"

namespace kelvorn::win {

inline unsigned long long preciseSystemTime() noexcept {
    using ReadFunction = VOID(WINAPI*)(LPFILETIME);
    static const ReadFunction read = [] {
        const auto precise =
            procAddress<ReadFunction>(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
        return precise ? precise : &GetSystemTimeAsFileTime;
    }();
    FILETIME now{};
    read(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace kelvorn::win
