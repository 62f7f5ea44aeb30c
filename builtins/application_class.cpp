/*
 * Registers the methods of the "kel.Application" built-in class. `initialise` fills the method
 * table in four groups, each mapping a method name to a lambda that receives the calling form, the
 * decoded arguments and a reply text to fill. The lambdas reach forms through the dispatcher (by
 * index, 0 being the main form, or by name), and reach windows, exit, speech and the system
 * helpers through the application services. Secure and global variables come from the projector
 * settings. Replies are quoted texts, "true"/"false", array texts or left empty. `fullScreen_` and
 * `savedStyle_` carry the main form's full-screen state from one `switchFullScreen` call to the
 * next.
 */
#include "builtins/application_class.h"

#include "bridge/dispatcher.h"
#include "bridge/system_helpers.h"
#include "bridge/text_format.h"
#include "builtins/form_operations.h"
#include "bridge/hosted_form.h"
#include "base/unique_handle.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

namespace kelvorn::builtins {
namespace {

using bridge::textToInt;
using Args = const ArgumentList&;

// The reply a variable lookup gives when the settings have no such variable.
constexpr wchar_t kNotFound[] = L"kel_notfound";

// The executable's path as the system reports it into a buffer of `capacity`
// characters; empty when the call fails or the path does not fit.
std::wstring modulePath(HMODULE module, DWORD capacity) {
    std::vector<wchar_t> buffer(capacity);
    // GetModuleFileNameW returns `capacity` when it had to cut the path, so a length of 260 into a
    // 260-character buffer means the path did not fit. That case gives an empty text rather than a
    // truncated path.
    const DWORD length = GetModuleFileNameW(module, buffer.data(), capacity);
    if (length == 0 || length >= capacity) return {};
    return std::wstring(buffer.data(), length);
}

std::wstring fileNameOf(const std::wstring& path) {
    // Only a backslash counts as a separator. "C:\apps\run.exe" gives "run.exe", a path with no
    // backslash comes back whole, and an empty path gives an empty name.
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

ApplicationClass::ApplicationClass(const ProjectorSettings& settings, Dispatcher& dispatcher,
                                   ApplicationServices& application)
    : BuiltinModule(L"kel.Application"), settings_(settings), dispatcher_(dispatcher), application_(application) {}

// The first argument is read as a number with textToInt, so "2" picks argv[2], while "abc" reads
// as 0 and gives an empty value. Every outcome, including no arguments or an index past the end,
// is returned quoted.
std::wstring ApplicationClass::commandLineArgument(const ArgumentList& arguments) {
    std::wstring value;
    if (!arguments.empty()) {
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
        // Owns the array CommandLineToArgvW allocated for the whole scope; `argv` may be null when
        // parsing fails, which the index check below tests.
        const win::UniqueLocalMemory owner(argv);
        const std::int32_t index = textToInt(arguments[0]);
        // Index 0 is the executable itself and is never handed out.
        if (argv && index > 0 && index < count) value = argv[index];
    }
    return quotedText(value);
}

std::wstring ApplicationClass::environmentVariable(const ArgumentList& arguments) {
    if (arguments.empty()) return {};
    std::vector<wchar_t> buffer(2048);
    // On success the call returns the value's length without the terminator. When the buffer is
    // too small, it returns the size needed with the terminator. A 3000-character value first
    // returns 3001; the buffer grows to 3001 and the second call returns 3000, which ends the
    // loop.
    DWORD length = GetEnvironmentVariableW(arguments[0].c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A value that does not fit comes back as the size it needs: read it whole.
    while (length >= buffer.size()) {
        buffer.resize(length);
        length = GetEnvironmentVariableW(arguments[0].c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    // A missing variable and an empty one both return 0 here, and both give an unquoted empty
    // reply.
    if (length == 0) return {};
    std::wstring value(buffer.data(), length);
    // Backslashes are doubled so that a path such as "C:\tmp" keeps its separators in the reply.
    bridge::replaceAll(value, L"\\", L"\\\\");
    return quotedText(value);
}

std::wstring ApplicationClass::variableReply(const std::optional<std::wstring>& value) {
    // A missing variable becomes the not-found text. Any other value has its outer quotes escaped
    // by quoteEscape before being quoted again.
    const std::wstring text = value.value_or(kNotFound);
    // A value that is itself the not-found text cannot be told from a missing one.
    if (text == kNotFound) return quotedText(kNotFound);
    return quotedText(bridge::quoteEscape(text));
}

std::wstring ApplicationClass::formNames() const {
    bridge::TextList names;
    const int last = application_.formCount();
    // Indices run from 0 through `formCount()` inclusive, and indices with no form are skipped.
    // The names are joined with "|" and split again by arrayText into a quoted list such as
    // ["main","opts"].
    for (std::int32_t index = 0; index <= last; ++index) {
        if (FormInterface* form = dispatcher_.findForm(index)) names.push_back(form->name);
    }
    if (names.empty()) return L"[]";
    return bridge::arrayText(bridge::join(names, L"|"), L"|");
}

void ApplicationClass::switchFullScreen(const std::wstring& word) {
    FormInterface* main = dispatcher_.findForm(0);
    if (!main) return;
    HWND window = formWindow(main);
    // Only the exact words "true" and "false" act, and each acts only when the state differs. A
    // second "true" therefore cannot overwrite `savedStyle_` with the popup style.
    if (word == L"true" && !fullScreen_) {
        // The style is saved before it is replaced, so that "false" can put back the frame the
        // window had.
        savedStyle_ = GetWindowLongW(window, GWL_STYLE);
        SetWindowLongW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        main->maximise();
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        fullScreen_ = true;
    } else if (word == L"false" && fullScreen_) {
        // The window is restored while it still has the popup style; the saved style comes back
        // afterwards. SWP_FRAMECHANGED makes the system recompute the frame for that style.
        main->restore();
        SetWindowLongW(window, GWL_STYLE, savedStyle_);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        fullScreen_ = false;
    }
}

void ApplicationClass::printText(const SystemHelpers& system, FormInterface* form, const std::wstring& text,
                                 bool showDialog, const std::wstring& title) {
    PRINTDLGW print{};
    print.lStructSize = sizeof print;
    print.hwndOwner = formWindow(form);
    print.hInstance = formInstance(form);
    print.nCopies = 1;
    // Without the dialog, PD_RETURNDEFAULT gives the default printer's device context directly.
    print.Flags = PD_RETURNDC | (showDialog ? 0 : PD_RETURNDEFAULT);
    const auto printDialog = system.systemFunction<decltype(&PrintDlgW)>(L"comdlg32.dll", "PrintDlgW");
    const auto pageSetupDialog = system.systemFunction<decltype(&PageSetupDlgW)>(L"comdlg32.dll", "PageSetupDlgW");
    // Both dialog functions must load from comdlg32.dll; if either is missing, nothing is printed.
    if (!printDialog || !pageSetupDialog) return;
    const BOOL chosen = printDialog(&print);
    // The dialog's handles are taken into owners before the checks below, so they are released on
    // the cancel and failure paths too.
    const win::UniqueGlobal printDevMode(print.hDevMode), printDevNames(print.hDevNames);
    const win::UniqueDC printer(print.hDC);
    if (!chosen || !printer) return;

    // Read like the page setup's defaults would be; they do not change the output.
    PAGESETUPDLGW pageSetup{};
    pageSetup.lStructSize = sizeof pageSetup;
    pageSetup.Flags = PSD_RETURNDEFAULT;
    pageSetupDialog(&pageSetup);
    const win::UniqueGlobal setupDevMode(pageSetup.hDevMode), setupDevNames(pageSetup.hDevNames);

    DOCINFOW document{};
    document.cbSize = sizeof document;
    document.lpszDocName = title.c_str();
    const win::SelectedObject font(printer.get(), GetStockObject(ANSI_FIXED_FONT));
    SetMapMode(printer.get(), MM_TEXT);
    TEXTMETRICW metrics{};
    GetTextMetricsW(printer.get(), &metrics);
    // Lines are spaced by the fixed font's height in the printer's device units, because the
    // mapping mode is MM_TEXT.
    const int lineHeight = metrics.tmHeight;

    if (StartDocW(printer.get(), &document) > 0) {
        StartPage(printer.get());
        SetViewportOrgEx(printer.get(), 80, 100, nullptr);
        // One line per piece between carriage returns; nothing wraps and nothing goes
        // beyond the first page.
        bridge::TextList lines;
        bridge::split(text, L"\r", lines);
        // With the viewport origin moved to (80, 100) and a line height of 50, lines land at
        // device y 150, 200, 250 and onwards.
        int y = lineHeight;
        for (const std::wstring& line : lines) {
            TextOutW(printer.get(), 2, y, line.c_str(), static_cast<int>(line.size()));
            y += lineHeight;
        }
        EndPage(printer.get());
        EndDoc(printer.get());
    }
}

// Always succeeds; the four groups only add methods.
bool ApplicationClass::initialise() {
    addFormMethods();
    addExitMethods();
    addProcessMethods();
    addInertMethods();
    return true;
}

// The main form and the forms made at run time: their windows, states and names.
void ApplicationClass::addFormMethods() {
    addMethod(new BuiltinMethod(L"createForm", [this](FormInterface*, Args args, std::wstring& result) {
        bool made = false;
        // Needs seven arguments and a name no existing form has. Arguments 3 to 6 are read as
        // numbers, and a non-numeric one reads as 0.
        if (args.size() >= 7 && !dispatcher_.findFormByName(args[0])) {
            made = application_.createFormAtRunTime(args[0], args[1], args[2], textToInt(args[3]),
                                                    textToInt(args[4]), textToInt(args[5]), textToInt(args[6]));
        }
        result = made ? L"true" : L"false";
    }));
    addMethod(new BuiltinMethod(L"getFormNames",
                                [this](FormInterface*, Args, std::wstring& result) { result = formNames(); }));
    addMethod(new BuiltinMethod(L"bringToFront",
                                [this](FormInterface*, Args, std::wstring&) { application_.setTopmost(); }));
    addMethod(new BuiltinMethod(L"sendToBack",
                                [this](FormInterface*, Args, std::wstring&) { application_.clearTopmost(); }));
    addMethod(new BuiltinMethod(L"maximize", [](FormInterface* form, Args, std::wstring&) {
        if (form) form->maximise();
    }));
    addMethod(new BuiltinMethod(L"minimize", [this](FormInterface* form, Args, std::wstring&) {
        // Minimises by the calling form's index, unlike the `restore` method.
        application_.minimise(formIndex(form));
    }));
    addMethod(new BuiltinMethod(L"minimizeToTray", [this](FormInterface*, Args args, std::wstring&) {
        if (!args.empty()) application_.setMinimiseToTray(args[0] == L"true");
    }));
    addMethod(new BuiltinMethod(L"restore", [this](FormInterface*, Args, std::wstring&) { application_.restore(); }));
    addMethod(new BuiltinMethod(L"getisMinimized", [this](FormInterface*, Args, std::wstring& result) {
        FormInterface* main = dispatcher_.findForm(0);
        // With no main form the reply stays empty rather than "false".
        if (main) result = main->getWindowState() == L"min" ? L"true" : L"false";
    }));
    addMethod(new BuiltinMethod(L"shake", [this](FormInterface*, Args args, std::wstring&) {
        if (args.empty()) return;
        if (FormInterface* main = dispatcher_.findForm(0)) main->shake(args[0].c_str());
    }));
    addMethod(new BuiltinMethod(L"switchFullScreen", [this](FormInterface*, Args args, std::wstring&) {
        if (!args.empty()) switchFullScreen(args[0]);
    }));
    addMethod(new BuiltinMethod(L"settitle", [this](FormInterface*, Args args, std::wstring&) {
        if (!args.empty()) application_.setTitle(args[0]);
    }));
}

// Ending the projector, or a form's modal run.
void ApplicationClass::addExitMethods() {
    addMethod(new BuiltinMethod(L"enableExitHandler",
                                [](FormInterface* form, Args, std::wstring&) { if (form) form->enableExitHandler(); }));
    addMethod(new BuiltinMethod(L"exit", [this](FormInterface*, Args args, std::wstring&) {
        // With "ask" and a message, an OK/Cancel box on the desktop window decides. Only a Cancel
        // result keeps the projector running; without "ask", the main form is hidden at once.
        if (args.size() >= 2 && args[0] == L"ask") {
            const int pressed = application_.systemHelpers().showMessage(
                args[1], L"Information", message_style::OkCancel | message_style::IconInformation, GetDesktopWindow());
            if (pressed == message_result::Cancel) return;
        }
        application_.hideMainForm();
    }));
    addMethod(new BuiltinMethod(L"exitWithCode", [this](FormInterface*, Args args, std::wstring&) {
        if (!args.empty()) application_.requestExit(textToInt(args[0]));
    }));
    addMethod(new BuiltinMethod(L"exitWithModalResult", [](FormInterface* form, Args args, std::wstring&) {
        if (args.empty()) return;
        // Only a hosted form records the modal result; any form is hidden.
        if (auto* hosted = dynamic_cast<bridge::HostedForm*>(form)) hosted->setModalResult(args[0]);
        if (form) form->hide();  // ends the modal loop of the form's show-modal
    }));
}

// The process and its surroundings: the command line, the environment, the payload's
// variables, the executable's name and folder, waiting, speech and printing.
void ApplicationClass::addProcessMethods() {
    addMethod(new BuiltinMethod(L"getCMDParams", [](FormInterface*, Args args, std::wstring& result) {
        result = commandLineArgument(args);
    }));
    addMethod(new BuiltinMethod(L"getEnvVar", [](FormInterface*, Args args, std::wstring& result) {
        result = environmentVariable(args);
    }));
    addMethod(new BuiltinMethod(L"setEnvVar", [](FormInterface*, Args args, std::wstring&) {
        if (args.size() >= 2) SetEnvironmentVariableW(args[0].c_str(), args[1].c_str());
    }));
    addMethod(new BuiltinMethod(L"getSecureVar", [this](FormInterface*, Args args, std::wstring& result) {
        result = variableReply(args.empty() ? std::nullopt : settings_.secureVariable(args[0]));
    }));
    addMethod(new BuiltinMethod(L"getGlobalVar", [this](FormInterface*, Args args, std::wstring& result) {
        result = variableReply(args.empty() ? std::nullopt : settings_.globalVariable(args[0]));
    }));
    // The executable's name comes from a 260-character buffer, while `getpath` below uses the
    // instance handle and 1024 characters. A path longer than 259 characters therefore gives an
    // empty name while `getpath` still returns the path.
    auto fileName = [](FormInterface*, Args, std::wstring& result) { result = fileNameOf(modulePath(nullptr, 260)); };
    addMethod(new BuiltinMethod(L"getfilename", fileName));
    addMethod(new BuiltinMethod(L"getfilenameUnicode", fileName));
    auto path = [this](FormInterface*, Args, std::wstring& result) {
        result = modulePath(application_.instanceHandle(), 1024);
    };
    addMethod(new BuiltinMethod(L"getpath", path));
    addMethod(new BuiltinMethod(L"getpathUnicode", path));
    addMethod(new BuiltinMethod(L"delay", [](FormInterface*, Args args, std::wstring&) {
        // A negative number would be Sleep's INFINITE and hang the projector for good.
        if (!args.empty()) Sleep(static_cast<DWORD>(std::max(textToInt(args[0]), 0)));
    }));
    addMethod(new BuiltinMethod(L"say", [this](FormInterface*, Args args, std::wstring&) {
        if (!args.empty()) application_.speak(args[0]);
    }));
    addMethod(new BuiltinMethod(L"printVar", [this](FormInterface* form, Args args, std::wstring&) {
        // The second argument "true" shows the print dialog; anything else prints straight to the
        // default printer. The projector's title names the print job.
        if (args.size() >= 2) printText(application_.systemHelpers(), form, args[0], args[1] == L"true", application_.title());
    }));
}

// Methods a movie may call that have nothing to do here: they answer with an empty text.
void ApplicationClass::addInertMethods() {
    // These names are registered so that a movie calling them gets an empty reply and nothing else
    // happens.
    auto nothing = [](FormInterface*, Args, std::wstring&) {};
    for (const wchar_t* name : {L"bArray", L"deleteForm", L"doEvents", L"showTips", L"textAreaEnhance",
                                L"getfilenameUnix", L"getpathUnix"}) {
        addMethod(new BuiltinMethod(name, nothing));
    }
}

}  // namespace kelvorn::builtins
