// A real projector built by the authoring tool, run under Wine with the stand-in player:
// version-6 movies reach the player through the glue movie, and the stand-in plays the
// movie behind it (its script, its calls, the events it hears) as the transcript shows.
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using Line = testing_support::TranscriptLine;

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
    void TearDown() override { DeleteFileW(transcript_.c_str()); }

    DWORD run(const std::string& projector) {
        if (!projector_.start(testing_support::fixturePath("standin", projector), transcript_)) return 0xDEAD;
        return projector_.finish(30000);
    }

    std::wstring transcript_ = testing_support::newTranscriptPath("standin");
    testing_support::ProjectorProcess projector_;
};

TEST_F(GlueMovieRun, MovieBehindTheGlueCallsTheHostAndHearsItsOwnFormsEvent) {
    const DWORD code = run("glue_as2.exe");
    const std::vector<Line> lines = testing_support::parseTranscript(fileText(transcript_));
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
