// kelvorn-asc: errors with their positions, the SWF container, and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/asc/compiler.h"

namespace {

using kelvorn::asc::Diagnostic;
using kelvorn::asc::SourceFile;

// Compiles program as file t.as and returns each diagnostic's text in order, also checking that
// compileActions reports success exactly when it produced no diagnostics.
std::vector<std::string> errorsOf(const std::string& program) {
    std::vector<uint8_t> actions;
    std::vector<Diagnostic> errors;
    bool ok = kelvorn::asc::compileActions(SourceFile{"t.as", program}, actions, errors);
    EXPECT_EQ(ok, errors.empty());
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(e.text());
    return out;
}

// One broken program and the text its first diagnostic must have, as file:line:column: message.
struct ErrorCase {
    const char* program;
    const char* firstError;
};

TEST(AscErrors, SyntaxAndScopeErrorsCarryTheirPosition) {
    // Columns count characters, not bytes: in the UTF-8 case the two two-byte letters put the
    // second ';' at character 18, though it is byte 20.
    const ErrorCase cases[] = {
        {"var x = ;", "t.as:1:9: unexpected ';'"},
        {"var = 3;", "t.as:1:5: expected a variable name but found '='"},
        {"x = 1 2;", "t.as:1:7: expected ';' but found number"},
        {"if (a {\n}", "t.as:1:7: expected ')' but found '{'"},
        {"f(1, 2;", "t.as:1:7: expected ')' but found ';'"},
        {"a.b(\n  c.\n);", "t.as:3:1: expected a property name but found ')'"},
        {"var s = \"open;\n", "t.as:1:9: unterminated string"},
        {"/* never closed", "t.as:1:1: unterminated comment"},
        {"x = 1;\n  y = #;", "t.as:2:7: unexpected character '#'"},
        {"3 = x;", "t.as:1:1: invalid assignment target"},
        {"f() = 1;", "t.as:1:1: invalid assignment target"},
        {"x = 1 + ;", "t.as:1:9: unexpected ';'"},
        {"function f(a, a) {}", "t.as:1:15: duplicate parameter 'a'"},
        {"function f() {\n  return 1;\n", "t.as:3:1: expected '}' but found end of file"},
        {"try { } catch (e) { }", "t.as:1:1: 'try' is not supported"},
        {"x = 'a' in o;", "t.as:1:9: the 'in' operator is not supported"},
        {"else x = 1;", "t.as:1:1: 'else' without 'if'"},
        {"import flash.*;", "t.as:1:14: wildcard imports are not supported"},
        {"x = 0x;", "t.as:1:5: hexadecimal number without digits"},
        {"x = 3abc;", "t.as:1:5: identifier starts immediately after a number"},
        {"s = \"\\u12\";", "t.as:1:6: bad escape sequence in string"},
        {"switch (x) { case 1: break; default: break; default: }", "t.as:1:45: more than one 'default' in 'switch'"},
        {"x++ ++;", "t.as:1:5: expected ';' but found '++'"},
        {"++f();", "t.as:1:3: invalid operand of '++'"},
        {"delete 3;", "t.as:1:8: invalid operand of 'delete'"},
        {"var \xC3\xA9t\xC3\xA9 = 1; y = ;", "t.as:1:18: unexpected ';'"},  // columns count characters
        // found after parsing, still with positions
        {"break;", "t.as:1:1: 'break' outside a loop or 'switch'"},
        {"while (a) {}\ncontinue;", "t.as:2:1: 'continue' outside a loop"},
        {"switch (a) { case 1: continue; }", "t.as:1:22: 'continue' outside a loop"},
        {"return 5;", "t.as:1:1: 'return' outside a function"},
        {"trace(1, 2);", "t.as:1:6: wrong number of arguments to 'trace'"},
        {"s = \"a\\0b\";", "t.as:1:5: string contains a NUL character"},
    };
    // Only the first error is compared, since one fault may bring more; positions are 1-based,
    // e.g. in "var x = ;" the ';' is column 9.
    for (const auto& c : cases) {
        auto errors = errorsOf(c.program);
        ASSERT_FALSE(errors.empty()) << c.program;
        EXPECT_EQ(errors.front(), c.firstError) << c.program;
    }
}

TEST(AscErrors, EveryBrokenStatementIsReported) {
    auto errors = errorsOf("var a = ;\nvar b = 1;\nfunction f() { x = ; }\nc = 2 3;\nbreak;\n");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "t.as:1:9: unexpected ';'");
    EXPECT_EQ(errors[1], "t.as:3:20: unexpected ';'");
    EXPECT_EQ(errors[2], "t.as:4:7: expected ';' but found number");
}

