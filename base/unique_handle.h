// Owners for Win32 handles, GDI objects and COM pointers. Each resource has exactly one
// owner that releases it; moving transfers ownership, copying is not possible (ComPtr
// copies add a reference). Use these instead of releasing by hand.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <utility>

namespace kelvorn::win {

// A handle type together with its invalid value and its release function.
template <typename Traits>
class UniqueResource {
public:
    using Handle = typename Traits::Handle;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Handle handle) noexcept : handle_(handle) {}
    ~UniqueResource() { reset(); }

    UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return Traits::valid(handle_); }

    Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
    // For out-parameters: releases what is held and hands out the slot.
    Handle* put() noexcept { reset(); return &handle_; }
    void reset(Handle handle = Traits::invalid()) noexcept {
        Handle old = std::exchange(handle_, handle);
        if (Traits::valid(old)) Traits::close(old);
    }

private:
    Handle handle_ = Traits::invalid();
};

namespace traits {
struct KernelHandle {  // CreateFile and friends: INVALID_HANDLE_VALUE means none
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(Handle h) noexcept { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) noexcept { CloseHandle(h); }
};
struct FindHandle {
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(Handle h) noexcept { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) noexcept { FindClose(h); }
};
struct Library {
    using Handle = HMODULE;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { FreeLibrary(h); }
};
template <typename T>
struct GdiObject {
    using Handle = T;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DeleteObject(h); }
};
struct Menu {
    using Handle = HMENU;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyMenu(h); }
};
struct Window {
    using Handle = HWND;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyWindow(h); }
};
struct Icon {  // from CreateIcon* or LoadImage without LR_SHARED, never a shared icon
    using Handle = HICON;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyIcon(h); }
};
struct Hook {
    using Handle = HHOOK;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { UnhookWindowsHookEx(h); }
};
struct MemoryDC {  // from CreateCompatibleDC, CreateDC or a print dialog: deleted, not released
    using Handle = HDC;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DeleteDC(h); }
};
struct GlobalMemory {  // from GlobalAlloc, or handed over by a common dialog (hDevMode, hDevNames)
    using Handle = HGLOBAL;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { GlobalFree(h); }
};
struct Bstr {
    using Handle = BSTR;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { SysFreeString(h); }
};
struct CoTaskMemory {  // from CoTaskMemAlloc, or handed over by a COM call
    using Handle = void*;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { CoTaskMemFree(h); }
};
struct LocalMemory {  // from LocalAlloc, or handed over by the system (CommandLineToArgvW, FormatMessage)
    using Handle = HLOCAL;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { LocalFree(h); }
};
struct AcceleratorTable {
    using Handle = HACCEL;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyAcceleratorTable(h); }
};
struct VirtualMemory {
    using Handle = void*;
    static Handle invalid() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { VirtualFree(h, 0, MEM_RELEASE); }
};
}  // namespace traits

using UniqueHandle = UniqueResource<traits::KernelHandle>;
using UniqueFind = UniqueResource<traits::FindHandle>;
using UniqueLibrary = UniqueResource<traits::Library>;
using UniqueMenu = UniqueResource<traits::Menu>;
using UniqueWindow = UniqueResource<traits::Window>;
using UniqueHook = UniqueResource<traits::Hook>;
using UniqueIcon = UniqueResource<traits::Icon>;
using UniqueMemoryDC = UniqueResource<traits::MemoryDC>;
using UniqueDC = UniqueMemoryDC;  // a printer's DC, which is no memory DC but is deleted the same way
using UniqueVirtualMemory = UniqueResource<traits::VirtualMemory>;
using UniqueGlobal = UniqueResource<traits::GlobalMemory>;
using UniqueBstr = UniqueResource<traits::Bstr>;
using UniqueCoTaskMemory = UniqueResource<traits::CoTaskMemory>;
using UniqueLocalMemory = UniqueResource<traits::LocalMemory>;
using UniqueAccelerators = UniqueResource<traits::AcceleratorTable>;
template <typename T>
using UniqueGdi = UniqueResource<traits::GdiObject<T>>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueRegion = UniqueGdi<HRGN>;
using UniqueBrush = UniqueGdi<HBRUSH>;

// A device context from GetDC, released to its window.
class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~WindowDC() { if (dc_) ReleaseDC(window_, dc_); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
private:
    HWND window_;
    HDC dc_;
};

// The device context of a WM_PAINT, from BeginPaint to EndPaint.
class PaintDC {
public:
    explicit PaintDC(HWND window) noexcept : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintDC() { EndPaint(window_, &paint_); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC get() const noexcept { return dc_; }
    const PAINTSTRUCT& paint() const noexcept { return paint_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a DC for the scope of this guard.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~SelectedObject() { if (previous_) SelectObject(dc_, previous_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A VARIANT, cleared (its string, interface or array released) at the end of its scope.
class UniqueVariant {
public:
    UniqueVariant() noexcept { VariantInit(&value_); }
    ~UniqueVariant() { VariantClear(&value_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    VARIANT* get() noexcept { return &value_; }
    const VARIANT& operator*() const noexcept { return value_; }
    const VARIANT* operator->() const noexcept { return &value_; }
private:
    VARIANT value_;
};

// The system timer at its finest resolution for the holder's lifetime; nothing is changed
// when the system does not say what that is or refuses it.
class FinestTimerResolution {
public:
    FinestTimerResolution() noexcept {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return;
        const UINT finest = caps.wPeriodMin <= caps.wPeriodMax ? caps.wPeriodMin : caps.wPeriodMax;
        if (timeBeginPeriod(finest) == TIMERR_NOERROR) period_ = finest;
    }
    ~FinestTimerResolution() { if (period_) timeEndPeriod(period_); }
    FinestTimerResolution(const FinestTimerResolution&) = delete;
    FinestTimerResolution& operator=(const FinestTimerResolution&) = delete;
    UINT period() const noexcept { return period_; }
private:
    UINT period_ = 0;
};

// A COM interface pointer holding one reference.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* raw) noexcept { ComPtr p; p.ptr_ = raw; return p; }
    // Adds a reference of its own.
    static ComPtr share(T* raw) noexcept { if (raw) raw->AddRef(); return adopt(raw); }

    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) { if (ptr_) ptr_->AddRef(); }
    ComPtr& operator=(const ComPtr& other) noexcept {
        if (this != &other) { ComPtr copy(other); swap(copy); }
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) { reset(); ptr_ = std::exchange(other.ptr_, nullptr); }
        return *this;
    }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // For out-parameters: releases what is held and hands out the slot.
    T** put() noexcept { reset(); return &ptr_; }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    T* detach() noexcept { return std::exchange(ptr_, nullptr); }
    void reset() noexcept { if (T* old = std::exchange(ptr_, nullptr)) old->Release(); }
    void swap(ComPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    template <typename U>
    ComPtr<U> as(REFIID iid) const noexcept {
        ComPtr<U> result;
        if (ptr_) ptr_->QueryInterface(iid, result.putVoid());
        return result;
    }

private:
    T* ptr_ = nullptr;
};

}  // namespace kelvorn::win
