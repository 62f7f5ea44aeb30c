// Loading ".kex" libraries built by this project (fixtures/) into a dispatcher, calling
// their methods through the shared object layout, and the command thread's ticks.
#include "bridge/dispatcher.h"
#include "bridge/module_libraries.h"
#include "bridge/system_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace kelvorn;

namespace {

// Keeps every runtime error text in arrival order so tests can assert the exact messages. The
// manifest environment is default-built.
class QuietPlatform : public DispatcherPlatform {
public:
    void trace(std::wstring_view) override {}
    void showRuntimeError(const std::wstring& text) override { errors.push_back(text); }
    bridge::ManifestEnvironment manifestEnvironment() override { return {}; }
    std::vector<std::wstring> errors;
};

// Sets only the form name; the dispatcher tests need nothing more from a form.
class TestForm : public FormInterface {
public:
    explicit TestForm(std::wstring formName) { name = std::move(formName); }
};

// Cuts the running test executable's path at the last backslash; fixtures are looked up in that
// folder.
std::wstring programFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.rfind(L'\\'));
}

// For example, "fixture_pair" becomes "<program folder>\fixture_pair.kex".
std::wstring fixture(const wchar_t* name) { return programFolder() + L"\\" + name + L".kex"; }

// A fresh folder holding copies of fixtures under the given names; removed afterwards.
class ModuleFolder {
public:
    // The process id and a per-process serial keep folder names apart, both across concurrent test
    // runs and across several folders in one test.
    ModuleFolder() {
        static int serial = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"kelvorn-kex-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // The folder and the copies in it are removed through deletePath when the object goes out of
    // scope.
    ~ModuleFolder() { SystemHelpers{}.deletePath(path_); }
    // FALSE as the last CopyFileW argument lets a copy overwrite an existing file of the same
    // name.
    void add(const wchar_t* fixtureName, const std::wstring& fileName) {
        ASSERT_TRUE(CopyFileW(fixture(fixtureName).c_str(), (path_ + L"\\" + fileName).c_str(), FALSE))
            << "missing fixture";
    }
    // The ".kex" names in the order the system lists them, which is the loading order.
    std::vector<std::wstring> listed() const {
        std::vector<std::wstring> names;
        // Only names matching "*.kex" are listed, in the order the file system returns them.
        SystemHelpers{}.findFiles(path_ + L"\\*.kex", names);
        return names;
    }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Members are built in declaration order. The platform must exist before the dispatcher that
// points to it, and the dispatcher and system helpers must exist before the libraries that hold
// them.
class ModuleLoaderTest : public testing::Test {
protected:

    std::wstring call(const std::wstring& command, const std::wstring& formId = L"000000",
                      const std::wstring& parameters = L"") {
        return dispatcher.dispatch(command, formId, parameters);
    }

    QuietPlatform platform;
    SystemHelpers system;
    Dispatcher dispatcher{&platform};
    ModuleLibraries libraries{dispatcher, system};
    TestForm main{L"main"};
};

// A directory named "folder.kex" and a library copied under a ".dll" name are both passed over. So
// loadModules reports nothing loaded and starts no thread, and a missing folder behaves the same.
TEST_F(ModuleLoaderTest, FolderWithoutModulesStartsNoThread) {
    ModuleFolder folder;
    CreateDirectoryW((folder.path() + L"\\folder.kex").c_str(), nullptr);
    folder.add(L"fixture_pair", L"pair.dll");
    EXPECT_FALSE(libraries.loadModules(folder.path()));
    EXPECT_FALSE(libraries.threadRunning());
    EXPECT_FALSE(libraries.loadModules(folder.path() + L"\\missing"));
    EXPECT_FALSE(libraries.threadRunning());
    EXPECT_EQ(dispatcher.findModule(L"kel.Fixture.Echo"), nullptr);
}

// Four one-module fixtures and one without an entry point are copied. Loading stops at "bare.kex",
// in the system's listing order.
TEST_F(ModuleLoaderTest, FileWithoutEntryPointStopsTheFolderThere) {
    ModuleFolder folder;
    for (int i = 1; i <= 4; ++i) folder.add((L"fixture_single" + std::to_wstring(i)).c_str(), L"m" + std::to_wstring(i) + L".kex");
    folder.add(L"fixture_bare", L"bare.kex");

    EXPECT_FALSE(libraries.loadModules(folder.path()));
    EXPECT_FALSE(libraries.threadRunning());
    bool beforeBare = true;
    for (const std::wstring& name : folder.listed()) {
        if (name == L"bare.kex") {
            beforeBare = false;
            continue;
        }
        // Takes the digit after "m"; for example "m3.kex" gives "kel.Fixture.Single3".
        const std::wstring module = L"kel.Fixture.Single" + name.substr(1, 1);
        // Modules listed before the bare file must be registered, and those listed after it must
        // not be.
        EXPECT_EQ(dispatcher.findModule(module) != nullptr, beforeBare) << "module of " << std::string(name.begin(), name.end());
    }
}

// A library with zero modules loads; a count of minus one, a missing entry point and a missing
// file all fail.
TEST_F(ModuleLoaderTest, CountsZeroAndMinusOne) {
    EXPECT_TRUE(libraries.loadLibraryFile(fixture(L"fixture_zero")));
    EXPECT_FALSE(libraries.loadLibraryFile(fixture(L"fixture_minus")));
    EXPECT_FALSE(libraries.loadLibraryFile(fixture(L"fixture_bare")));
    EXPECT_FALSE(libraries.loadLibraryFile(fixture(L"no_such_file")));
    // The 28 characters are the base Extensions entry followed by the "G" of GlobalVariables. So
    // none of the files added an entry to the manifest.
    EXPECT_EQ(dispatcher.manifest().substr(0, 28), L"Extensions<{!!v!!}><{!v!!}>G");

    // A folder of one empty library still counts as loaded and starts the thread.
    ModuleFolder folder;
    folder.add(L"fixture_zero", L"zero.kex");
    EXPECT_TRUE(libraries.loadModules(folder.path()));
    EXPECT_TRUE(libraries.threadRunning());
    // unloadAll also stops the command thread.
    libraries.unloadAll();
    EXPECT_FALSE(libraries.threadRunning());
}

// The fixture offers one module that is accepted and one that is refused. Neither stays
// registered, so a call to the accepted one's method finds no module. It answers empty with
// exactly one error.
TEST_F(ModuleLoaderTest, RefusedInstanceLeavesNoRegistrationBehind) {
    EXPECT_FALSE(libraries.loadLibraryFile(fixture(L"fixture_refuse")));
    EXPECT_EQ(dispatcher.findModule(L"kel.Fixture.Accepted"), nullptr);
    EXPECT_EQ(dispatcher.findModule(L"kel.Fixture.Refused"), nullptr);
    dispatcher.addForm(0, &main);
    EXPECT_EQ(call(L"kel.Fixture.Accepted.who"), L"");
    EXPECT_THAT(platform.errors, testing::ElementsAre(L"Error: couldn't locate runtime module: kel.Fixture.Accepted"));
}

// A built-in module carrying the same name that the pair library registers.
class BuiltInApplication : public RuntimeModule {
public:
    BuiltInApplication() : RuntimeModule(L"kelvorn", L"1.0.0", L"kel.Application") {}
    bool initialise() override { return true; }
    void tick() override {}
};

TEST_F(ModuleLoaderTest, MethodsOfALibraryAnswerThroughTheSharedLayout) {
    ASSERT_TRUE(libraries.loadLibraryFile(fixture(L"fixture_pair")));
    BuiltInApplication builtIn;
    ASSERT_TRUE(builtIn.initialise());
    // Registered after the library loaded, yet calls still reach the library's module.
    dispatcher.registerModule(builtIn.name, &builtIn);
    dispatcher.addForm(0, &main);

    // A library module named like a built-in class keeps the name.
    EXPECT_EQ(call(L"kel.Application.who"), L"&quot;kex:kel.Application&quot;");
    EXPECT_EQ(call(L"kel.Fixture.Echo.host"), L"true");
    EXPECT_EQ(dispatcher.findModule(L"kel.Fixture.Echo")->host, &dispatcher);
    EXPECT_EQ(dispatcher.findModule(L"kel.Fixture.Echo")->version, L"1.0.0");
    // The parameter text is decoded: entities are undone, "@co@" becomes a comma and quotes are
    // stripped. The echo joins the arguments with "|" and appends "@" and the calling form's name.
    // The reply then goes back escaped.
    EXPECT_EQ(dispatcher.handleRequest(
                  L"<invoke name=\"kel.Fixture.Echo.echo\" returntype=\"xml\"><arguments><string>000000</string>"
                  L"<string>&lt;{vorn}&gt;&quot;a@co@b&quot;,&quot;&lt;x&gt;&quot;,&quot;it&apos;s&quot;</string>"
                  L"</arguments></invoke>"),
              L"&quot;a,b|&lt;x&gt;|it's@main&quot;");

    // Known module and method, but no form of that index: the method is not called.
    const std::wstring before = call(L"kel.Fixture.Echo.calls");
    EXPECT_EQ(call(L"kel.Fixture.Echo.echo", L"000005"), L"");
    EXPECT_EQ(call(L"kel.Fixture.Echo.calls"), before);

    EXPECT_EQ(call(L"kel.Fixture.Echo.nope"), L"");
    EXPECT_THAT(platform.errors,
                testing::ElementsAre(L"Error: couldn't locate method 'nope' in runtime module: kel.Fixture.Echo"));
}

// Reads the shared tick counter through a dispatched call. _wtoi yields 0 if the reply is not a
// number.
int ticks(Dispatcher& dispatcher) {
    return _wtoi(dispatcher.dispatch(L"kel.Fixture.Echo.ticks", L"000000", L"").c_str());
}

// The thread runs from loading but must not tick until setTicking is called.
TEST_F(ModuleLoaderTest, CommandThreadTicksEveryModuleOnceTickingIsOn) {
    ModuleFolder folder;
    folder.add(L"fixture_pair", L"pair.kex");
    dispatcher.addForm(0, &main);
    ASSERT_TRUE(libraries.loadModules(folder.path()));
    ASSERT_TRUE(libraries.threadRunning());
    const int start = ticks(dispatcher);
    Sleep(300);
    EXPECT_EQ(ticks(dispatcher), start) << "ticked before ticking was set";

    dispatcher.setTicking(nullptr);
    const DWORD begin = GetTickCount();
    Sleep(1000);
    const int during = ticks(dispatcher) - start;
    const DWORD elapsed = GetTickCount() - begin;
    // Both modules of the library share the counter: two ticks per 40 ms turn.
    const int turns = during / 2;
    // The bounds are loose to absorb scheduling: with 1000 ms elapsed, 1000 / 40 is 25 turns, so
    // 12 to 27 turns pass.
    EXPECT_GE(turns, static_cast<int>(elapsed / 40) / 2) << during << " ticks in " << elapsed << " ms";
    EXPECT_LE(turns, static_cast<int>(elapsed / 40) + 2) << during << " ticks in " << elapsed << " ms";

    const DWORD stopBegin = GetTickCount();
    // Stopping must return within a second, and no tick may follow it.
    libraries.stopThread();
    EXPECT_LT(GetTickCount() - stopBegin, 1000u);
    EXPECT_FALSE(libraries.threadRunning());
    const int stopped = ticks(dispatcher);
    Sleep(200);
    EXPECT_EQ(ticks(dispatcher), stopped);
}

}  // namespace