TEST(AscErrors, FunctionTooLargeLeavesTheStatementsAfterItToTheOuterCode) {
    // A nested function over 64 KiB of code inside a function expression: the error is
    // reported and the statements after it are still generated, into the frame's code.
    std::string large;
    // 12000 repetitions of the statement make h's code exceed the 65535-byte limit that the
    // expected error names.
    for (int i = 0; i < 12000; ++i) large += "a.b=1;";
    auto errors = errorsOf("var f = function() { function g() { function h() { " + large + " } } };\ny = 2;\nbreak;");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "t.as:1:37: function too large (over 65535 bytes of code)");
    EXPECT_EQ(errors[1], "t.as:3:1: 'break' outside a loop or 'switch'");
}

TEST(AscErrors, ValidProgramsCompile) {
    const char* programs[] = {
        "",
        "// only a comment",
        "var x:Number = 3; function f(a:String, b):Void { return; }",
        "x = 1\ny = 2\n",  // line ends close statements
        "var o = {a: 1, 'b c': 2, 3: 4, function: 5}; o.function = o['b c'];",
        "for (;;) { break; } for (var k in o) {} for (k in o) continue;",
        "a = b ? c : d ? e : f; a = -(-1); a = !!b; a = typeof b == 'x';",
        "import flash.external.ExternalInterface; ExternalInterface.call('x');",
        "var f = function named() { return arguments.length; };",
    };
    // An empty vector means no diagnostics at all, the empty program included.
    for (const char* p : programs) EXPECT_EQ(errorsOf(p), std::vector<std::string>{}) << p;
}

// Compiles a program that must succeed and returns its action bytes.
std::vector<uint8_t> compile(const std::string& program) {
    std::vector<uint8_t> actions;
    std::vector<Diagnostic> errors;
    EXPECT_TRUE(kelvorn::asc::compileActions(SourceFile{"t.as", program}, actions, errors));
    return actions;
}

TEST(AscBytecode, StringsShareOneConstantPool) {
    auto code = compile("a = 'kel'; b = 'kel'; c = 'kel';");
    ASSERT_GE(code.size(), 3u);
    EXPECT_EQ(code[0], 0x88);  // the constant pool comes first
    std::string text(code.begin(), code.end());
    // find equal to rfind means "kel" appears only once in the bytes, so all three assignments use
    // one pool entry.
    EXPECT_EQ(text.find("kel"), text.rfind("kel"));
    // The action list must end with a 0x00 byte.
    EXPECT_EQ(code.back(), 0x00);
}

TEST(AscBytecode, FunctionsAreDefineFunction2WithRegisters) {
    auto code = compile("f = function(a, b) { var t = a + b; return t; };");
    std::string text(code.begin(), code.end());
    // 0x8E is taken as the DefineFunction2 action code; the first byte with that value marks where
    // the function starts.
    size_t at = text.find('\x8E');
    ASSERT_NE(at, std::string::npos);
    // name "", 2 parameters, register count, flags, then a and b in registers 1 and 2
    size_t p = at + 3;
    EXPECT_EQ(code[p], 0);
    EXPECT_EQ(code[p + 1] | (code[p + 2] << 8), 2);
    EXPECT_EQ(code[p + 3], 4);  // registers 0..3: a, b, t
    // Each parameter is a register byte followed by its NUL-terminated name: a at p+6 and p+7, its
    // NUL at p+8, b at p+9 and p+10.
    EXPECT_EQ(code[p + 6], 1);
    EXPECT_EQ(code[p + 7], 'a');
    EXPECT_EQ(code[p + 9], 2);
    EXPECT_EQ(code[p + 10], 'b');
}

