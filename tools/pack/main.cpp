// kelvorn-pack: builds a projector from a project file, or shows a projector's payload.
//
//   kelvorn-pack build PROJECT.json -o OUT.exe [--runtime kelvorn.exe]
//   kelvorn-pack dump PROJECTOR.exe [--show-secrets]
#include "core/payload/payload.h"
#include "core/payload/utf8.h"
#include "tools/pack/dump.h"
#include "tools/pack/project.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kelvorn;
using namespace kelvorn::pack;

namespace {

constexpr const char* kUsage =
    "usage: kelvorn-pack build PROJECT.json -o OUT.exe [--runtime kelvorn.exe]\n"
    "       kelvorn-pack dump PROJECTOR.exe [--show-secrets]\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "kelvorn-pack: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "kelvorn-pack: %s\n", message.c_str());
    return 1;
}

// Arguments as UTF-8 on every platform (the Windows argv is in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) args.push_back(wideToUtf8(wide[i]));
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

fs::path ownFolder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
#endif
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// A bar on stderr for payloads big enough to keep a person waiting.
class Progress {
public:
    Progress(std::uint64_t total, bool enabled) : total_(total), enabled_(enabled && total >= kWorthShowing) {}
    ~Progress() {
        if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    }
    void advance(std::uint64_t bytes) {
        done_ += bytes;
        if (!enabled_) return;
        const int percent = static_cast<int>(done_ * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rwriting payload [%.*s%*s] %3d%%", filled, "##################################################",
                     kWidth - filled, "", percent);
        std::fflush(stderr);
    }

private:
    static constexpr std::uint64_t kWorthShowing = 16u << 20;
    static constexpr int kWidth = 50;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    bool enabled_;
    int shown_ = -1;
};

int build(const std::vector<std::string>& args) {
    std::string project, output, runtime;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "-o" || a == "--runtime") && i + 1 < args.size()) {
            (a == "-o" ? output : runtime) = args[++i];
        } else if (a == "-o" || a == "--runtime") {
            return usage(a + " needs a file name");
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (project.empty()) {
            project = a;
        } else {
            return usage("more than one project file");
        }
    }
    if (project.empty()) return usage("no project file");
    if (output.empty()) return usage("no output file (-o OUT.exe)");

    const fs::path runtimePath = runtime.empty() ? ownFolder() / "kelvorn.exe" : pathFromText(runtime);
    const fs::path outputPath = pathFromText(output);

    ProjectorSettings settings;
    try {
        settings = loadProject(pathFromText(project));
    } catch (const ProjectError& e) {
        return failure(e.what());
    } catch (const std::bad_alloc&) {
        return failure(project + ": out of memory");
    }

    std::vector<std::uint8_t> runtimeBytes;
    {
        std::ifstream in(runtimePath, std::ios::binary);
        if (!in) return failure(pathText(runtimePath) + ": cannot open the runtime (--runtime)");
        runtimeBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return failure(pathText(runtimePath) + ": cannot read the runtime (--runtime)");
    }
    if (runtimeBytes.size() < 2 || runtimeBytes[0] != 'M' || runtimeBytes[1] != 'Z') {
        return failure(pathText(runtimePath) + ": not a Windows executable (--runtime)");
    }
    {
        // The runtime reads the first payload it finds: packing a projector again would
        // leave the new payload unread.
        const auto marker = payloadMarker();
        if (std::search(runtimeBytes.begin(), runtimeBytes.end(), marker.begin(), marker.end()) != runtimeBytes.end()) {
            return failure(pathText(runtimePath) + ": already carries a payload; use the plain runtime (--runtime)");
        }
    }

    std::uint64_t payloadSize = 0;
    writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
        payloadSize += bytes.size();
        return true;
    });

    // Written beside the output and renamed at the end, so that a failure never leaves
    // a half-written projector under the output's name.
    fs::path temporary = outputPath;
    temporary += ".tmp" + std::to_string(processId());
    std::FILE* file = nullptr;
#ifdef _WIN32
    file = _wfopen(temporary.c_str(), L"wb");
#else
    file = std::fopen(temporary.c_str(), "wb");
#endif
    if (!file) return failure(pathText(outputPath) + ": cannot create the output file");
    bool ok = std::fwrite(runtimeBytes.data(), 1, runtimeBytes.size(), file) == runtimeBytes.size();
    {
        Progress progress(payloadSize, stderrIsTerminal());
        ok = ok && writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
                 progress.advance(bytes.size());
                 return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
             });
    }
    ok = (std::fclose(file) == 0) && ok;
    std::error_code ec;
    if (ok) fs::rename(temporary, outputPath, ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        return failure(pathText(outputPath) + ": cannot write the output file");
    }
#ifndef _WIN32
    fs::permissions(outputPath, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
#endif
    return 0;
}

int dump(const std::vector<std::string>& args) {
    std::string projector;
    bool showSecrets = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--show-secrets") showSecrets = true;
        else if (!args[i].empty() && args[i][0] == '-') return usage("unknown option " + args[i]);
        else if (projector.empty()) projector = args[i];
        else return usage("more than one projector");
    }
    if (projector.empty()) return usage("no projector file");
    const fs::path path = pathFromText(projector);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return failure(projector + ": no such file");
    ProjectorSettings settings;
    if (!readPayload(path, settings)) return failure(projector + ": no readable payload (missing, truncated or corrupt)");
    const std::string text = dumpPayload(settings, showSecrets);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every platform
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.empty()) return usage("no command");
    if (args[0] == "build") return build(args);
    if (args[0] == "dump") return dump(args);
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage("unknown command " + args[0]);
}
