#include "base/startup_trace.h"

#include "base/system_clock.h"
#include "base/unique_handle.h"

#include <windows.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace kelvorn::startup {

namespace {

constexpr int kMaxMarks = 48;

struct Mark {
    const char* stage;
    LARGE_INTEGER counter;
};

// Only the user-interface thread starts up and answers requests, so no lock: the first
// request is answered on the thread that owns the form.
struct Trace {
    enum class State { unknown, off, on } state = State::unknown;
    wchar_t path[MAX_PATH] = {};
    LARGE_INTEGER frequency{};
    FILETIME processCreated{};
    unsigned long long firstMarkTime = 0;  // the system time, in FILETIME units
    Mark marks[kMaxMarks];
    int count = 0;
    int written = 0;
    bool firstRequestSeen = false;
};

// Process-wide on purpose: the first marks come before the application object exists
// (the entry, the crash filter), and any layer marks a stage with a plain call.
Trace trace;

bool enabled() noexcept {
    if (trace.state == Trace::State::unknown) {
        const DWORD length = GetEnvironmentVariableW(L"KELVORN_STARTUP_TRACE", trace.path, MAX_PATH);
        trace.state = length > 0 && length < MAX_PATH ? Trace::State::on : Trace::State::off;
        if (trace.state == Trace::State::on) {
            QueryPerformanceFrequency(&trace.frequency);
            FILETIME exited{}, kernel{}, user{};
            GetProcessTimes(GetCurrentProcess(), &trace.processCreated, &exited, &kernel, &user);
            trace.firstMarkTime = win::preciseSystemTime();
        }
    }
    return trace.state == Trace::State::on;
}

double milliseconds(LONGLONG ticks) noexcept {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(trace.frequency.QuadPart);
}

LONGLONG fileTimeTicks(const FILETIME& time) noexcept {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void append(HANDLE file, const char* text, int length) noexcept {
    DWORD done = 0;
    if (length > 0) WriteFile(file, text, static_cast<DWORD>(length), &done, nullptr);
}

}  // namespace

void mark(const char* stage) noexcept {
    if (!enabled() || trace.count == kMaxMarks) return;
    QueryPerformanceCounter(&trace.marks[trace.count].counter);
    trace.marks[trace.count].stage = stage;
    ++trace.count;
}

void firstRequestAnswered() noexcept {
    if (trace.firstRequestSeen) return;
    trace.firstRequestSeen = true;
    mark("first request answered");
    flush();
}

void flush() noexcept {
    if (!enabled() || trace.written == trace.count) return;
    win::UniqueHandle file(CreateFileW(trace.path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    char line[256];
    if (trace.written == 0) {
        // The first mark's system time lets a launcher that read the same clock just before
        // it started the process place every mark after the launch. The creation time may
        // be on the coarse clock; it only places the first mark roughly after the creation.
        const double beforeFirst =
            static_cast<double>(static_cast<LONGLONG>(trace.firstMarkTime) - fileTimeTicks(trace.processCreated)) /
            1e4;
        append(file.get(), line,
               std::snprintf(line, sizeof line,
                             "start-up trace (pid %lu): process created %.1f ms before the first mark, "
                             "first mark at system time %" PRIu64 "\n"
                             "%-34s %10s %10s\n",
                             GetCurrentProcessId(), beforeFirst, static_cast<uint64_t>(trace.firstMarkTime), "stage",
                             "at ms", "took ms"));
    }
    const LONGLONG origin = trace.marks[0].counter.QuadPart;
    for (int i = trace.written; i < trace.count; ++i) {
        const LONGLONG at = trace.marks[i].counter.QuadPart - origin;
        const LONGLONG took = i == 0 ? 0 : trace.marks[i].counter.QuadPart - trace.marks[i - 1].counter.QuadPart;
        append(file.get(), line,
               std::snprintf(line, sizeof line, "%-34s %10.3f %10.3f\n", trace.marks[i].stage, milliseconds(at),
                             milliseconds(took)));
    }
    trace.written = trace.count;
}

}  // namespace kelvorn::startup
