// Every form's movie finds its own form id text in its FlashVars, under the documented
// name, after the global variables: the forms of the payload, a form made at run time,
// and all of them although the main form's movie probed the bridge twice. Read from the
// stand-in player's transcript of a real projector under Wine.
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::parseTranscript;

struct Player {
    std::string movie;    // what it loaded first: the movie's URL
    std::string version;  // that movie's SWF version
    std::string flashVars;
    bool flashVarsBeforeLoad = false;
    std::string probeReplies;  // the "kel.hasEI" answers it received, each followed by a space
};

std::map<int, Player> playersOf(const std::string& transcript) {
    std::map<int, Player> players;
    for (const auto& line : parseTranscript(transcript)) {
        Player& player = players[line.player];
        const std::size_t tab = line.rest.find('\t');
        const std::string first = line.rest.substr(0, tab);
        const std::string second = tab == std::string::npos ? std::string() : line.rest.substr(tab + 1);
        if (line.kind == "property" && first == "FlashVars") {
            player.flashVars = second;
            player.flashVarsBeforeLoad = player.movie.empty();
        } else if (line.kind == "load" && player.movie.empty()) {
            player.movie = first;
            player.version = second.substr(0, second.find('\t'));
        } else if (line.kind == "reply" && first == "kel.hasEI") {
            player.probeReplies += second + " ";
        }
    }
    return players;
}

TEST(FormIdFlashVar, EveryFormsMovieHearsItsOwnId) {
    const std::wstring projector = testing_support::fixturePath("sdk", "form_ids.exe");
    const std::wstring transcript = testing_support::newTranscriptPath("sdk");
    testing_support::ProjectorProcess process;
    ASSERT_TRUE(process.start(projector, transcript));
    // The main form's movie ends the projector once it made its form.
    EXPECT_EQ(process.finish(60000), 0u) << fileText(transcript);

    const std::string text = fileText(transcript);
    DeleteFileW(transcript.c_str());
    const std::map<int, Player> players = playersOf(text);
    ASSERT_EQ(players.size(), 3u) << text;

    // Player 1 is the main form's (index 0). The glue movie of the second form names its
    // index in its file name, "~swd" index + 1; the run-time form has the index left over.
    std::map<std::string, std::string> idByVersion;
    int glueIndex = -1;
    for (const auto& [number, player] : players) {
        SCOPED_TRACE("player " + std::to_string(number) + ": " + player.movie);
        EXPECT_TRUE(player.flashVarsBeforeLoad) << "FlashVars must be set before the movie loads";
        const std::string prefix = "greeting=Hello&kelFormId=overridden&kelFormId=";
        ASSERT_EQ(player.flashVars.rfind(prefix, 0), 0u) << player.flashVars;
        const std::string id = player.flashVars.substr(prefix.size());
        ASSERT_EQ(id.size(), 6u) << player.flashVars;
        idByVersion[player.version] = id;
        const std::size_t glue = player.movie.rfind("~swd");
        if (glue != std::string::npos) {
            glueIndex = std::atoi(player.movie.c_str() + glue + 4) - 1;
        }
    }
    ASSERT_EQ(glueIndex == 1 || glueIndex == 2, true) << text;
    EXPECT_EQ(players.at(1).version, "10");
    EXPECT_EQ(idByVersion["10"], "000000");
    EXPECT_EQ(idByVersion["8"], glueIndex == 1 ? "000001" : "000002") << "the glue movie's player (version 6 raised to 8)";
    EXPECT_EQ(idByVersion["11"], glueIndex == 1 ? "000002" : "000001") << "the form made at run time";
    // The main form's movie did probe twice, so the probe's counter ran ahead of the forms.
    EXPECT_EQ(players.at(1).probeReplies.size(), 2 * std::string("<string>000000</string> ").size()) << text;
}

}  // namespace
}  // namespace kelvorn
