// Sends one command through the process's dispatcher and reports what a person sees: the
// message box (its caption, text, buttons and icon, read from the box's own controls)
// and then the reply the movie would get. tests/bridge/error_box_test.sh answers the box
// with xdotool while this program waits in it.
#include "bridge/dispatcher.h"

#include <windows.h>

#include <cstdio>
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
    // Methods are added here, not in the constructor, so wmain calls initialise before registering
    // the module.
    bool initialise() override {
        addMethod(new Known);
        return true;
    }
    void tick() override {}
};

void print(const char* label, const std::wstring& text) {
    // Three bytes per UTF-16 unit covers every UTF-8 sequence: one unit needs at most three bytes,
    // and a surrogate pair, two units, needs four; a failed conversion (n not above 0) prints an
    // empty text.
    std::string bytes(text.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(n > 0 ? n : 0);
    std::printf("%s: %s\n", label, bytes.c_str());
    // Flushed at once so each line is out before the process blocks in the box or exits.
    std::fflush(stdout);
}

struct BoxReport {
    std::wstring text;
    int buttons = 0;
    bool icon = false;
    std::wstring buttonText;
};

// Visible buttons are counted and their captions concatenated; a static control with the icon
// style marks the icon, and any other static with text is taken as the message, the last one
// winning.
BOOL CALLBACK inspectChild(HWND child, LPARAM parameter) {
    auto* report = reinterpret_cast<BoxReport*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    wchar_t text[512] = {};
    GetWindowTextW(child, text, 512);
    if (lstrcmpiW(className, L"Button") == 0 && IsWindowVisible(child)) {
        ++report->buttons;
        report->buttonText += text;
    } else if (lstrcmpiW(className, L"Static") == 0) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) report->icon = true;
        else if (text[0]) report->text = text;
    }
    return TRUE;
}

DWORD WINAPI watchForBox(void*) {
    // Polls every 50 ms, about 15 seconds in all, for a dialog-class window captioned "RUNTIME
    // ERROR", reports it once and stops, leaving the box open for the outside answerer.
    for (int i = 0; i < 300; ++i) {
        HWND box = FindWindowW(L"#32770", L"RUNTIME ERROR");
        if (box && IsWindowVisible(box)) {
            BoxReport report;
            EnumChildWindows(box, inspectChild, reinterpret_cast<LPARAM>(&report));
            print("box", report.text);
            print("buttons", std::to_wstring(report.buttons) + L" " + report.buttonText);
            print("icon", report.icon ? L"yes" : L"no");
            // An owner that is null or the desktop window is reported as "desktop".
            print("owner", GetWindow(box, GW_OWNER) == nullptr || GetWindow(box, GW_OWNER) == GetDesktopWindow() ? L"desktop" : L"other");
            return 0;
        }
        Sleep(50);
    }
    print("box", L"(none)");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // argv[1] is the command to send; without it the program exits with 2.
    if (argc < 2) return 2;
    ProbeForm form;
    ProbeModule module;
    module.initialise();
    Dispatcher& dispatcher = Dispatcher::instance();
    dispatcher.registerModule(module.name, &module);
    dispatcher.addForm(0, &form);

    // A second argument "nobox" skips the watcher, for commands expected to answer without a box.
    const bool expectBox = argc < 3 || std::wstring(argv[2]) != L"nobox";
    HANDLE watcher = expectBox ? CreateThread(nullptr, 0, watchForBox, nullptr, 0, nullptr) : nullptr;
    // dispatch does not return while the box is up, so the reply exists only after the box has
    // been answered.
    const std::wstring reply = dispatcher.dispatch(argv[1], L"000000", L"");
    if (watcher) {
        // Waiting for the watcher first keeps its box lines ahead of the reply line.
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    print("reply", L"[" + reply + L"]");
    dispatcher.unloadAll();
    return 0;
}
