// The command lines the system starts a screensaver with.
#include "app/screensaver_command.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// One case: a whole command line as the system passes it, the kind of run it must give, and the
// window number expected, which is 0 whenever none is read.
struct CommandCase {
    const wchar_t* line;
    ScreensaverCommand::Kind kind;
    std::uintptr_t window;
};

class ScreensaverCommandLine : public ::testing::TestWithParam<CommandCase> {};

// Each case checks the kind and the window together, so a preview case shows the number was parsed
// and every other case shows no number was taken.
TEST_P(ScreensaverCommandLine, Reads) {
    const ScreensaverCommand command = readScreensaverCommand(GetParam().line);
    EXPECT_EQ(command.kind, GetParam().kind);
    EXPECT_EQ(command.window, GetParam().window);
}

// As the cases show, a switch may be upper or lower case, start with "/" or "-", and take its
// number after spaces or a colon. A "/s" inside a quoted program path is not a switch. Unknown or
// longer switches, a switch without a prefix, and an empty line all fall back to configure. A
// preview whose number is missing, not a number or too large stays a preview, with window 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreensaverCommandLine,
    ::testing::Values(
        CommandCase{L"saver.scr /s", ScreensaverCommand::fullScreen, 0},
        CommandCase{L"\"C:\\Program Files\\my saver.scr\" /S", ScreensaverCommand::fullScreen, 0},
        CommandCase{L"saver.scr -s", ScreensaverCommand::fullScreen, 0},
        CommandCase{L"saver.scr /p 1234", ScreensaverCommand::preview, 1234},
        CommandCase{L"saver.scr /P:655", ScreensaverCommand::preview, 655},
        CommandCase{L"saver.scr  /p   77  ", ScreensaverCommand::preview, 77},
        // A preview without a usable window number has nothing to play in.
        CommandCase{L"saver.scr /p", ScreensaverCommand::preview, 0},
        CommandCase{L"saver.scr /p x12", ScreensaverCommand::preview, 0},
        CommandCase{L"saver.scr /p 99999999999999999999999", ScreensaverCommand::preview, 0},
        // The settings: asked for, or anything the saver does not understand.
        CommandCase{L"saver.scr /c", ScreensaverCommand::configure, 0},
        CommandCase{L"saver.scr /c:1234", ScreensaverCommand::configure, 0},
        CommandCase{L"saver.scr", ScreensaverCommand::configure, 0},
        CommandCase{L"\"saver /s.scr\"", ScreensaverCommand::configure, 0},
        CommandCase{L"saver.scr /a 12", ScreensaverCommand::configure, 0},
        CommandCase{L"saver.scr /start", ScreensaverCommand::configure, 0},
        CommandCase{L"saver.scr s", ScreensaverCommand::configure, 0},
        CommandCase{L"", ScreensaverCommand::configure, 0}));

}  // namespace
}  // namespace kelvorn