TEST(AscBytecode, ClosuresKeepCapturedLocalsOutOfRegisters) {
    auto code = compile("f = function(a, b) { return function() { return a; }; };");
    size_t at = std::string(code.begin(), code.end()).find('\x8E');
    size_t p = at + 3;
    // A register byte of 0 means the parameter gets no register, so the captured a shows 0 while b
    // gets register 1.
    EXPECT_EQ(code[p + 6], 0) << "a is captured: it lives in the activation";
    EXPECT_EQ(code[p + 9], 1) << "b is not: it gets a register";
}

std::vector<uint8_t> movieOf(const kelvorn::asc::MovieSettings& s) {
    // Every movie here wraps the same one-statement program; '!}id}!' is the marker that the
    // command-line tests count with --expect-once.
    return kelvorn::asc::writeMovie(s, {compile("x = '!}id}!';")});
}

// Tag codes in file order, from a parsed SWF.
std::vector<int> tagCodes(const std::vector<uint8_t>& swf, size_t headerEnd) {
    std::vector<int> codes;
    size_t at = headerEnd;
    while (at + 2 <= swf.size()) {
        // A tag header is a 16-bit little-endian word: the upper 10 bits are the code and the
        // lower 6 the length, e.g. 0x0040 is code 1 with length 0; a length of 0x3F means a 32-bit
        // length follows.
        int header = swf[at] | (swf[at + 1] << 8);
        int code = header >> 6;
        size_t length = header & 0x3F;
        at += 2;
        if (length == 0x3F) {
            length = swf[at] | (swf[at + 1] << 8) | (swf[at + 2] << 16) | (size_t(swf[at + 3]) << 24);
            at += 4;
        }
        codes.push_back(code);
        at += length;
        // Stops after the End tag (code 0); the check below then requires it to finish exactly at
        // the file's end, so trailing bytes or an overlong length fail.
        if (code == 0) break;
    }
    EXPECT_EQ(at, swf.size());
    return codes;
}

TEST(AscMovie, HeaderAndTagsOfTheGlueLayout) {
    kelvorn::asc::MovieSettings s;
    auto swf = movieOf(s);
    ASSERT_GT(swf.size(), 21u);
    EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    // Byte 3 is the version, and bytes 4 to 7 hold the little-endian length of the whole file.
    EXPECT_EQ(swf[3], 8);
    EXPECT_EQ(swf[4] | (swf[5] << 8) | (swf[6] << 16) | (swf[7] << 24), int(swf.size()));
    // RECT 0..11000 x 0..8000 twips in 15-bit fields: 5 + 4 * 15 bits = 9 bytes
    EXPECT_EQ(swf[8] >> 3, 15);
    EXPECT_EQ(swf[17], 0x00);  // 12.0 frames per second, 8.8 fixed point
    EXPECT_EQ(swf[18], 12);
    // Bytes 19 and 20 hold a frame count of 1, so the tags start at byte 21.
    EXPECT_EQ(swf[19] | (swf[20] << 8), 1);
    EXPECT_EQ(tagCodes(swf, 21), (std::vector<int>{65, 69, 9, 12, 2, 26, 1, 0}));
    // Offset 23 is past the first tag's two-byte short header (tag 65), whose body holds the
    // recursion limit and then the time-out, each 16-bit little-endian.
    size_t limits = 23;  // ScriptLimits body: recursion 2000, time-out 65535
    EXPECT_EQ(swf[limits] | (swf[limits + 1] << 8), 2000);
    EXPECT_EQ(swf[limits + 2] | (swf[limits + 3] << 8), 65535);
}

