// What the end-to-end tests under Wine share: paths of the build tree as Wine sees them,
// whole files, the projectors' temporary folders, commands on the X side, and the stand-in
// player's transcript.
#pragma once

#include "bridge/system_helpers.h"
#include "base/unique_handle.h"
#include "standin/player/xml_text.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace kelvorn::testing_support {

// Test texts are ASCII; this keeps them readable on both sides of a comparison.
inline std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A path below the folder an environment variable names (a Unix path set by CTest), as a
// Windows path under Wine's Z: drive. Empty when the variable is not set.
inline std::wstring treePath(const char* variable, const std::string& relative) {
    const char* folder = std::getenv(variable);
    if (!folder) return {};
    std::wstring path = widen(std::string(folder) + relative);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path[0] == L'\\' ? L"Z:" + path : path;
}

// A file the build made for one test area: tests/<area>/fixtures/<name> of the build tree.
inline std::wstring fixturePath(const std::string& area, const std::string& name) {
    return treePath("KELVORN_BINARY_DIR", "/tests/" + area + "/fixtures/" + name);
}

inline std::string fileText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The projectors' temporary folders now present under the temporary path.
inline std::set<std::wstring> projectorTempFolders() {
    const std::wstring temp = SystemHelpers{}.tempPath();
    std::set<std::wstring> folders;
    WIN32_FIND_DATAW entry;
    win::UniqueFind search(FindFirstFileW((temp + L"wrd*.~lk").c_str(), &entry));
    if (search) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.insert(temp + entry.cFileName);
        } while (FindNextFileW(search.get(), &entry));
    }
    return folders;
}

// Starts a command on the X side (xdotool acting as a person would). Wine cannot wait on a
// Unix process, so callers wait for what the command causes.
inline bool runOnX(const std::string& command) {
    std::wstring line = L"/bin/sh -c \"" + widen(command) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

// Polls `condition` every 20 ms until it holds or `milliseconds` have passed; the
// condition's last answer.
template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 20000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

// A fresh path for the stand-in player's transcript of one run of a test area's projector,
// no file there yet. The stand-in writes it when KELVORN_TRANSCRIPT names it.
inline std::wstring newTranscriptPath(const std::string& area) {
    static int counter = 0;
    const std::wstring path = SystemHelpers{}.tempPath() + L"kelvorn-" + widen(area) + L"-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".txt";
    DeleteFileW(path.c_str());
    return path;
}

// A projector run as a process of its own, its stand-in writing the transcript to a given
// file. One still running when this goes is killed, so that a failed test does not leave
// it behind for the next.
class ProjectorProcess {
public:
    ProjectorProcess() = default;
    ProjectorProcess(const ProjectorProcess&) = delete;
    ProjectorProcess& operator=(const ProjectorProcess&) = delete;
    ~ProjectorProcess() { kill(); }

    // Starts `executable` with `arguments` in `folder`, by default the executable's own;
    // false when it could not start. The transcript's variable is set for the child alone.
    bool start(const std::wstring& executable, const std::wstring& transcript, const std::wstring& arguments = {},
               std::wstring folder = {}) {
        if (folder.empty()) folder = executable.substr(0, executable.rfind(L'\\'));
        std::wstring commandLine = L"\"" + executable + L"\"";
        if (!arguments.empty()) commandLine += L" " + arguments;
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", transcript.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            folder.c_str(), &startup, &info);
        SetEnvironmentVariableW(L"KELVORN_TRANSCRIPT", nullptr);
        if (!started) return false;
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        id_ = info.dwProcessId;
        return true;
    }

    // The exit code once the process ended within `milliseconds`; STILL_ACTIVE while it runs.
    DWORD waitForExit(DWORD milliseconds) const {
        WaitForSingleObject(process_.get(), milliseconds);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // The exit code once the process ended within `milliseconds`, else it is killed (99).
    DWORD finish(DWORD milliseconds) {
        if (WaitForSingleObject(process_.get(), milliseconds) == WAIT_TIMEOUT) kill();
        return waitForExit(0);
    }

    void kill() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }

    HANDLE handle() const { return process_.get(); }
    DWORD id() const { return id_; }

private:
    win::UniqueHandle process_;
    DWORD id_ = 0;
};

// The top-level windows of a process of one class, in the order the system lists them.
inline std::vector<HWND> topLevelWindowsOf(DWORD processId, const std::wstring& className) {
    struct Search {
        DWORD processId;
        const std::wstring& className;
        std::vector<HWND> found;
    } search{processId, className, {}};
    struct Visit {
        static BOOL CALLBACK each(HWND window, LPARAM parameter) {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = L"";
            GetClassNameW(window, name, 64);
            if (owner == s->processId && s->className == name) s->found.push_back(window);
            return TRUE;
        }
    };
    EnumWindows(&Visit::each, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline std::wstring windowTitle(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// A visible top-level window of a process by class and, when given, title.
inline HWND visibleWindowOf(DWORD processId, const wchar_t* className, const wchar_t* title = nullptr) {
    for (HWND window : topLevelWindowsOf(processId, className)) {
        if (!IsWindowVisible(window)) continue;
        if (title && windowTitle(window) != title) continue;
        return window;
    }
    return nullptr;
}

// A projector's form window as seen from outside the process.
struct FormWindow {
    HWND window = nullptr;
    std::wstring title;
    RECT rect{};
    RECT client{};
    DWORD style = 0;
    DWORD exStyle = 0;
};

inline std::vector<FormWindow> formWindowsOf(DWORD processId) {
    std::vector<FormWindow> forms;
    for (HWND window : topLevelWindowsOf(processId, L"KELVORN3WINDOW")) {
        FormWindow form;
        form.window = window;
        form.title = windowTitle(window);
        GetWindowRect(window, &form.rect);
        GetClientRect(window, &form.client);
        form.style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
        form.exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
        forms.push_back(form);
    }
    return forms;
}

// One line of the stand-in player's transcript: "player<TAB>kind<TAB>rest", the player
// instance numbered from 1 in the order the forms made them.
struct TranscriptLine {
    int player = 0;
    std::string kind;
    std::string rest;  // empty for a line of the kind alone
};

inline std::vector<TranscriptLine> parseTranscript(const std::string& transcript) {
    std::vector<TranscriptLine> lines;
    std::size_t start = 0;
    while (start < transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        const std::size_t first = line.find('\t');
        if (first != std::string::npos) {
            const std::size_t second = line.find('\t', first + 1);
            TranscriptLine parsed;
            parsed.player = std::atoi(line.c_str());
            parsed.kind = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            parsed.rest = second == std::string::npos ? std::string() : line.substr(second + 1);
            lines.push_back(parsed);
        }
        start = end + 1;
    }
    return lines;
}

// A value of a "reply" or "function" line as the movie receives it: the transcript keeps
// the XML the host handed over, the player decodes its entities.
inline std::string xmlDecoded(const std::string& text) { return standin::xmlDecoded(std::string_view(text)); }

// The rests of the transcript's lines of one kind ("reply", "function", ...), of every player.
inline std::vector<std::string> transcriptLines(const std::string& transcript, const std::string& kind) {
    std::vector<std::string> lines;
    for (const TranscriptLine& line : parseTranscript(transcript)) {
        if (line.kind == kind) lines.push_back(line.rest);
    }
    return lines;
}

}  // namespace kelvorn::testing_support
