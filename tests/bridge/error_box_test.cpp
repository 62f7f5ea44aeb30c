// One box per process: under Wine a second box of the same process does not take the
// keyboard focus xdotool gives it, so CMake runs each case as a test of its own.
//
// The dispatcher's runtime errors as a person meets them: a command for an unknown class
// or method shows a "RUNTIME ERROR" box (warning icon, one OK button, owned by the
// desktop); xdotool presses Return on it, and only then does the movie get its empty
// reply.
#include "bridge/dispatcher.h"
#include "bridge/system_dispatcher_platform.h"
#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "tests/support/box_answerer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

using namespace kelvorn;

namespace {

class ProbeForm : public FormInterface {
public:
    ProbeForm() { name = L"main"; }
};

class Known : public MethodObject {
public:
    const wchar_t* invoke(FormInterface*, const ArgumentList&) override {
        result = L"\"known\"";
        return result.c_str();
    }
    std::wstring name() override { return L"known"; }
};

class ProbeModule : public RuntimeModule {
public:
    ProbeModule() : RuntimeModule(L"tests", L"1.0.0", L"kel.Probe") {}
    bool initialise() override {
        addMethod(new Known);
        return true;
    }
    void tick() override {}
};

// What the box showed, read from its own controls while it is up. Closes the box when
// nobody answers, so that a broken answerer fails the test instead of hanging it.
struct BoxWatch {
    std::wstring text;
    int buttons = 0;
    std::wstring buttonText;
    bool icon = false;
    bool ownedByDesktop = false;
    std::atomic<bool> seen{false};
    std::atomic<bool> answererStarted{false};
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};

    static BOOL CALLBACK inspect(HWND child, LPARAM parameter) {
        auto* watch = reinterpret_cast<BoxWatch*>(parameter);
        wchar_t className[64] = L"";
        wchar_t text[512] = L"";
        GetClassNameW(child, className, 64);
        GetWindowTextW(child, text, 512);
        if (lstrcmpiW(className, L"Button") == 0 && IsWindowVisible(child)) {
            ++watch->buttons;
            watch->buttonText += text;
        } else if (lstrcmpiW(className, L"Static") == 0) {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) watch->icon = true;
            else if (text[0]) watch->text = text;
        }
        return TRUE;
    }

    static DWORD WINAPI run(void* parameter) {
        auto* watch = static_cast<BoxWatch*>(parameter);
        for (int tick = 0; tick < 3000 && !watch->done; ++tick) {
            HWND box = FindWindowW(L"#32770", L"RUNTIME ERROR");
            if (box && IsWindowVisible(box) && !watch->seen) {
                EnumChildWindows(box, inspect, reinterpret_cast<LPARAM>(parameter));
                HWND owner = GetWindow(box, GW_OWNER);
                watch->ownedByDesktop = owner == nullptr || owner == GetDesktopWindow();
                watch->seen = true;
                // Only now: a click started earlier could land where a box used to be.
                watch->answererStarted = testing_support::startClickOn(GetDlgItem(box, IDOK));
            }
            Sleep(10);
        }
        if (!watch->done) {
            watch->timedOut = true;
            if (HWND box = FindWindowW(L"#32770", L"RUNTIME ERROR")) PostMessageW(box, WM_CLOSE, 0, 0);
        }
        return 0;
    }
};

// A dispatcher that reports through the system, as a projector's does.
Dispatcher& systemDispatcher() {
    static SystemHelpers system;
    static SystemDispatcherPlatform platform(system);
    static Dispatcher dispatcher(&platform);
    return dispatcher;
}

class RuntimeErrorBox : public testing::TestWithParam<std::pair<const wchar_t*, const wchar_t*>> {
protected:
    static void SetUpTestSuite() {
        static ProbeForm form;
        static ProbeModule module;
        module.initialise();
        systemDispatcher().registerModule(module.name, &module);
        systemDispatcher().addForm(0, &form);
    }
};

TEST_P(RuntimeErrorBox, IsAnsweredBeforeTheEmptyReply) {
    const auto [command, message] = GetParam();
    BoxWatch watch;
    win::UniqueHandle watcher(CreateThread(nullptr, 0, BoxWatch::run, &watch, 0, nullptr));
    ASSERT_TRUE(watcher);

    const std::wstring reply = systemDispatcher().dispatch(command, L"000000", L"");
    watch.done = true;
    WaitForSingleObject(watcher.get(), INFINITE);

    ASSERT_TRUE(watch.answererStarted) << "cannot start xdotool";
    ASSERT_FALSE(watch.timedOut) << "nobody answered the box";
    EXPECT_TRUE(watch.seen);
    EXPECT_EQ(watch.text, message);
    EXPECT_EQ(watch.buttons, 1);
    EXPECT_EQ(watch.buttonText, L"OK");
    EXPECT_TRUE(watch.icon);
    EXPECT_TRUE(watch.ownedByDesktop);
    EXPECT_EQ(reply, L"");
}

INSTANTIATE_TEST_SUITE_P(
    UnknownNames, RuntimeErrorBox,
    testing::Values(std::make_pair(L"kel.Nope.run", L"Error: couldn't locate runtime module: kel.Nope"),
                    std::make_pair(L"kel.Probe.nope", L"Error: couldn't locate method 'nope' in runtime module: kel.Probe")));

TEST_F(RuntimeErrorBox, KnownMethodAnswersWithoutABox) {
    EXPECT_EQ(systemDispatcher().dispatch(L"kel.Probe.known", L"000000", L""), L"&quot;known&quot;");
    EXPECT_EQ(FindWindowW(L"#32770", L"RUNTIME ERROR"), nullptr);
}

}  // namespace
