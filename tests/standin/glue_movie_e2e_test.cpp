// A real projector built by the authoring tool, run under Wine with the stand-in player:
// version-6 movies reach the player through the glue movie, and the stand-in plays the
// movie behind it (its script, its calls, the events it hears) as the transcript shows.
#include "bridge/system_helpers.h"
#include "core/win/unique_handle.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;

struct Line {
    int player = 0;
    std::string kind;
    std::string rest;
};

std::vector<Line> parseTranscript(const std::string& text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t first = line.find('\t');
        if (first != std::string::npos) {
            const std::size_t second = line.find('\t', first + 1);
            Line parsed;
            parsed.player = std::atoi(line.c_str());
            parsed.kind = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            parsed.rest = second == std::string::npos ? std::string() : line.substr(second + 1);
            lines.push_back(parsed);
        }
        start = end + 1;
    }
    return lines;
}

// Index of the first line of `player` of that kind whose rest contains `text`, or -1.
int find(const std::vector<Line>& lines, int player, const std::string& kind, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].player == player && lines[i].kind == kind && lines[i].rest.find(text) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

// One player's lines, each cut short: the manifest reply alone runs to kilobytes.
std::string describe(const std::vector<Line>& lines, int player) {
    std::string out;
    for (const Line& line : lines) {
        if (line.player == player) out += line.kind + "\t" + line.rest.substr(0, 160) + "\n";
    }
    return out;
}

class GlueMovieRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring temp = SystemHelpers::instance().tempPath();
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        transcript_ = temp + L"kelvorn-standin-" + id + L".txt";
        DeleteFileW(transcript_.c_str());
    }
    void TearDown() override { DeleteFileW(transcript_.c_str()); }

    DWORD run(const std::string& projector) {
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcript_.c_str());
        const std::wstring executable = testing_support::fixturePath("standin", projector);
        std::wstring commandLine = L"\"" + executable + L"\"";
        const std::wstring folder = executable.substr(0, executable.rfind(L'\\'));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, folder.c_str(), &startup, &info);
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
        if (!started) return 0xDEAD;
        CloseHandle(info.hThread);
        win::UniqueHandle process(info.hProcess);
        if (WaitForSingleObject(info.hProcess, 30000) == WAIT_TIMEOUT) {
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 5000);
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }

    std::wstring transcript_;
};

TEST_F(GlueMovieRun, MovieBehindTheGlueCallsTheHostAndHearsItsOwnFormsEvent) {
    const DWORD code = run("glue_as2.exe");
    const std::vector<Line> lines = parseTranscript(fileText(transcript_));
    const std::string text = describe(lines, 2);
    // exitWithCode 3 comes from the second form's movie, after the event it waited for.
    EXPECT_EQ(code, 3u) << text;

    // Player 2 is the second form's (index 1): its glue movie, then the movie behind it,
    // rewritten to version 8.
    const int glue = find(lines, 2, "load", "~swd2.swf\t8\t");
    const int movie = find(lines, 2, "load", "~swd2.dat\t8\t");
    ASSERT_GE(glue, 0) << text;
    ASSERT_GT(movie, glue) << text;

    // The project's 0x123456 reaches the player as the same 0xRRGGBB number.
    EXPECT_GE(find(lines, 2, "property", "BackgroundColor\t1193046"), 0) << text;

    std::vector<std::string> replies;
    for (const Line& line : lines) {
        if (line.player == 2 && line.kind == "reply") replies.push_back(line.rest.substr(0, line.rest.find('\t')));
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"kel.hasEI", "kel.initialise", "kel.initforms", "kel.initppsv",
                                                 "kel.Application.Timer.start", "kel.Application.exitWithCode"}))
        << text;

    // The script set no form id, yet its timer notified its own form and no other: its
    // calls carried "000001", the id stamped into its glue movie.
    const std::string event = "kel.__callFunction\tkel.__dispatchEvent!}}v{}!Timer5!}}v{}!Application.Timer!}}v{}!!}}"
                              "v{}!count<{v}>0";
    const int heard = find(lines, 2, "variable", event);
    EXPECT_GT(heard, find(lines, 2, "reply", "kel.Application.Timer.start")) << text;
    EXPECT_LT(heard, find(lines, 2, "reply", "kel.Application.exitWithCode")) << text;
    EXPECT_EQ(find(lines, 1, "variable", "Timer5"), -1) << describe(lines, 1);
    EXPECT_EQ(find(lines, 2, "timeout", ""), -1) << "waitfor did not see the event:\n" << text;
}

}  // namespace
}  // namespace kelvorn
