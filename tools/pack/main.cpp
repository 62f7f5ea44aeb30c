// kelvorn-pack: builds a projector from a project file, or shows a projector's payload.
//
//   kelvorn-pack build PROJECT.json -o OUT.exe [--runtime kelvorn.exe] [--modules DIR] [--sign CERT.pfx [--password-file F]]
//   kelvorn-pack dump PROJECTOR.exe [--show-secrets]
#include "payload/payload.h"
#include "payload/payload_writer.h"
#include "payload/stdio_file.h"
#include "base/utf8.h"
#include "tools/pack/dump.h"
#include "tools/pack/pe_file.h"
#include "tools/pack/project.h"
#include "tools/pack/signing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#include <shellapi.h>

#include "base/unique_handle.h"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kelvorn;
using namespace kelvorn::pack;

namespace {

// This text is printed after every usage error and, on its own, for --help.
constexpr const char* kUsage =
    "usage: kelvorn-pack build PROJECT.json -o OUT.exe [--runtime kelvorn.exe] [--modules DIR]\n"
    "                          [--sign CERT.pfx [--password-file F]]\n"
    "       kelvorn-pack dump PROJECTOR.exe [--show-secrets]\n";

// Command-line mistakes exit with 2, after the problem and the usage text.
int usage(const std::string& problem) {
    std::fprintf(stderr, "kelvorn-pack: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// Failures of the work itself exit with 1 after a single message.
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
    // On Windows the wide command line is split again instead of using argv; index 0, the program,
    // is skipped as on other platforms, and a failed split leaves no arguments.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const win::UniqueLocalMemory owner(wide);
    for (int i = 1; wide && i < count; ++i) args.push_back(wideToUtf8(wide[i]));
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

fs::path ownFolder() {
#ifdef _WIN32
    // GetModuleFileNameW returns the full buffer length when it truncates, so the buffer doubles
    // until the name fits; a failure gives an empty path, which makes the default runtime and
    // modules paths relative to the current folder.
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
    // Elsewhere the folder comes from the /proc/self/exe link; when that link cannot be read, the
    // path is empty.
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
    // The bar shows only on a terminal and for payloads of at least 16 << 20 = 16,777,216 bytes,
    // which also keeps total_ above zero for the division in advance.
    Progress(std::uint64_t total, bool enabled) : total_(total), enabled_(enabled && total >= kWorthShowing) {}
    ~Progress() {
        // The closing newline is needed only when a bar was drawn.
        if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    }
    void advance(std::uint64_t bytes) {
        done_ += bytes;
        if (!enabled_) return;
        const int percent = static_cast<int>(done_ * 100 / total_);
        // The bar is redrawn only when the whole percentage changes.
        if (percent == shown_) return;
        shown_ = percent;
        // At 25 percent, 25 * 50 / 100 = 12 marks are filled and 38 spaces pad the rest of the
        // bar.
        const int filled = percent * kWidth / 100;
        // %.*s takes the first `filled` marks of the 50-mark string and %*s pads with spaces; the
        // \r returns to the line start, so each draw overwrites the last.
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
    // This is -1 until the first draw, so that 0 percent is still drawn once.
    int shown_ = -1;
};

// A plain search over the whole image for the payload marker.
bool hasMarker(const std::vector<std::uint8_t>& bytes) {
    const auto marker = payloadMarker();
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

// The runtime as the projector will carry it: read, checked, and given the project's
// player, icon, version information and manifest.
std::optional<std::vector<std::uint8_t>> projectorRuntime(const fs::path& runtimePath, const std::string& projectText,
                                                          const ExecutableIdentity& identity) {
    const std::string runtimeText = pathText(runtimePath);
    // Prints the message and yields no runtime, so each check below can end the function in one
    // line.
    const auto refuse = [](const std::string& message) {
        failure(message);
        return std::optional<std::vector<std::uint8_t>>();
    };
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(runtimePath, std::ios::binary);
        if (!in) return refuse(runtimeText + ": cannot open the runtime (--runtime)");
        // The whole runtime is read into memory; a stream left in a bad state after the read
        // counts as a read error.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return refuse(runtimeText + ": cannot read the runtime (--runtime)");
    }
    // Every Windows executable starts with the bytes MZ; this cheap check comes before any
    // parsing.
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return refuse(runtimeText + ": not a Windows executable (--runtime)");
    }
    // The runtime reads the first payload it finds: packing a projector again would
    // leave the new payload unread.
    if (hasMarker(bytes)) {
        return refuse(runtimeText + ": already carries a payload; use the plain runtime (--runtime)");
    }
    try {
        // withIdentity rebuilds the file, so a runtime that cannot be parsed fails here only when
        // the project sets some part of the identity.
        bytes = withIdentity(std::move(bytes), identity);
    } catch (const FormatError& e) {
        return refuse(runtimeText + ": cannot take the project's resources: " + e.what() + " (--runtime)");
    }
    // For the same reason, nothing the project puts into the runtime may hold the marker.
    if (hasMarker(bytes)) {
        // keyHolding names the project key whose data holds the marker; when none does, the
        // message names only the project file.
        const std::string key = keyHolding(identity, payloadMarker());
        return refuse(projectText + ": " + (key.empty() ? std::string() : key + ": ") +
                       "holds the payload marker (14 09 13 49 49 13 09 14), which the projector would take for "
                       "the start of its payload");
    }
    return bytes;
}

bool isScreensaverName(const fs::path& output) {
    // The extension is compared lower-cased, so "SAVER.SCR" counts too.
    std::string extension = output.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".scr";
}

// What "build" was asked for, as given on its command line.
struct BuildRequest {
    // Each field stays empty when its option was not given; build and readProject then choose
    // defaults for the runtime and the modules.
    std::string project, output, runtime, modules, certificate, passwordFile;
};

// No helper returns this as an exit code (they return 0, 1 or 2), so it can mean "carry on".
constexpr int kGoOn = -1;

// Reads the words after "build" into REQUEST: kGoOn, or the exit code after a message.
int readBuildArguments(const std::vector<std::string>& args, BuildRequest& request) {
    // The loop starts at 1 to skip the word "build". A repeated option keeps its last value; an
    // option given last with no value, or any other word starting with '-', a lone '-' included,
    // is a usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesFile =
            a == "-o" || a == "--runtime" || a == "--modules" || a == "--sign" || a == "--password-file";
        // The conditional expression picks which field receives the next word.
        if (takesFile && i + 1 < args.size()) {
            (a == "-o"          ? request.output
             : a == "--runtime" ? request.runtime
             : a == "--modules" ? request.modules
             : a == "--sign"    ? request.certificate
                                : request.passwordFile) = args[++i];
        } else if (takesFile) {
            return usage(a + " needs a file name");
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (request.project.empty()) {
            request.project = a;
        } else {
            return usage("more than one project file");
        }
    }
    if (request.project.empty()) return usage("no project file");
    if (request.output.empty()) return usage("no output file (-o OUT.exe)");
    if (!request.passwordFile.empty() && request.certificate.empty()) return usage("--password-file goes with --sign");
    return kGoOn;
}

// The signing that --sign asks for, its files checked: kGoOn, or 1 after a message.
int readSigning(const BuildRequest& request, std::optional<SigningRequest>& signing) {
    // Without --sign, SIGNING stays empty and no file is checked.
    if (request.certificate.empty()) return kGoOn;
    signing = SigningRequest{pathFromText(request.certificate), std::nullopt};
    if (!request.passwordFile.empty()) signing->passwordFile = pathFromText(request.passwordFile);
    std::error_code ec;
    // File-system errors count as a missing file; ec is there only to keep is_regular_file from
    // throwing.
    if (!fs::is_regular_file(signing->certificate, ec)) return failure(request.certificate + ": no such file (--sign)");
    if (signing->passwordFile && !fs::is_regular_file(*signing->passwordFile, ec)) {
        return failure(request.passwordFile + ": no such file (--password-file)");
    }
    return kGoOn;
}

// The project file read with its modules: kGoOn, or 1 after a message.
int readProject(const BuildRequest& request, Project& loaded) {
    try {
        // Modules default to the "modules" folder beside this program. Only ProjectError and
        // bad_alloc become messages; any other exception leaves build.
        loaded = loadProject(pathFromText(request.project),
                             request.modules.empty() ? ownFolder() / "modules" : pathFromText(request.modules));
    } catch (const ProjectError& e) {
        return failure(e.what());
    } catch (const std::bad_alloc&) {
        return failure(request.project + ": out of memory");
    }
    return kGoOn;
}

// Runs the payload writer once with a sink that only counts, so the progress bar knows its total;
// the payload is thus produced twice for each build.
std::uint64_t payloadSizeOf(const ProjectorSettings& settings) {
    std::uint64_t size = 0;
    writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
        size += bytes.size();
        return true;
    });
    return size;
}

enum class Written { Whole, NotCreated, Incomplete };

// Writes the runtime and then the payload into PATH, with a progress bar for a large
// payload.
Written writeProjectorFile(const fs::path& path, const std::vector<std::uint8_t>& runtime,
                           const ProjectorSettings& settings) {
    const std::uint64_t payloadSize = payloadSizeOf(settings);
    payload_io::UniqueFile file = payload_io::openFile(path.native(), true);
    // Only a failed open gives NotCreated; any later failure gives Incomplete, and the caller
    // deletes that file.
    if (!file) return Written::NotCreated;
    bool ok = std::fwrite(runtime.data(), 1, runtime.size(), file.get()) == runtime.size();
    {
        // The bar lives in this block, so its closing newline is printed before any message from
        // the caller.
        Progress progress(payloadSize, stderrIsTerminal());
        // The && skips writing the payload once the runtime write has failed; the sink returns
        // false when an fwrite comes up short.
        ok = ok && writePayload(settings, [&](std::span<const std::uint8_t> bytes) {
                 progress.advance(bytes.size());
                 return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
             });
    }
    // Its close result counts: a full disk shows there.
    ok = (std::fclose(file.release()) == 0) && ok;
    return ok ? Written::Whole : Written::Incomplete;
}

// Writes the projector beside OUTPUTPATH, signs it when asked, and renames it into place,
// so that a failure never leaves a half-written projector under the output's name.
int writeProjector(const fs::path& outputPath, const std::vector<std::uint8_t>& runtime,
                   const ProjectorSettings& settings, const std::optional<SigningRequest>& signing) {
    fs::path temporary = outputPath;
    // For example, "game.exe" becomes "game.exe.tmp4242" for process 4242, so two builds running
    // at once do not share a temporary file.
    temporary += ".tmp" + std::to_string(processId());
    const Written written = writeProjectorFile(temporary, runtime, settings);
    if (written == Written::NotCreated) return failure(pathText(outputPath) + ": cannot create the output file");
    const bool ok = written == Written::Whole;
    std::error_code ec;
    if (ok && signing) {
        // Signing works on the temporary file, so an unsigned or half-signed file never takes the
        // output's name.
        const std::string problem = signFile(temporary, *signing);
        if (!problem.empty()) {
            fs::remove(temporary, ec);
            return failure(pathText(outputPath) + ": cannot sign the projector: " + problem + " (--sign)");
        }
    }
    // rename replaces an existing output; its error, like a failed write, leads to the temporary
    // file being removed.
    if (ok) fs::rename(temporary, outputPath, ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        return failure(pathText(outputPath) + ": cannot write the output file");
    }
#ifndef _WIN32
    // Outside Windows the projector is marked executable for owner, group and others; a failure
    // here is ignored.
    fs::permissions(outputPath, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
#endif
    return 0;
}

// Cheap checks come first: the arguments, then the signing files. The project is loaded next, then
// the screensaver name is checked, then the runtime is read; the output is written only after all
// of these pass.
int build(const std::vector<std::string>& args) {
    BuildRequest request;
    if (int exit = readBuildArguments(args, request); exit != kGoOn) return exit;
    std::optional<SigningRequest> signing;
    if (int exit = readSigning(request, signing); exit != kGoOn) return exit;
    // Without --runtime, the runtime is kelvorn.exe beside this program.
    const fs::path runtimePath = request.runtime.empty() ? ownFolder() / "kelvorn.exe" : pathFromText(request.runtime);
    const fs::path outputPath = pathFromText(request.output);
    Project loaded;
    if (int exit = readProject(request, loaded); exit != kGoOn) return exit;
    const ProjectorSettings& settings = loaded.settings;
    // Windows starts a ".scr" with a screensaver's command line, which only a projector in
    // screensaver mode reads.
    if (isScreensaverName(outputPath) && settings.projectorMode() != ProjectorMode::Screensaver) {
        return failure(pathText(outputPath) + ": a screensaver (.scr) needs \"mode\": 1 in " + request.project);
    }
    const auto runtimeBytes = projectorRuntime(runtimePath, request.project, loaded.identity);
    if (!runtimeBytes) return 1;
    return writeProjector(outputPath, *runtimeBytes, settings, signing);
}

// What the projector's runtime carries, when it is a Windows executable this tool reads.
nlohmann::ordered_json runtimeIdentity(const fs::path& projector) {
    std::ifstream in(projector, std::ios::binary);
    // The whole projector, payload included, is handed to PeFile; a file it cannot parse gives
    // JSON null instead of failing the dump.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return describeIdentity(PeFile(std::move(bytes)).resources());
    } catch (const FormatError&) {
        return nullptr;
    }
}

int dump(const std::vector<std::string>& args) {
    std::string projector;
    bool showSecrets = false;
    // Same rules as build: any other word starting with '-' is refused, and only one projector is
    // taken.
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
    // readPayload fills SETTINGS; a false result covers a missing, truncated or corrupt payload
    // alike.
    if (!readPayload(path, settings)) return failure(projector + ": no readable payload (missing, truncated or corrupt)");
    const std::string text = dumpPayload(settings, showSecrets, runtimeIdentity(path));
#ifdef _WIN32
    // Binary mode keeps the C runtime from turning each "\n" into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every platform
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Output errors surface in the flush, which then makes the exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    // The first word picks the command; each command reads its own arguments from index 1.
    if (args.empty()) return usage("no command");
    if (args[0] == "build") return build(args);
    if (args[0] == "dump") return dump(args);
    // Help goes to stdout with exit code 0; any other unknown word is a usage error with exit code
    // 2.
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage("unknown command " + args[0]);
}
