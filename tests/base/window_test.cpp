// The base of the project's window classes: which object hears which message, and what
// happens when a handler throws or the object goes before its window.
#include "base/window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kelvorn::win {
namespace {

// Message ids from WM_APP up are free for an application's own use: one makes the handler throw,
// the other gets the answer 42.
constexpr UINT kThrowMessage = WM_APP + 100;
constexpr UINT kAskMessage = WM_APP + 101;

// What every Probe heard, kept outside the probes so that it outlives them.
struct Heard {
    // Every message the probe's handler received, in the order it received them.
    std::vector<UINT> messages;
    // The GWLP_USERDATA slot as read during WM_CREATE.
    LONG_PTR storedAtCreate = 0;
    // Set if a message reached onMessage after the Probe's destructor had run.
    bool afterDestructor = false;
};

// The class of that name with that procedure, registered once; null when it could not be.
const wchar_t* registeredClass(const wchar_t* name, WNDPROC procedure) {
    // Only the procedure, instance and name are set; every other field stays zero.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    // A failed registration, a repeat of the name among them, gives null.
    return RegisterClassW(&windowClass) ? name : nullptr;
}

class Probe : public WindowBase<Probe> {
public:
    explicit Probe(Heard& heard) : heard_(heard) {}
    ~Probe() { destructorRan_ = true; }
    bool create() {
        return createWindow(0, className(), L"", WS_POPUP, 0, 0, 20, 20, nullptr, GetModuleHandleW(nullptr));
    }
    void destroy() { destroyWindow(); }
    static const wchar_t* className() {
        // The static local runs the registration once per process, however many probes call
        // className.
        static const wchar_t* const name = registeredClass(L"KelvornWindowBaseTest", &Probe::procedure);
        return name;
    }

private:
    friend class WindowBase<Probe>;
    // Every message is recorded before it is handled, so the tests see the full order in which the
    // base delivered them.
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (destructorRan_) heard_.afterDestructor = true;
        heard_.messages.push_back(message);
        // Reading the slot here shows the base had stored the object before WM_CREATE arrived.
        if (message == WM_CREATE) heard_.storedAtCreate = GetWindowLongPtrW(window, GWLP_USERDATA);
        // The exception must be caught by the base, as
        // AThrowingHandlerAnswersZeroAndTheWindowLivesOn checks.
        if (message == kThrowMessage) throw std::runtime_error("from a handler");
        if (message == kAskMessage) return 42;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    Heard& heard_;
    bool destructorRan_ = false;
};

bool heardMessage(const Heard& heard, UINT message) {
    for (UINT m : heard.messages)
        if (m == message) return true;
    return false;
}

TEST(WindowBase, TheObjectHearsItsWindowFromNcCreateToNcDestroy) {
    Heard heard;
    Probe probe(heard);
    ASSERT_TRUE(probe.create());
    ASSERT_FALSE(heard.messages.empty());
    EXPECT_EQ(heard.messages.front(), static_cast<UINT>(WM_NCCREATE));
    // The slot holds the Probe itself, since Probe names no other interface.
    EXPECT_EQ(heard.storedAtCreate, reinterpret_cast<LONG_PTR>(&probe));
    // The handler's return value reaches the sender unchanged.
    EXPECT_EQ(SendMessageW(probe.window(), kAskMessage, 0, 0), 42);

    const HWND window = probe.window();
    probe.destroy();
    EXPECT_FALSE(IsWindow(window));
    // WM_NCDESTROY is the last message the object hears.
    EXPECT_EQ(heard.messages.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(WindowBase, AThrowingHandlerAnswersZeroAndTheWindowLivesOn) {
    Heard heard;
    Probe probe(heard);
    ASSERT_TRUE(probe.create());
    // The throw turns into 0 for the sender, and the next message still reaches the handler.
    EXPECT_EQ(SendMessageW(probe.window(), kThrowMessage, 0, 0), 0);
    EXPECT_EQ(SendMessageW(probe.window(), kAskMessage, 0, 0), 42);
}

TEST(WindowBase, AWindowOutlivingItsObjectsMembersHearsNothingMore) {
    Heard heard;
    HWND window = nullptr;
    {
        Probe probe(heard);
        ASSERT_TRUE(probe.create());
        window = probe.window();
        // Only what arrives from here on is checked.
        heard.messages.clear();
    }  // Probe's destructor runs first, then the base destroys the window
    EXPECT_FALSE(IsWindow(window));
    // The object must not be called once its destructor has run.
    EXPECT_FALSE(heard.afterDestructor);
    // WM_DESTROY is not heard, so the window is cut off from the object before it is destroyed.
    EXPECT_FALSE(heardMessage(heard, WM_DESTROY));
}

// A class whose windows outside code reads through an interface that is not its first
// base: the slot must hold the interface's address, not the object's.
struct Padding {
    // Padding comes first, so the Found base sits at a nonzero offset inside Interfaced.
    virtual ~Padding() = default;
    int padding = 0;
};
struct Found {
    virtual ~Found() = default;
    virtual int answer() { return 7; }
};

// The second template argument names the interface whose address the base stores in the slot.
class Interfaced : public Padding, public Found, public WindowBase<Interfaced, Found> {
public:
    bool create() {
        return createWindow(0, className(), L"", WS_POPUP, 0, 0, 20, 20, nullptr, GetModuleHandleW(nullptr));
    }
    win::UniqueWindow detach() { return detachWindow(); }
    int heard = 0;
    static const wchar_t* className() {
        static const wchar_t* const name = registeredClass(L"KelvornWindowBaseInterfaceTest", &Interfaced::procedure);
        return name;
    }

private:
    friend class WindowBase<Interfaced, Found>;
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        ++heard;
        if (message == kAskMessage) return 42;
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

TEST(WindowBase, TheSlotHoldsTheNamedInterfaceAndMessagesStillReachTheObject) {
    Interfaced object;
    ASSERT_TRUE(object.create());
    Found* expected = &object;
    // If Found sat at offset zero, both addresses would match and the test would prove nothing.
    ASSERT_NE(static_cast<void*>(expected), static_cast<void*>(&object)) << "the fixture must not put Found first";
    auto* stored = reinterpret_cast<Found*>(GetWindowLongPtrW(object.window(), GWLP_USERDATA));
    EXPECT_EQ(stored, expected);
    // A virtual call through the stored pointer works only if it points at a real Found.
    EXPECT_EQ(stored->answer(), 7);
    EXPECT_EQ(SendMessageW(object.window(), kAskMessage, 0, 0), 42);
}

TEST(WindowBase, ADetachedWindowHearsNothingMoreAndLivesUntilItsNewOwnerGoes) {
    Interfaced object;
    ASSERT_TRUE(object.create());
    HWND window = nullptr;
    {
        // Detaching hands the window to a UniqueWindow and disconnects it from the object.
        win::UniqueWindow detached = object.detach();
        window = detached.get();
        EXPECT_EQ(object.window(), nullptr);
        // The slot is cleared as part of the detach.
        EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
        const int heardBefore = object.heard;
        EXPECT_EQ(SendMessageW(window, kAskMessage, 0, 0), 0) << "the default procedure answers";
        // The object heard nothing of that message.
        EXPECT_EQ(object.heard, heardBefore);
        EXPECT_TRUE(IsWindow(window));
    }
    // The new owner destroyed the window when it went out of scope.
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace kelvorn::win
