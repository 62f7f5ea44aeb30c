// What the end-to-end tests under Wine share: paths of the build tree as Wine sees them,
// whole files, the projectors' temporary folders, commands on the X side, and the stand-in
// player's transcript.
#pragma once

#include "bridge/system_helpers.h"
#include "core/win/unique_handle.h"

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
    const std::wstring temp = SystemHelpers::instance().tempPath();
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

// The stand-in player's transcript lines of one kind ("reply", "function", ...), with the
// instance number and the kind taken off.
inline std::vector<std::string> transcriptLines(const std::string& transcript, const std::string& kind) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(tab + 1, kind.size() + 1, kind + "\t") == 0) {
            lines.push_back(line.substr(tab + kind.size() + 2));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace kelvorn::testing_support