TEST(AscMovie, TestScriptTagCarriesItsTextVerbatim) {
    kelvorn::asc::MovieSettings s;
    s.hasTestScript = true;
    s.testScript = "call kel.hasEI\nwait 10\n";
    auto swf = movieOf(s);
    auto codes = tagCodes(swf, 21);
    // The test script adds a tag with code 1000 just before the ShowFrame (1) and End (0) tags.
    EXPECT_EQ(codes, (std::vector<int>{65, 69, 9, 12, 2, 26, 1000, 1, 0}));
    std::string text(swf.begin(), swf.end());
    EXPECT_NE(text.find("call kel.hasEI\nwait 10\n"), std::string::npos);
}

// The command line: exit codes, messages on stderr, no partial output.
class AscCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the process id so that parallel runs do not share files;
        // TearDown deletes it with all its contents.
        dir_ = std::filesystem::temp_directory_path() / ("asc-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const char* bin = std::getenv("KELVORN_BINARY_DIR");
        // The compiler is looked up under KELVORN_BINARY_DIR, or under the working directory when
        // that is unset.
        compiler_ = std::string(bin ? bin : ".") + "/bin/kelvorn-asc";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    int run(const std::string& args, std::string* err = nullptr) {
        std::string errFile = (dir_ / "stderr.txt").string();
        // stderr is sent to a file in the test directory so it can be read back; the exit code
        // comes from the shell status through WEXITSTATUS.
        int status = std::system((compiler_ + " " + args + " 2>" + errFile).c_str());
        if (err) {
            std::ifstream in(errFile);
            err->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WEXITSTATUS(status);
    }

    std::filesystem::path dir_;
    std::string compiler_;
};

TEST_F(AscCommandLine, ErrorsOfEveryFileAndNoOutput) {
    auto a = write("a.as", "x = ;\n");
    auto b = write("b.as", "ok = 1;\ny = (;\n");
    auto out = dir_ / "out.swf";
    std::string err;
    // Both files are reported although the first already fails, and each message starts with the
    // path as given on the command line.
    EXPECT_EQ(run("-o " + out.string() + " " + a.string() + " " + b.string(), &err), 1);
    EXPECT_EQ(err, a.string() + ":1:5: unexpected ';'\n" + b.string() + ":2:6: unexpected ';'\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AscCommandLine, KeepsTheOldMovieWhenANewOneFails) {
    auto good = write("good.as", "x = '!}id}!';\n");
    auto out = dir_ / "movie.swf";
    ASSERT_EQ(run("-o " + out.string() + " --expect-once '!}id}!' " + good.string()), 0);
    auto size = std::filesystem::file_size(out);
    auto twice = write("twice.as", "x = '!}id}!'; y = 'a!}id}!';\n");
    std::string err;
    // 'a!}id}!' contains the marker too, so it occurs twice and --expect-once fails; the earlier
    // movie must keep its size, and no .tmp file may be left behind.
    EXPECT_EQ(run("-o " + out.string() + " --expect-once '!}id}!' " + twice.string(), &err), 1);
    EXPECT_NE(err.find("occurs 2 times"), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::file_size(out), size);
    for (auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(AscCommandLine, BuildsTheGlueMovie) {
    const char* source = std::getenv("KELVORN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto out = dir_ / "glue.swf";
    std::string err;
    ASSERT_EQ(run("-o " + out.string() + " --expect-once '!}id}!' " + std::string(source) +
                  "/resources/glue/glue.as", &err), 0) << err;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> swf((std::istreambuf_iterator<char>(in)), {});
    // The real glue source must give the same tag layout as the default settings above.
    EXPECT_EQ(tagCodes(swf, 21), (std::vector<int>{65, 69, 9, 12, 2, 26, 1, 0}));
    std::string text(swf.begin(), swf.end());
    EXPECT_NE(text.find("scriptLimits recursion 2000 timeout 65535"), std::string::npos);
}

}  // namespace
