/*
 * Parses a screensaver command line. It skips the program's name, reads the switch letter after
 * "/" or "-", and for a preview reads the decimal window number after it; anything else falls back
 * to configure.
 */
#include "app/screensaver_command.h"

#include <cwctype>

namespace kelvorn {
namespace {

// The name ends after its closing quote or at the first blank, and an unclosed quote takes the
// whole line. For example, `"a b.scr" /p 5` leaves ` /p 5`.
std::wstring_view afterProgramName(std::wstring_view line) {
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring_view::npos) end = line.size();
    }
    return line.substr(end);
}

std::wstring_view trimmed(std::wstring_view text) {
    const std::size_t start = text.find_first_not_of(L" \t");
    return start == std::wstring_view::npos ? std::wstring_view{} : text.substr(start);
}

// The decimal number at the start of `text`, after a colon or blanks; 0 without digits
// or when it would not fit a window handle.
std::uintptr_t windowNumber(std::wstring_view text) {
    text = trimmed(text);
    if (!text.empty() && text[0] == L':') text = trimmed(text.substr(1));
    std::uintptr_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        const std::uintptr_t next = value * 10 + static_cast<std::uintptr_t>(c - L'0');
        // If the multiplication wrapped, dividing back by 10 no longer gives the old value, so the
        // whole number becomes 0.
        if (next / 10 != value) return 0;
        value = next;
    }
    return value;
}

}  // namespace

ScreensaverCommand readScreensaverCommand(std::wstring_view commandLine) {
    std::wstring_view rest = trimmed(afterProgramName(commandLine));
    ScreensaverCommand command{ScreensaverCommand::configure, 0};
    // Fewer than two characters, or no switch sign, asks for the settings.
    if (rest.size() < 2 || (rest[0] != L'/' && rest[0] != L'-')) return command;
    const wchar_t letter = static_cast<wchar_t>(std::towlower(rest[1]));
    // "/sx" is not "/s", but "/p:12" and "/p 12" both are.
    const bool alone = rest.size() == 2 || rest[2] == L' ' || rest[2] == L'\t' || rest[2] == L':';
    if (!alone) return command;
    // "/c" and any other lone letter keep configure.
    if (letter == L's') {
        command.kind = ScreensaverCommand::fullScreen;
    } else if (letter == L'p') {
        command.kind = ScreensaverCommand::preview;
        command.window = windowNumber(rest.substr(2));
    }
    return command;
}

}  // namespace kelvorn
