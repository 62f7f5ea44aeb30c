// The start-up trace of a real projector: asked for by KELVORN_STARTUP_TRACE, it names the
// start-up stages in the order they ran, each at or after the one before, up to the first
// request the movie made, and places its first mark on the system clock.
#include "base/system_clock.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvorn {
namespace {

using testing_support::fileText;
using testing_support::fixturePath;
using testing_support::newTranscriptPath;
using testing_support::ProjectorProcess;

struct TraceLine {
    std::string stage;
    double at;
};

// The system time of the first mark, from the heading; 0 when it does not say.
unsigned long long firstMarkSystemTime(const std::string& text) {
    const std::string label = "first mark at system time ";
    const std::size_t at = text.substr(0, text.find('\n')).find(label);
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + label.size()));
}

// The table's rows: the stage name (up to the column of numbers) and its time.
std::vector<TraceLine> traceLines(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < 2 || line.size() < 45) continue;  // the heading and the column names
        std::string stage = line.substr(0, 34);
        stage.erase(stage.find_last_not_of(' ') + 1);
        lines.push_back({stage, std::stod(line.substr(34, 11))});
    }
    return lines;
}

// One traced run of a fixture projector to its end: the trace's text, and the launch and
// end on the system clock.
struct TracedRun {
    std::string text;
    unsigned long long launched = 0;
    unsigned long long ended = 0;
};

TracedRun runTraced(const char* projectorName) {
    TracedRun run;
    const std::wstring trace = newTranscriptPath("coldstart-trace");
    SetEnvironmentVariableW(L"KELVORN_STARTUP_TRACE", trace.c_str());
    ProjectorProcess projector;
    run.launched = win::preciseSystemTime();
    const bool started =
        projector.start(fixturePath("coldstart", std::string(projectorName) + ".exe"), newTranscriptPath("coldstart"));
    SetEnvironmentVariableW(L"KELVORN_STARTUP_TRACE", nullptr);
    EXPECT_TRUE(started) << projectorName;
    if (started) {
        EXPECT_EQ(projector.finish(60000), 0u) << projectorName;
    }
    run.ended = win::preciseSystemTime();
    run.text = fileText(trace);
    DeleteFileW(trace.c_str());
    return run;
}

// The row's index, or -1.
int rowOf(const std::vector<TraceLine>& lines, const std::string& stage) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].stage == stage) return static_cast<int>(i);
    }
    return -1;
}

TEST(StartUpTrace, NamesEveryStageInOrderUpToTheFirstRequest) {
    const TracedRun run = runTraced("exit_at_once");
    const unsigned long long firstMark = firstMarkSystemTime(run.text);
    EXPECT_GE(firstMark, run.launched) << run.text;
    EXPECT_LE(firstMark, run.ended) << run.text;
    const std::vector<TraceLine> lines = traceLines(run.text);
    const std::vector<std::string> expected = {
        "entry", "application object made", "payload read", "player loaded", "temporary folder made",
        "dispatcher started", "built-in classes registered", "form: window and player made", "forms made",
        "display-mode controller attached", "message loop entered", "first request answered"};
    std::size_t next = 0;
    double previous = 0;
    for (const TraceLine& line : lines) {
        EXPECT_GE(line.at, previous) << line.stage;
        previous = line.at;
        if (next < expected.size() && line.stage == expected[next]) ++next;
    }
    EXPECT_EQ(next, expected.size()) << "missing or out of order: " << (next < expected.size() ? expected[next] : "")
                                     << "\n" << run.text;
}

// A projector without a taskbar button drops it from its message loop, behind the movie's
// first request; one whose first request ends it never loads the taskbar library.
TEST(StartUpTrace, DropsTheTaskbarButtonAfterTheFirstAnswerOrNotAtAllWhenTheMovieEndsAtOnce) {
    const TracedRun staying = runTraced("answer_then_exit");
    const std::vector<TraceLine> lines = traceLines(staying.text);
    const int answered = rowOf(lines, "first request answered");
    const int dropped = rowOf(lines, "taskbar button dropped");
    ASSERT_GE(answered, 0) << staying.text;
    ASSERT_GE(dropped, 0) << staying.text;
    EXPECT_GT(dropped, answered) << staying.text;
    EXPECT_LT(dropped, rowOf(lines, "message loop left")) << staying.text;

    const TracedRun ending = runTraced("exit_at_once");
    EXPECT_EQ(rowOf(traceLines(ending.text), "taskbar button dropped"), -1) << ending.text;
}

}  // namespace
}  // namespace kelvorn
