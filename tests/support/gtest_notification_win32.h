// Google Test's thread start-up gate, for mingw's win32 thread model: Google Test is
// thread-safe on Windows through its own Win32 mutexes, but its Notification uses
// std::mutex and std::condition_variable, which that model does not have. This one waits
// on a Win32 event instead. Forced in front of every file built against Google Test in
// the win32 build (cmake/KelvornTesting.cmake).
#pragma once

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing
