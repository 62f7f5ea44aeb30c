/*
 * Drives builtins::ApplicationClass through invoke. Each test checks the reply text of a method
 * and what the fake forms and services recorded. The settings tables are filled before initialise,
 * and forms are reached through a real Dispatcher by index. Some tests use live Win32 state: a
 * STATIC window for full-screen style bits, and the process environment and module path.
 * getCMDParams is checked by starting this test program again as a child with a known command
 * line. One test uses a ProjectorApp as the services so that minimise and restore events reach a
 * form's movie calls.
 */
#include "bridge/dispatcher.h"
#include "bridge/system_helpers.h"
#include "bridge/hosted_form.h"
#include "builtins/application_class.h"
#include "app/app.h"
#include "tests/builtins/fake_form.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kelvorn::testing {
namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The inner quotes check that only a value quoted at both ends gets "@q@" escapes.
        settings.secureVariableTable[L"key"] = ProtectedValue::fromText(L"s3cret \"inner\" word");
        settings.secureVariableTable[L"wrapped"] = ProtectedValue::fromText(L"\"all\"");
        // A stored value equal to the not-found marker is answered exactly like a missing key.
        settings.secureVariableTable[L"odd"] = ProtectedValue::fromText(L"kel_notfound");
        settings.globalVariableTable[L"server"] = ProtectedValue::fromText(L"C:\\data");
        application.initialise();
    }

    // With no form given, the method runs with a null calling form.
    std::wstring call(const std::wstring& method, const ArgumentList& args = {}, FormInterface* form = nullptr) {
        return invoke(application, method, form, args);
    }

    FakeApplicationServices services;
    ProjectorSettings settings;
    Dispatcher dispatcher;
    // Declared after the objects its constructor takes, since members are built in declaration
    // order.
    builtins::ApplicationClass application{settings, dispatcher, services};
};

TEST_F(ApplicationTest, HasTheThirtyFiveMethods) {
    EXPECT_EQ(application.name, L"kel.Application");
    const std::vector<std::wstring> table = {
        L"bArray", L"createForm", L"deleteForm", L"bringToFront", L"delay", L"doEvents", L"enableExitHandler",
        L"exit", L"exitWithCode", L"exitWithModalResult", L"getCMDParams", L"getEnvVar", L"getSecureVar",
        L"maximize", L"minimize", L"minimizeToTray", L"printVar", L"restore", L"say", L"sendToBack",
        L"setEnvVar", L"shake", L"showTips", L"textAreaEnhance", L"getGlobalVar", L"getfilename",
        L"getfilenameUnicode", L"getfilenameUnix", L"getisMinimized", L"getpath", L"getpathUnicode",
        L"getpathUnix", L"settitle", L"getFormNames", L"switchFullScreen"};
    // Equal counts plus a successful lookup for each name mean the class has no method beyond the
    // table, provided the table repeats no name.
    EXPECT_EQ(application.methods.size(), table.size());
    for (const auto& name : table) EXPECT_NE(application.findMethod(name), nullptr) << name;
    // The methods that do nothing answer empty.
    for (const wchar_t* name : {L"bArray", L"deleteForm", L"doEvents", L"showTips", L"textAreaEnhance",
                                L"getfilenameUnix", L"getpathUnix"}) {
        EXPECT_EQ(call(name, {L"x"}), L"") << name;
    }
}

TEST_F(ApplicationTest, EnvironmentVariables) {
    EXPECT_EQ(call(L"setEnvVar", {L"KELVORN_TEST_DIR", L"C:\\Games"}), L"");
    // The value comes back quoted, with its backslash doubled.
    EXPECT_EQ(call(L"getEnvVar", {L"KELVORN_TEST_DIR"}), L"\"C:\\\\Games\"");
    // An unset variable answers empty, not with an empty quoted string.
    EXPECT_EQ(call(L"getEnvVar", {L"KELVORN_TEST_UNSET"}), L"");
    EXPECT_EQ(call(L"getEnvVar", {}), L"");
    call(L"setEnvVar", {L"KELVORN_TEST_ONE"});  // one argument sets nothing
    EXPECT_EQ(call(L"getEnvVar", {L"KELVORN_TEST_ONE"}), L"");

    // Longer than the first buffer: read whole.
    const std::wstring longValue(5000, L'v');
    // Set through Win32 directly, so the long read does not depend on setEnvVar.
    SetEnvironmentVariableW(L"KELVORN_TEST_LONG", longValue.c_str());
    EXPECT_EQ(call(L"getEnvVar", {L"KELVORN_TEST_LONG"}), L"\"" + longValue + L"\"");
}

TEST_F(ApplicationTest, SecureAndGlobalVariables) {
    // The cases cover several rules. Keys are case-sensitive, as "KEY" shows. The secure and
    // global tables are separate, as "key" is not found by getGlobalVar. A backslash in a global
    // value is not doubled here, unlike getEnvVar.
    const struct {
        const wchar_t* method;
        ArgumentList args;
        std::wstring reply;
    } cases[] = {
        {L"getSecureVar", {}, L"\"kel_notfound\""},
        {L"getSecureVar", {L"missing"}, L"\"kel_notfound\""},
        {L"getSecureVar", {L"key"}, L"\"s3cret \"inner\" word\""},
        {L"getSecureVar", {L"wrapped"}, L"\"@q@all@q@\""},
        {L"getSecureVar", {L"odd"}, L"\"kel_notfound\""},
        {L"getSecureVar", {L"KEY"}, L"\"kel_notfound\""},
        {L"getGlobalVar", {}, L"\"kel_notfound\""},
        {L"getGlobalVar", {L"server"}, L"\"C:\\data\""},
        {L"getGlobalVar", {L"key"}, L"\"kel_notfound\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.method, c.args), c.reply) << c.method << " " << (c.args.empty() ? L"" : c.args[0]);
    }
}

TEST_F(ApplicationTest, FormNamesSkipMissingIndexes) {
    EXPECT_EQ(call(L"getFormNames"), L"[]");
    // Three forms counted, with index 1 absent: the names of indexes 0 and 2 come back in index
    // order.
    services.formsMade = 3;
    FakeForm first{0, L"main"}, third{2, L"extra"};
    dispatcher.addForm(0, &first);
    dispatcher.addForm(2, &third);
    EXPECT_EQ(call(L"getFormNames"), L"[\"main\",\"extra\"]");
}

TEST_F(ApplicationTest, CreateForm) {
    FakeForm main{0, L"main"};
    dispatcher.addForm(0, &main);
    // Six arguments are too few, and a name already used by a form is refused; neither asks the
    // services for a form.
    EXPECT_EQ(call(L"createForm", {L"f", L"standard", L"m.swf", L"1", L"2", L"3"}), L"false");
    EXPECT_EQ(call(L"createForm", {L"main", L"standard", L"m.swf", L"1", L"2", L"3", L"4"}), L"false");
    EXPECT_TRUE(services.createdForms.empty());
    // The style text passes through unchanged. "x" reads as 0 and "40px" reads as 40, as the
    // recorded "10,0,30,40" shows.
    EXPECT_EQ(call(L"createForm", {L"f", L"odd", L"m.swf", L"10", L"x", L"30", L"40px"}), L"true");
    EXPECT_EQ(services.createdForms, std::vector<std::wstring>{L"f|odd|m.swf|10,0,30,40"});
    services.createAnswer = false;
    // When the services refuse to create the form, the reply is false.
    EXPECT_EQ(call(L"createForm", {L"g", L"standard", L"m.swf", L"1", L"2", L"3", L"4"}), L"false");
}

TEST_F(ApplicationTest, FormOperationsReachTheRightForm) {
    FakeForm main{0, L"main"}, other{3, L"other"};
    dispatcher.addForm(0, &main);
    dispatcher.addForm(3, &other);

    // maximize and enableExitHandler act on the calling form; shake acts on the main form whatever
    // the caller.
    call(L"maximize", {}, &other);
    call(L"enableExitHandler", {}, &other);
    call(L"shake", {L"4"}, &other);  // always the main form
    // Without an argument, shake records nothing.
    call(L"shake", {}, &other);
    EXPECT_EQ(other.operations, (std::vector<std::wstring>{L"maximise", L"exit handler"}));
    EXPECT_EQ(main.operations, std::vector<std::wstring>{L"shake 4"});

    call(L"minimize", {}, &other);
    call(L"restore", {}, &other);
    // minimize passes the calling form's index, 3, to the services; restore asks them once to
    // restore everything.
    EXPECT_EQ(services.minimised, std::vector<std::int32_t>{3});
    EXPECT_EQ(services.restoredAll, 1);

    // getisMinimized reads the main form's window state, and "min" means minimised. With no form 0
    // the reply is empty.
    EXPECT_EQ(call(L"getisMinimized"), L"false");
    main.windowState = L"min";
    EXPECT_EQ(call(L"getisMinimized"), L"true");
    dispatcher.removeForm(0);
    EXPECT_EQ(call(L"getisMinimized"), L"");
}

// A form the runtime made, as the built-in classes see one: it keeps its own modal result.
class ModalDialog final : public FormInterface, public bridge::HostedForm {
public:
    void hide() override { ++hidden; }
    void raise(const bridge::EventCall&) override {}
    void setModalResult(std::wstring result) override { modalResult = std::move(result); }

    int hidden = 0;
    std::wstring modalResult = L"untouched";
};

TEST_F(ApplicationTest, ExitWithModalResultSetsTheCallersResultAndHidesIt) {
    ModalDialog dialog, other;
    // Without an argument the dialog is neither hidden nor given a result.
    EXPECT_EQ(call(L"exitWithModalResult", {}, &dialog), L"");
    EXPECT_EQ(dialog.hidden, 0);
    EXPECT_EQ(dialog.modalResult, L"untouched");
    EXPECT_EQ(call(L"exitWithModalResult", {L"chosen"}, &dialog), L"");
    EXPECT_EQ(dialog.modalResult, L"chosen");
    EXPECT_EQ(dialog.hidden, 1);
    EXPECT_EQ(other.modalResult, L"untouched");  // the result is the caller's alone
    // A form without a modal result of its own (a module's double) is still hidden.
    FakeForm plain{1, L"plain"};
    call(L"exitWithModalResult", {L"chosen"}, &plain);
    EXPECT_EQ(plain.operations, std::vector<std::wstring>{L"hide"});
}

TEST_F(ApplicationTest, ExitWithCodeKeepsTheCode) {
    // The code goes to the application; without one nothing is asked.
    EXPECT_EQ(call(L"exitWithCode", {L"5"}), L"");
    // Called without a code, exitWithCode adds no request.
    call(L"exitWithCode", {});
    EXPECT_EQ(services.requests, std::vector<std::wstring>{L"exit 5"});
}

TEST_F(ApplicationTest, SwitchFullScreenSavesTheStyleOnce) {
    // A real window, so the style bits set by switchFullScreen can be read back.
    HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    FakeForm main{0, L"main", window};
    dispatcher.addForm(0, &main);
    const LONG original = GetWindowLongW(window, GWL_STYLE);

    // "TRUE" does not count as true. "false" while not full screen touches neither the style nor
    // the form.
    call(L"switchFullScreen", {L"TRUE"});
    call(L"switchFullScreen", {L"false"});
    EXPECT_FALSE(application.fullScreen());
    EXPECT_TRUE(main.operations.empty());

    call(L"switchFullScreen", {L"true"});
    EXPECT_TRUE(application.fullScreen());
    // Full screen means a popup without caption that stays topmost.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CAPTION), WS_POPUP);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    call(L"switchFullScreen", {L"true"});  // keeps the first saved style
    call(L"switchFullScreen", {L"false"});
    call(L"switchFullScreen", {L"false"});
    // The style saved before the first switch on comes back. The second "true" did not overwrite
    // it, and the second "false" changes nothing.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), original);
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(main.operations, (std::vector<std::wstring>{L"maximise", L"restore"}));
    DestroyWindow(window);
}

TEST_F(ApplicationTest, PathAndFileName) {
    wchar_t own[1024];
    GetModuleFileNameW(nullptr, own, 1024);
    const std::wstring path = own;
    EXPECT_EQ(call(L"getpath"), path);
    EXPECT_EQ(call(L"getpathUnicode"), path);
    EXPECT_EQ(call(L"getfilename"), path.substr(path.rfind(L'\\') + 1));
    // Expects the test binary's own file name, so renaming the test target changes this reply.
    EXPECT_EQ(call(L"getfilenameUnicode"), L"builtins_tests.exe");
}

TEST_F(ApplicationTest, DelayAndTitle) {
    const DWORD before = GetTickCount();
    call(L"delay", {L"-5"});  // never Sleep's INFINITE
    call(L"delay", {L"120"});
    // Checked against 100 ms rather than 120 to allow for the coarse resolution of GetTickCount.
    EXPECT_GE(GetTickCount() - before, 100u);

    call(L"settitle", {L"New title"});
    EXPECT_EQ(services.currentTitle, L"New title");
    // Only lowercase "true" turns tray minimising on; "TRUE" turns it off.
    call(L"minimizeToTray", {L"true"});
    EXPECT_TRUE(services.minimiseToTray);
    call(L"minimizeToTray", {L"TRUE"});
    EXPECT_FALSE(services.minimiseToTray);
}

// Minimise and restore of the application itself, without the tray.
TEST(ApplicationForms, MinimiseAndRestoreRaiseTheApplicationEvents) {
    // The real application serves as the services. Indexes are taken until four exist, so that
    // form 3 is a valid index.
    ProjectorApp app;
    Dispatcher& dispatcher = app.dispatcher();
    while (app.formCount() < 4) app.takeFormIndex();
    FakeForm main{0, L"main"}, other{3, L"other"};
    dispatcher.addForm(0, &main);
    dispatcher.addForm(3, &other);
    ProjectorSettings settings;
    builtins::ApplicationClass application{settings, dispatcher, app};
    application.initialise();

    // minimize changes only the calling form. restore, called from "other", reaches both forms, as
    // the two lists show.
    invoke(application, L"minimize", &other);
    EXPECT_EQ(other.operations, std::vector<std::wstring>{L"minimise"});
    EXPECT_TRUE(main.operations.empty());
    invoke(application, L"minimize", &main);
    invoke(application, L"restore", &other);
    EXPECT_EQ(main.operations, (std::vector<std::wstring>{L"minimise", L"restore"}));
    EXPECT_EQ(other.operations, (std::vector<std::wstring>{L"minimise", L"restore"}));

    std::vector<std::wstring> events;
    // Each call is recorded as "function|arguments|separator". Both minimise calls, even the one
    // from "other", send onAppMinimize and an AppMinimize event to the main form. The single
    // restore sends the restore pair, and "other" receives no movie calls.
    for (const MovieCall& call : main.calls()) events.push_back(call.function + L"|" + call.arguments + L"|" + call.separator);
    const std::wstring minimised = L"kel.__dispatchEvent|AppMinimize{}Application{}{}status<{v}>true|{}";
    EXPECT_EQ(events, (std::vector<std::wstring>{L"onAppMinimize|true|@", minimised, L"onAppMinimize|true|@", minimised,
                                                  L"onAppRestore|true|",
                                                  L"kel.__dispatchEvent|AppRestore{}Application{}{}status<{v}>true|{}"}));
    EXPECT_TRUE(other.calls().empty());
    // The forms are destroyed before the app that owns the dispatcher, so they are removed while
    // still alive.
    dispatcher.removeForm(0);
    dispatcher.removeForm(3);
}

// The command line is the process's own: a child run of this program with known
// arguments writes the replies to a file named in its environment.
TEST(ApplicationCommandLine, DISABLED_Child) {
    const char* out = std::getenv("KELVORN_CMDLINE_OUT");
    ASSERT_NE(out, nullptr);
    ProjectorSettings settings;
    Dispatcher dispatcher;
    FakeApplicationServices services;
    builtins::ApplicationClass application{settings, dispatcher, services};
    application.initialise();
    std::wofstream file(out);
    // Writes one reply per line for indexes 0, -1, 1 to 4 and "x", then one for a call with no
    // argument.
    for (const wchar_t* index : {L"0", L"-1", L"1", L"2", L"3", L"4", L"x"}) {
        file << invoke(application, L"getCMDParams", nullptr, {index}) << L"\n";
    }
    file << invoke(application, L"getCMDParams", nullptr, {}) << L"\n";
}

TEST(ApplicationCommandLine, RepliesWithTheQuotedArgument) {
    wchar_t own[1024], temp[MAX_PATH];
    GetModuleFileNameW(nullptr, own, 1024);
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps the output name apart from other test runs.
    const std::wstring out = std::wstring(temp) + L"kelvorn-cmdline-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"KELVORN_CMDLINE_OUT", out.c_str());
    // argv: 0 program, 1 the filter, 2 the disabled switch, 3 "two words" -> count 4.
    std::wstring command = L"\"" + std::wstring(own) +
                           L"\" --gtest_filter=ApplicationCommandLine.DISABLED_Child --gtest_also_run_disabled_tests "
                           L"\"two words\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command buffer, so it gets the string's writable data.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // The exit code starts at 1, so a child that cannot be waited for or read counts as failed.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Cleared so later tests do not see the output file name.
    SetEnvironmentVariableW(L"KELVORN_CMDLINE_OUT", nullptr);
    ASSERT_EQ(code, 0u);

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(SystemHelpers{}.readWholeFile(out, bytes));
    DeleteFileW(out.c_str());
    std::vector<std::wstring> lines(1);
    // The file is read back byte by byte; carriage returns are dropped, and each newline starts a
    // new line.
    for (std::uint8_t byte : bytes) {
        if (byte == '\n') lines.emplace_back();
        else if (byte != '\r') lines.back() += static_cast<wchar_t>(byte);
    }
    // The final newline leaves an empty last entry, which is dropped here.
    lines.pop_back();
    // Index 0 and -1 answer "", and 1 to 3 answer the arguments, quoted whole. Index 4 is past the
    // count of 4 and answers "". "x" and no argument also answer "".
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"\"\"", L"\"\"", L"\"--gtest_filter=ApplicationCommandLine.DISABLED_Child\"",
                                                 L"\"--gtest_also_run_disabled_tests\"", L"\"two words\"", L"\"\"",
                                                 L"\"\"", L"\"\""}));
}

}  // namespace
}  // namespace kelvorn::testing

