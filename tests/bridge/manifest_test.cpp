// The whole manifest for a fixed machine, against a reviewed copy kept beside this test
// (one entry per line there for reading; the lines join without separators).
#include "bridge/manifest.h"

#include "bridge/dispatcher.h"
#include "bridge/text_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kelvorn;
using namespace kelvorn::bridge;

namespace {

// Fills the environment with fixed values so the manifest text can be compared with the golden
// copy. FixedPlatform returns the same values, so the dispatcher test builds the same text.
ManifestEnvironment fixedMachine() {
    ManifestEnvironment env;
    env.currentDirectory = L"C:\\Projects\\\\demo";
    env.executablePath = L"C:\\Projects\\demo\\Demo App.exe";
    env.screenWidth = 1024;
    env.screenHeight = 768;
    env.tempPath = L"C:\\Temp\\";
    env.programs = L"C:\\Start\\Programs";
    env.programFiles = L"C:\\Program Files";
    env.windows = L"C:\\windows";
    env.system = L"C:\\windows\\system32";
    env.desktop = L"C:\\users\\me\\Desktop";
    env.personal = L"C:\\users\\me\\Documents";
    env.favorites = L"C:\\users\\me\\Favorites";
    env.startup = L"C:\\Start\\Startup";
    env.recent = L"C:\\users\\me\\Recent";
    env.fonts = L"C:\\windows\\Fonts";
    env.history = L"C:\\users\\me\\History";
    env.cookies = L"C:\\users\\me\\Cookies";
    env.network = L"";  // the shell has none
    env.startMenu = L"C:\\Start";
    env.appData = L"C:\\users\\me\\AppData";
    env.commonAdminTools = L"C:\\All\\Admin";
    env.commonAppData = L"C:\\ProgramData";
    env.commonPrograms = L"C:\\All\\Programs";
    env.commonStartMenu = L"C:\\All\\Start";
    env.commonStartup = L"C:\\All\\Startup";
    return env;
}

// Reads the golden file from KELVORN_SOURCE_DIR, or from the working directory when that variable
// is unset. Lines are appended with their line breaks dropped, so one entry per line reads as one
// string. A missing file yields an empty result, which the test turns into a clear failure.
std::wstring golden() {
    const char* source = std::getenv("KELVORN_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/bridge/manifest.golden");
    std::string line, all;
    while (std::getline(in, line)) all += line;
    // Each byte becomes one wchar_t by plain widening.
    return std::wstring(all.begin(), all.end());  // the golden text is ASCII
}

TEST(Manifest, WholeTextForAFixedMachine) {
    const std::wstring expected = golden();
    ASSERT_FALSE(expected.empty()) << "manifest.golden not found";
    // Two module names are passed; the golden text fixes where their entries land and how every
    // folder value above is written.
    EXPECT_EQ(buildManifest(fixedMachine(), {L"kel.Application", L"kel.Application.Timer"}), expected);
}

TEST(Manifest, ExtensionModulesAddTheirEntriesFirst) {
    const std::wstring plain = buildManifest({}, {L"kel.Application"});
    // rfind with start 0 can only match at position 0, so this is a starts-with check.
    EXPECT_EQ(plain.rfind(L"Extensions<{!!v!!}><{!v!!}>GlobalVariables<{!!v!!}>", 0), 0u);

    // Names under "kel.Extensions." add an "Extensions.<rest>" entry after the base Extensions
    // entry. The entries follow the order of the list and come before GlobalVariables.
    const std::wstring withZip = buildManifest({}, {L"kel.Application", L"kel.Extensions.Zip", L"kel.Extensions.Zz"});
    EXPECT_EQ(withZip.rfind(L"Extensions<{!!v!!}><{!v!!}>Extensions.Zip<{!!v!!}><{!v!!}>"
                            L"Extensions.Zz<{!!v!!}><{!v!!}>GlobalVariables<{!!v!!}>",
                            0),
              0u);
    // The prefix alone (no dot, nothing after it) must not read past the name.
    EXPECT_EQ(buildManifest({}, {L"kel.Extensions"}).rfind(L"Extensions<{!!v!!}><{!v!!}>Extensions.<{!!v!!}>", 0), 0u);
}

// Only three folders are set, so the rest are empty. The expected texts show the manifest output
// for each case. "C:\" stays as given, and a temp path ending in a separator comes out with that
// separator doubled. An empty network folder comes out as a lone backslash.
TEST(Manifest, FoldersAsTheMovieNeedsThem) {
    ManifestEnvironment env;
    env.currentDirectory = L"C:\\";
    env.executablePath = L"run.exe";
    env.tempPath = L"C:\\Temp\\";
    const std::wstring text = buildManifest(env, {});
    EXPECT_NE(text.find(L"path<{v}>string<{v}>ppsv<{v}>C:\\<{!v!}>"), std::wstring::npos);
    EXPECT_NE(text.find(L"filename<{v}>string<{v}>ppsv<{v}>run.exe<{!v!}>"), std::wstring::npos);
    EXPECT_NE(text.find(L"temp<{v}>string<{v}>ppsv<{v}>C:\\Temp\\\\<{!v!}>"), std::wstring::npos);
    EXPECT_NE(text.find(L"network<{v}>string<{v}>ppsv<{v}>\\<{!v!}>"), std::wstring::npos);
}

// Gives the dispatcher the fixed machine and swallows traces and errors.
class FixedPlatform : public DispatcherPlatform {
public:
    void trace(std::wstring_view) override {}
    void showRuntimeError(const std::wstring&) override {}
    ManifestEnvironment manifestEnvironment() override { return fixedMachine(); }
};

TEST(Manifest, DispatcherAnswersInitialiseEscaped) {
    FixedPlatform platform;
    Dispatcher dispatcher(&platform);
    std::wstring expected = buildManifest(fixedMachine(), {});
    // kel.initialise on form 000000 answers with the manifest for no modules, passed through
    // escapeReply. The expected text is built by buildManifest with an empty list.
    EXPECT_EQ(dispatcher.dispatch(L"kel.initialise", L"000000", L""), escapeReply(expected));
}

}  // namespace
