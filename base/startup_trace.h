// Where a projector's start-up spends its time. When the environment variable
// KELVORN_STARTUP_TRACE names a file, each named stage of the start-up is timed with the
// performance counter and the table is appended to that file once the movie's first
// request has been answered (or at shutdown, whichever comes first). Without the variable
// a mark costs one load and one branch.
#pragma once

namespace kelvorn::startup {

// Records that `stage` has just finished. Stage names are string literals: only the
// pointer is kept.
void mark(const char* stage) noexcept;

// Marks the first request answered, then writes the table.
void firstRequestAnswered() noexcept;

// Writes what was recorded and not yet written (shutdown calls it).
void flush() noexcept;

// Marks `stage` when the enclosing scope ends, however it ends.
class Stage {
public:
    explicit Stage(const char* stage) noexcept : stage_(stage) {}
    ~Stage() { mark(stage_); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

private:
    const char* stage_;
};

}  // namespace kelvorn::startup
