// kelvorn-pack end to end: project -> projector -> dump, and its messages for bad input.
#include "payload/payload.h"
#include "payload/sha384.h"
#include "tests/pack/test_image.h"
#include "tools/pack/identity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Runs the kelvorn-pack tool as a child process through std::system, with its standard output and
// error sent to files in a folder of its own for each test, and checks exit codes, messages and
// the files left behind. PackTest's SetUp fills that folder with a fixed set of inputs. project()
// builds a JSON project holding every field that a given settings version and form version store.
// build() writes the project and runs "build", and info() gives a file's size and SHA-384.
// expectedDump turns a project into what "dump" must print, and RoundTrip checks the tool's dump
// and readPayload of the output against it. The remaining tests change one thing in a good project
// and expect a precise message, a non-zero exit and no output file.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string, so a
// missing stdout or stderr capture reads as "".
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode with an explicit size, so zero bytes inside `bytes` (as in the SWF headers below)
// are written and line ends are not translated.
void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes one POSIX shell word: the argument goes inside single quotes and each ' inside becomes
// '\'' (close, escaped quote, reopen). For example a'b becomes 'a'\''b'. Paths holding spaces or
// quotes then reach the tool unchanged.
std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class PackTest : public ::testing::Test {
protected:
    // ctest sets KELVORN_BINARY_DIR. The ASSERT ends SetUp when it is missing, and gtest then
    // skips the test body.
    void SetUp() override {
        const char* bin = std::getenv("KELVORN_BINARY_DIR");
        ASSERT_NE(bin, nullptr) << "run through ctest";
        tool_ = fs::path(bin) / "bin" / "kelvorn-pack";
        // The process id and the test name keep parallel runs and separate tests from sharing a
        // folder. remove_all clears whatever an earlier interrupted run left behind.
        dir_ = fs::temp_directory_path() /
               ("kelvorn-pack-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "assets");
        // Only the "MZ" start of a Windows executable and nothing more. Later tests rely on this:
        // resource editing of this runtime fails with "not a Windows executable".
        spit(dir_ / "runtime.exe", "MZ the runtime stands here");
        // Starts "FWS" with 0x0a as its fourth byte, the movie version that RoundTrip expects from
        // movieVersion() (10). 3000 bytes of content follow the eight-byte header.
        spit(dir_ / "movie.swf", std::string("FWS\x0a\x40\x00\x00\x00", 8) + std::string(3000, 'm'));
        spit(dir_ / "preview.swf", std::string("CWS\x09\x40\x00\x00\x00", 8) + "preview");
        spit(dir_ / "extra.bin", "extra block");
        spit(dir_ / "module0.kex", "MZ module zero");
        spit(dir_ / "module1.kex", "MZ module one");
        spit(dir_ / "assets" / "a.txt", "abc");
        // 70000 bytes, more than 64 KiB, next to the three-byte a.txt.
        spit(dir_ / "assets" / "b.dat", std::string(70000, 'b'));
        spit(dir_ / "splash.bmp", bmp(4, 0xFF));
        spit(dir_ / "mask.bmp", bmp(8, 0x00));
        spit(dir_ / "second.bmp", bmp(2, 0x80));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A 54-byte header that is "BM" followed by zeros, then width*3*2 bytes of `fill`. For width 4
    // that is 54 + 24 = 78 bytes.
    static std::string bmp(int width, char fill) {
        std::string header = "BM";
        header.resize(54, '\0');
        return header + std::string(static_cast<std::size_t>(width) * 3 * 2, fill);
    }

    // Every word is quoted, so paths from temp_directory_path are safe to pass through the shell.
    // std::system returns a wait status: a normal exit gives its code, and death by a signal gives
    // -1. Both capture files are read back even when they are empty.
    ToolRun pack(const std::vector<std::string>& args) {
        std::string command = quote(tool_.string());
        for (const auto& a : args) command.append(" ").append(quote(a));
        command.append(" >").append(quote((dir_ / "stdout").string()));
        command.append(" 2>").append(quote((dir_ / "stderr").string()));
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    // The output is always out.exe and the runtime always runtime.exe in the test folder. `name`
    // picks the project file, because error messages are prefixed with that file's path.
    ToolRun build(const json& project, const std::string& name = "project.json") {
        spit(dir_ / name, project.dump(2));
        return pack({"build", (dir_ / name).string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "runtime.exe").string()});
    }

    // The file's SHA-384 as 96 lowercase hex characters, high nibble first. A byte 0x3a becomes
    // "3a". This {size, sha384} object is how the dump shows stored files.
    json info(const std::string& file, bool image = false) {
        const std::string bytes = slurp(dir_ / file);
        (void)image;  // images are shown by their inflated bytes, which are the file's
        Sha384Digest digest;
        sha384({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, digest);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (auto b : digest) hex += std::string{kHex[b >> 4], kHex[b & 15]};
        return json{{"size", bytes.size()}, {"sha384", hex}};
    }

    // Every field the two versions store, none at its default.
    json project(int settingsVersion, int formVersion) {
        // The keys added under each `formVersion >=` test below build up, so a form of version v
        // holds exactly the keys stored up to v. The later-version error cases depend on this:
        // lowering forms[0].version to 7 leaves extraBlock in place.
        json form = {{"version", formVersion}, {"name", "main form \u00e9"}, {"centred", true}, {"x", -10}, {"y", 20},
                     {"sizeUnit", 1}, {"width", 640}, {"height", 480}, {"transparencyMode", 2}, {"borderStyle", 5},
                     {"maximiseBox", true}, {"minimiseBox", true}, {"systemMenu", true}, {"initialState", 2},
                     {"scale", true}, {"keepAspect", true}, {"visible", true}, {"alwaysOnTop", true},
                     {"reservedNumbers", {7, -8}}, {"alpha", 200}, {"fadeInterval", 15}, {"fadeIn", 1}, {"fadeOut", 1},
                     {"extraText", "extra"}, {"escapeCloses", true}, {"altF4Closes", true}, {"movie", "movie.swf"}};
        if (formVersion >= 2) form["maskBitmap"] = "mask.bmp";
        if (formVersion >= 3) form["backgroundColour"] = 0x123456;
        if (formVersion >= 4) form["captionless"] = true;
        if (formVersion >= 5) form.update({{"leftButtonMode", 2}, {"middleButtonMode", 1}, {"rightButtonMode", 2}});
        if (formVersion >= 6) form["caption"] = "Caption";
        if (formVersion >= 7) form["positionUnit"] = 1;
        if (formVersion >= 8) form.update({{"previewMovie", "preview.swf"}, {"extraBlock", "extra.bin"}});
        if (formVersion >= 9) form.update({{"fixedMovieSize", true}, {"surroundColour", 0xABCDEF}});
        if (formVersion >= 10) form.update({{"fixedMovieWidth", 320}, {"fixedMovieHeight", 240}});
        // A copy that differs only in name, so error cases can break forms[1] while forms[0] stays
        // valid.
        json second = form;
        second["name"] = "second";

        // The title is exactly 512 bytes. secondText is 511 bytes plus a two-byte é, and
        // readPayload turns it into 512 wide characters (checked in RoundTrip).
        json p = {{"version", settingsVersion}, {"mode", 2}, {"title", std::string(512, 't')},
                  {"secondText", std::string(511, 's') + "\u00e9"},  // 513 bytes
                  {"trayIcon", true}, {"showInTaskbar", true}, {"splash", true}, {"thirdText", "third"},
                  {"splashWidth", 300}, {"splashHeight", 200}, {"splashDuration", 2500}, {"forms", {form, second}}};
        // Settings fields build up in the same way as the form fields: each `settingsVersion >=`
        // test adds what that version starts to store.
        if (settingsVersion >= 2) p["runtimeModules"] = {"module0.kex", "module1.kex"};
        if (settingsVersion >= 3) p["secureVariables"] = {{"apiKey", "s3cr\u00eat"}, {"empty", ""}};
        // One folder entry and one renamed file. expectedDump expects the folder to expand into
        // its files a.txt and b.dat, and movie.swf to be stored as renamed.swf.
        if (settingsVersion >= 4) p["embeddedFiles"] = {"assets", {{"name", "renamed.swf"}, {"path", "movie.swf"}}};
        if (settingsVersion >= 5) {
            p.update({{"reservedList", {"r1", "r2"}}, {"reservedNumbers", {1, 2, 3, 4}}, {"reservedFlag", true},
                      {"reservedText", "rt"}, {"passwordRequired", true}, {"reservedNumber", 99}});
        }
        if (settingsVersion >= 6) p["splashImage"] = "splash.bmp";
        if (settingsVersion >= 7) p["password"] = "pass word";
        if (settingsVersion >= 8) p["secondImage"] = "second.bmp";
        if (settingsVersion >= 9) p["globalVariables"] = {{"b", "2"}, {"a", "1 \u20ac"}};
        // Exactly seven strings. The "reserved texts" error case shows that any other count is
        // refused.
        if (settingsVersion >= 10) p["reservedTexts"] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6"};
        if (settingsVersion >= 11) p["reservedFlag2"] = true;
        return p;
    }

    fs::path tool_;
    fs::path dir_;
};

// What the dump must show for a project: the same values, files as size and digest.
json expectedDump(const json& project, const std::function<json(const std::string&)>& info) {
    json expected = project;
    for (auto& form : expected["forms"]) {
        // Only keys the form actually holds are replaced, so older form versions keep their
        // shorter key set.
        for (const char* key : {"movie", "maskBitmap", "previewMovie", "extraBlock"}) {
            if (form.contains(key)) form[key] = info(form[key]);
        }
    }
    for (const char* key : {"splashImage", "secondImage"}) {
        if (expected.contains(key)) expected[key] = info(expected[key]);
    }
    if (expected.contains("runtimeModules")) {
        // These are no DLLs: nothing names them.
        for (auto& m : expected["runtimeModules"]) {
            m = info(m);
            m["name"] = nullptr;
            m["classes"] = json::array();
        }
    }
    // The whole list becomes an object keyed by stored name: the "assets" folder gives a.txt and
    // b.dat under their file names, and the object entry gives renamed.swf with movie.swf's
    // content.
    if (expected.contains("embeddedFiles")) {
        expected["embeddedFiles"] = {{"a.txt", info("assets/a.txt")}, {"b.dat", info("assets/b.dat")},
                                     {"renamed.swf", info("movie.swf")}};
    }
    return expected;
}

// The parameter is (settings version, form version).
class RoundTrip : public PackTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RoundTrip, DumpGivesBackEveryField) {
    const auto [settingsVersion, formVersion] = GetParam();
    const json p = project(settingsVersion, formVersion);
    const ToolRun built = build(p);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // With --show-secrets the protected values appear in plain text and compare equal to the
    // project's secureVariables and password.
    const ToolRun dumped = pack({"dump", (dir_ / "out.exe").string(), "--show-secrets"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const json dump = json::parse(dumped.out);
    const json expected = expectedDump(p, [&](const std::string& f) { return info(f); });
    EXPECT_EQ(dump, expected) << "dump:\n" << dump.dump(1) << "\nexpected:\n" << expected.dump(1);

    // Without the flag no protected value appears.
    const ToolRun hidden = pack({"dump", (dir_ / "out.exe").string()});
    // "s3cr" is the start of the apiKey secure variable, and "pass word" is the password (settings
    // version 7 and later).
    EXPECT_EQ(hidden.out.find("s3cr"), std::string::npos);
    EXPECT_EQ(hidden.out.find("pass word"), std::string::npos);

    // What the runtime sees.
    ProjectorSettings s;
    ASSERT_TRUE(readPayload(dir_ / "out.exe", s));
    EXPECT_EQ(s.forms.size(), 2u);
    EXPECT_EQ(s.title.size(), 512u);
    EXPECT_EQ(s.secondText.size(), 512u);  // 511 + one two-byte character
    // Each expectation follows the version thresholds in project(): modules from 2,
    // passwordRequired from 5, a splash image from 6, the password from 7, a preview movie from
    // form 8 and a fixed movie size from form 9.
    EXPECT_EQ(s.runtimeModules.size(), settingsVersion >= 2 ? 2u : 0u);
    EXPECT_EQ(s.passwordRequired, settingsVersion >= 5);
    EXPECT_EQ(s.splashImage().has_value(), settingsVersion >= 6);
    EXPECT_EQ(s.password.text(), settingsVersion >= 7 ? L"pass word" : L"");
    EXPECT_EQ(s.forms[0].previewMovieBytes().empty(), formVersion < 8);
    EXPECT_EQ(s.forms[0].fixedMovieSize, formVersion >= 9);
    // The fourth byte of movie.swf as written in SetUp.
    EXPECT_EQ(s.forms[0].movieVersion(), 10);
}

// Low and high versions are paired both ways (1/10 and 11/1), so settings and form versions vary
// independently. The name generator gives names such as "settings5_form7".
INSTANTIATE_TEST_SUITE_P(Versions, RoundTrip,
                         ::testing::Values(std::pair{1, 1}, std::pair{5, 7}, std::pair{6, 8}, std::pair{7, 9},
                                           std::pair{11, 10}, std::pair{11, 1}, std::pair{1, 10}),
                         [](const auto& info) {
                             return "settings" + std::to_string(info.param.first) + "_form" + std::to_string(info.param.second);
                         });

TEST_F(PackTest, DefaultsToTheNewestVersionsAndTheRuntimeBesideTheTool) {
    // A project with nothing but one form's movie, so every other field and both versions take
    // their defaults.
    json p = {{"forms", {{{"movie", (dir_ / "movie.swf").string()}}}}};  // absolute paths work too
    spit(dir_ / "p.json", p.dump());
    // No --runtime: kelvorn.exe beside the tool, which a test build does not have.
    const ToolRun run = pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "out.exe").string()});
    // Without --runtime the tool looks for kelvorn.exe in its own folder. The error must name that
    // full path.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find((tool_.parent_path() / "kelvorn.exe").string()), std::string::npos) << run.err;

    // The same project with --runtime builds. Its dump shows the newest versions, 11 and 10.
    ASSERT_EQ(build(p).exitCode, 0);
    const json dump = json::parse(pack({"dump", (dir_ / "out.exe").string()}).out);
    EXPECT_EQ(dump["version"], 11);
    EXPECT_EQ(dump["forms"][0]["version"], 10);
    // Even an unset password is shown as this placeholder when --show-secrets is absent.
    EXPECT_EQ(dump["password"], "(hidden: use --show-secrets)");
    // The runtime's bytes come first, unchanged.
    EXPECT_EQ(slurp(dir_ / "out.exe").rfind(slurp(dir_ / "runtime.exe"), 0), 0u);
}

// A runtime of the real layout, made in memory: the project's player, icon, version
// information and manifest go into it and `dump` reads them back.
TEST_F(PackTest, IdentityGoesIntoTheRuntimeAndDumpShowsIt) {
    pack::testing::TestImage runtime;
    runtime.resources.put(pack::kBinType, pack::ResourceId::of(135), pack::kEnglishUs, pack::Bytes(100, 1));
    const pack::Bytes runtimeBytes = pack::testing::buildImage(runtime);
    spit(dir_ / "runtime.exe", std::string(runtimeBytes.begin(), runtimeBytes.end()));
    pack::testing::TestImage player;
    player.dll = true;
    player.exports = {"DllGetClassObject"};
    const pack::Bytes playerBytes = pack::testing::buildImage(player);
    spit(dir_ / "player.dll", std::string(playerBytes.begin(), playerBytes.end()));
    // The dump is expected to list this fixture's images as three sizes plus a 256x256 PNG.
    fs::copy_file(fs::path(std::getenv("KELVORN_SOURCE_DIR")) / "tests/pack/fixtures/identity.ico", dir_ / "app.ico");

    json p = project(11, 10);
    p["player"] = "player.dll";
    p["icon"] = "app.ico";
    p["versionInfo"] = {{"fileVersion", "2.0"}, {"companyName", "\u00dcn\u00efcode \u2713"}};
    p["manifest"] = {{"dpiAware", true}, {"executionLevel", "requireAdministrator"}, {"commonControls", false}};
    ASSERT_EQ(build(p).exitCode, 0) << slurp(dir_ / "stderr");
    const json dumped = json::parse(pack({"dump", (dir_ / "out.exe").string()}).out);
    EXPECT_EQ(dumped["player"], info("player.dll"));
    EXPECT_EQ(dumped["icon"], json({"16x16", "32x32", "48x48", "256x256 (png)"}));
    EXPECT_EQ(dumped["versionInfo"], json({{"fileVersionNumber", "2.0.0.0"}, {"productVersionNumber", "2.0.0.0"},
                                           {"companyName", "\u00dcn\u00efcode \u2713"}, {"fileVersion", "2.0"},
                                           {"productVersion", "2.0"}}));
    EXPECT_EQ(dumped["manifest"], json({{"dpiAware", true}, {"executionLevel", "requireAdministrator"}, {"commonControls", false}}));
    EXPECT_EQ(dumped["title"], p["title"]);  // the payload after the edited runtime reads as before

    // A player holding the payload marker would hide the payload from the projector.
    std::string marked(playerBytes.begin(), playerBytes.end());
    const auto marker = payloadMarker();
    // The player's bytes with payloadMarker() appended at the end.
    marked.append(marker.begin(), marker.end());
    spit(dir_ / "player.dll", marked);
    // Removed before the rebuild, so the check below shows that the refused build wrote nothing,
    // rather than finding the earlier output.
    fs::remove(dir_ / "out.exe");
    const ToolRun refused = build(p);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("project.json: player: holds the payload marker"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

// `change` gets the test folder as well, so a case can write extra input files before it points
// the project at them.
struct BadInput {
    const char* name;
    std::function<void(json&, const fs::path&)> change;
    const char* message;  // the part of the message after "project.json: "
};

TEST_F(PackTest, BadInputNamesFileAndFieldAndLeavesNoOutput) {
    const std::vector<BadInput> cases = {
        {"missing movie", [](json& p, auto&) { p["forms"][0]["movie"] = "nothere.swf"; }, "forms[0].movie: \"DIR/nothere.swf\": no such file"},
        {"folder as movie", [](json& p, auto&) { p["forms"][0]["movie"] = "assets"; }, "forms[0].movie: \"DIR/assets\": not a file"},
        {"not a swf", [](json& p, auto&) { p["forms"][1]["movie"] = "splash.bmp"; }, "forms[1].movie: \"DIR/splash.bmp\": not a SWF movie"},
        {"not a bmp", [](json& p, auto&) { p["splashImage"] = "movie.swf"; }, "splashImage: \"DIR/movie.swf\": not a BMP image"},
        {"mask not a bmp", [](json& p, auto&) { p["forms"][0]["maskBitmap"] = "extra.bin"; }, "forms[0].maskBitmap: \"DIR/extra.bin\": not a BMP image"},
        {"missing module", [](json& p, auto&) { p["runtimeModules"][1] = "gone.kex"; }, "runtimeModules[1]: \"DIR/gone.kex\": no such file"},
        {"missing embedded", [](json& p, auto&) { p["embeddedFiles"][0] = "gone"; }, "embeddedFiles[0]: \"DIR/gone\": no such file"},
        {"embedded twice", [](json& p, auto&) { p["embeddedFiles"].push_back("assets/a.txt"); }, "embeddedFiles[2]: two embedded files are named \"a.txt\""},
        {"string expected", [](json& p, auto&) { p["title"] = 5; }, "title: expected a string"},
        {"boolean expected", [](json& p, auto&) { p["forms"][0]["visible"] = 1; }, "forms[0].visible: expected true or false"},
        {"integer expected", [](json& p, auto&) { p["splashWidth"] = 1.5; }, "splashWidth: expected an integer"},
        {"object expected", [](json& p, auto&) { p["secureVariables"] = json::array(); }, "secureVariables: expected an object"},
        {"variable not a string", [](json& p, auto&) { p["globalVariables"]["n"] = 1; }, "globalVariables.n: expected a string"},
        {"unknown key", [](json& p, auto&) { p["titel"] = "x"; }, "titel: unknown key"},
        {"unknown form key", [](json& p, auto&) { p["forms"][1]["colour"] = 1; }, "forms[1].colour: unknown key"},
        {"alpha out of range", [](json& p, auto&) { p["forms"][0]["alpha"] = 256; }, "forms[0].alpha: value out of range (0 to 255)"},
        {"mode out of range", [](json& p, auto&) { p["mode"] = 3; }, "mode: value out of range (0 to 2)"},
        {"int32 overflow", [](json& p, auto&) { p["forms"][0]["x"] = 4294967296LL; }, "forms[0].x: value out of range"},
        {"settings version", [](json& p, auto&) { p["version"] = 12; }, "version: value out of range (1 to 11)"},
        {"form version", [](json& p, auto&) { p["forms"][0]["version"] = 0; }, "forms[0].version: value out of range (1 to 10)"},
        {"field of a later version",
         [](json& p, auto&) {
             // Settings version 6 with every key of versions 8 to 11 removed, which leaves
             // password (version 7) as the one field beyond what version 6 stores.
             p["version"] = 6;
             p.erase("secondImage");
             p.erase("globalVariables");
             p.erase("reservedTexts");
             p.erase("reservedFlag2");
         },
         "password: not stored by settings version 6 (needs version 7 or later)"},
        {"form field of a later version", [](json& p, auto&) { p["forms"][0]["version"] = 7; }, "forms[0].extraBlock: not stored by form version 7 (needs version 8 or later)"},
        {"no forms", [](json& p, auto&) { p.erase("forms"); }, "forms: missing"},
        {"empty forms", [](json& p, auto&) { p["forms"] = json::array(); }, "forms: expected a non-empty array"},
        {"form without movie", [](json& p, auto&) { p["forms"][0].erase("movie"); }, "forms[0].movie: missing"},
        {"zero character", [](json& p, auto&) { p["title"] = std::string("a\0b", 3); }, "title: contains a zero character"},
        {"reserved texts", [](json& p, auto&) { p["reservedTexts"] = json::array({"only one"}); }, "reservedTexts: expected an array of 7 strings"},
        // What the runtime carries is checked before the runtime is touched.
        {"player not a dll", [](json& p, auto&) { p["player"] = "extra.bin"; }, "player: \"DIR/extra.bin\": not a DLL: not a Windows executable"},
        {"icon not an ico", [](json& p, auto&) { p["icon"] = "splash.bmp"; }, "icon: \"DIR/splash.bmp\": not an icon file (.ico)"},
        {"icon image outside",
         [](json& p, const fs::path& dir) {
             spit(dir / "short.ico", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\xff\0\0\0\x16\0\0\0", 22));
             p["icon"] = "short.ico";
         },
         "icon: \"DIR/short.ico\": image 1 lies past the end of the icon file"},
        {"version number", [](json& p, auto&) { p["versionInfo"] = {{"fileVersion", "1.2.70000"}}; }, "versionInfo.fileVersion: expected a version such as \"1.2.3.4\""},
        {"version parts", [](json& p, auto&) { p["versionInfo"] = {{"productVersion", "1.2.3.4.5"}}; }, "versionInfo.productVersion: expected a version"},
        {"version key", [](json& p, auto&) { p["versionInfo"] = {{"company", "x"}}; }, "versionInfo.company: unknown key"},
        {"version text", [](json& p, auto&) { p["versionInfo"] = {{"comments", 3}}; }, "versionInfo.comments: expected a string"},
        {"execution level", [](json& p, auto&) { p["manifest"] = {{"executionLevel", "admin"}}; }, "manifest.executionLevel: expected \"asInvoker\""},
        {"manifest key", [](json& p, auto&) { p["manifest"] = {{"dpi", true}}; }, "manifest.dpi: unknown key"},
        {"dpi aware", [](json& p, auto&) { p["manifest"] = {{"dpiAware", "yes"}}; }, "manifest.dpiAware: expected true or false"},
    };
    // Each case starts from a fresh, fully valid project(11, 10), so exactly one thing is wrong in
    // each build.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json p = project(11, 10);
        c.change(p, dir_);
        // Removed first so that the existence check below reflects this case's build alone.
        fs::remove(dir_ / "out.exe");
        const ToolRun run = build(p);
        EXPECT_NE(run.exitCode, 0);
        std::string message = c.message;
        const auto dirAt = message.find("DIR");
        // Only the first "DIR" is replaced. Each expected message holds at most one.
        if (dirAt != std::string::npos) message.replace(dirAt, 3, dir_.string());
        // The message must follow the full project path and ": ", which shows that the tool names
        // both the file and the field.
        EXPECT_NE(run.err.find((dir_ / "project.json").string() + ": " + message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    }
}

// "modules" names standard modules instead of giving paths. --modules gives the folder where
// name.kex is looked up.
TEST_F(PackTest, StandardModulesArePickedByNameFromTheirFolder) {
    fs::create_directories(dir_ / "standard");
    spit(dir_ / "standard" / "forms.kex", "MZ forms");
    spit(dir_ / "standard" / "menu.kex", "MZ menu");
    auto buildWith = [&](const json& names) {
        json p = project(11, 10);
        // Explicit paths are removed, so the two modules read back below come from the named
        // standard modules alone.
        p.erase("runtimeModules");
        p["modules"] = names;
        spit(dir_ / "p.json", p.dump());
        fs::remove(dir_ / "out.exe");
        return pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime",
                     (dir_ / "runtime.exe").string(), "--modules", (dir_ / "standard").string()});
    };
    const ToolRun built = buildWith({"menu", "forms"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ProjectorSettings s;
    ASSERT_TRUE(readPayload(dir_ / "out.exe", s));
    ASSERT_EQ(s.runtimeModules.size(), 2u);
    const auto first = s.runtimeModules[0].unscrambled();
    // "menu" comes first because it was named first, even though "forms" sorts before it.
    EXPECT_EQ(std::string(first.begin(), first.end()), "MZ menu") << "in the order named";

    // Cases in turn: an unknown name, with the available names listed; a name holding a path; the
    // same name twice; and a string given where an array is expected.
    const struct {
        json names;
        const char* message;
    } cases[] = {
        {{"nosuch"}, "modules[0]: \"nosuch\": no such standard module (available: forms, menu)"},
        {{"../forms"}, "modules[0]: \"../forms\": a module name is lower-case letters, digits, '_' and '-'"},
        {{"forms", "forms"}, "modules[1]: \"forms\": named twice"},
        {"forms", "modules: expected an array of module names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = buildWith(c.names);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find((dir_ / "p.json").string() + ": " + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    }
}

TEST_F(PackTest, BadFilesAndCommandLines) {
    spit(dir_ / "broken.json", "{\n  \"title\": \"x\",\n}");
    ToolRun run = pack({"build", (dir_ / "broken.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "runtime.exe").string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("broken.json: not valid JSON: parse error at line 3"), std::string::npos) << run.err;

    // A number beyond a double is a parse failure too, not an escaped exception.
    spit(dir_ / "huge.json", "{\n  \"title\": \"x\",\n  \"width\": 44e4444\n}");
    run = pack({"build", (dir_ / "huge.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "runtime.exe").string()});
    // Project errors exit with 1. Command-line misuse exits with 2, as checked at the end.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("huge.json: not valid JSON: number overflow parsing '44e4444'"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));

    // No --runtime is given, yet the missing project file is the error reported.
    run = pack({"build", (dir_ / "none.json").string(), "-o", (dir_ / "out.exe").string()});
    EXPECT_NE(run.err.find("none.json: cannot open the project file"), std::string::npos) << run.err;

    // Not an "MZ" file, so it is refused as a runtime before anything is built.
    spit(dir_ / "notexe.exe", "ELF");
    spit(dir_ / "p.json", project(11, 10).dump());
    run = pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "notexe.exe").string()});
    EXPECT_NE(run.err.find("notexe.exe: not a Windows executable (--runtime)"), std::string::npos) << run.err;

    // A projector as the runtime: its payload would shadow the new one.
    ASSERT_EQ(pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "first.exe").string(), "--runtime", (dir_ / "runtime.exe").string()}).exitCode, 0);
    run = pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "first.exe").string()});
    EXPECT_NE(run.err.find("first.exe: already carries a payload"), std::string::npos) << run.err;

    // Output into a folder that does not exist: nothing is left behind.
    run = pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "no" / "out.exe").string(), "--runtime", (dir_ / "runtime.exe").string()});
    // The message names the output file even though it is the folder that is missing.
    EXPECT_NE(run.err.find("out.exe: cannot create the output file"), std::string::npos) << run.err;

    // A runtime that is no Windows executable cannot take the project's resources.
    {
        json p = project(11, 10);
        // An empty manifest object is enough to need resource editing. runtime.exe is only "MZ"
        // followed by text, so the build must fail with the resource message.
        p["manifest"] = json::object();
        spit(dir_ / "icon.json", p.dump());
    }
    run = pack({"build", (dir_ / "icon.json").string(), "-o", (dir_ / "out.exe").string(), "--runtime", (dir_ / "runtime.exe").string()});
    EXPECT_NE(run.err.find("runtime.exe: cannot take the project's resources: not a Windows executable (--runtime)"),
              std::string::npos) << run.err;
    // A screensaver file of a projector that would not read a screensaver's command line.
    run = pack({"build", (dir_ / "p.json").string(), "-o", (dir_ / "saver.SCR").string(), "--runtime", (dir_ / "runtime.exe").string()});
    EXPECT_NE(run.err.find("saver.SCR: a screensaver (.scr) needs \"mode\": 1 in " + (dir_ / "p.json").string()), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "saver.SCR"));
    json saver = project(11, 10);
    saver["mode"] = 1;
    spit(dir_ / "saver.json", saver.dump());
    // The same build with mode 1 succeeds.
    EXPECT_EQ(pack({"build", (dir_ / "saver.json").string(), "-o", (dir_ / "saver.scr").string(), "--runtime", (dir_ / "runtime.exe").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir_ / "saver.scr"));

    run = pack({"dump", (dir_ / "runtime.exe").string()});
    EXPECT_NE(run.exitCode, 0);
    // A plain runtime has no payload, so dump fails and says so.
    EXPECT_NE(run.err.find("runtime.exe: no readable payload"), std::string::npos) << run.err;

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"pack"}, {"build"}, {"build", "p.json"}, {"dump"}, {"build", "p.json", "-o"}}) {
        // Each of these is a usage error: no command, an unknown command, a missing project, a
        // missing -o, a dump with no file, and -o with no value. All of them exit with 2.
        EXPECT_EQ(pack(args).exitCode, 2);
    }
    // No temporary file remains beside any output.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace kelvorn
