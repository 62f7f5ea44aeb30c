// The standard modules' owners of a kernel handle (an open file, a process, a thread) and
// of a directory search, each closed when its owner goes. The modules are built on the SDK alone, as anyone's are, so
// they share this one header instead of the runtime's holders.
#pragma once

#include <windows.h>

#include <utility>

namespace kelvorn::modules {

class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    // CreateFile reports a failure as INVALID_HANDLE_VALUE, most other calls as null.
    explicit operator bool() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

    HANDLE release() noexcept { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) noexcept {
        const HANDLE old = std::exchange(handle_, handle);
        if (old && old != INVALID_HANDLE_VALUE) CloseHandle(old);
    }

private:
    HANDLE handle_ = nullptr;
};

// A search begun by FindFirstFileW, which reports failure as INVALID_HANDLE_VALUE and is
// ended by FindClose, not CloseHandle.
class UniqueFind {
public:
    explicit UniqueFind(HANDLE search) noexcept : search_(search) {}
    ~UniqueFind() {
        if (*this) FindClose(search_);
    }
    UniqueFind(const UniqueFind&) = delete;
    UniqueFind& operator=(const UniqueFind&) = delete;

    HANDLE get() const noexcept { return search_; }
    explicit operator bool() const noexcept { return search_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE search_;
};

}  // namespace kelvorn::modules
