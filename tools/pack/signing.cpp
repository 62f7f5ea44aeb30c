/*
 * Signs a built file by running an external signing tool and returns an error message, empty on
 * success. On Windows signtool.exe found on the PATH is preferred and signs the file in place;
 * otherwise osslsigncode signs into a ".signed" copy that then replaces the file. The tool's
 * standard output and error go to a log beside the file; its tail becomes the failure message, and
 * the log is deleted before the result is checked.
 */
#include "tools/pack/signing.h"

#include "base/utf8.h"
#include "tools/pack/project.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "base/unique_handle.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
// The current environment, handed on to the spawned tool.
extern char** environ;
#endif

namespace kelvorn::pack {
namespace {

namespace fs = std::filesystem;

// Runs a tool with its output in `log`: its exit code, or -1 when it could not start.
#ifdef _WIN32
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    return out.append(backslashes * 2, L'\\') + L"\"";
}

int runTool(const fs::path& program, const std::vector<std::wstring>& arguments, const fs::path& log) {
    // The program is quoted into the command line too, since the child sees it as its first
    // argument.
    std::wstring line = quoted(program.wstring());
    for (const auto& a : arguments) line += L" " + quoted(a);
    // Inheritable, so the child receives the log handle as its standard output and error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Shared for deletion: the tool's console may still hold the log when the tool has
    // ended, and the log must go all the same.
    win::UniqueHandle output(
        CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS, 0, nullptr));
    // A log that cannot be created counts the same as a tool that cannot start.
    if (!output) return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.get();
    PROCESS_INFORMATION process{};
    // The application name is given explicitly, and the command line must be a writable buffer
    // because CreateProcessW may modify it.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    output.reset();  // the tool has its own copy; the log is read once it has ended
    if (!started) return -1;
    const win::UniqueHandle child(process.hProcess), childThread(process.hThread);
    WaitForSingleObject(child.get(), INFINITE);
    // Starts at 1 so that an exit code that cannot be read counts as failure.
    DWORD code = 1;
    GetExitCodeProcess(child.get(), &code);
    return static_cast<int>(code);
}

fs::path onPath(const wchar_t* name) {
    wchar_t found[MAX_PATH * 2];
    // SearchPathW returns the needed size when the buffer is too small, so any result not below
    // the buffer length is treated as not found.
    const DWORD n = SearchPathW(nullptr, name, nullptr, MAX_PATH * 2, found, nullptr);
    return n && n < MAX_PATH * 2 ? fs::path(found) : fs::path();
}
#else
int runTool(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, and standard output and error both go to the log, created readable
    // and writable only by the owner.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp looks the tool up on the PATH; a spawn failure returns -1, the same as on
    // Windows.
    const int error = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) return -1;
    int status = 0;
    // Retries until waitpid reports the child, e.g. after an interrupting signal.
    while (waitpid(child, &status, 0) < 0) {
    }
    // A tool ended by a signal reports 1, a failure rather than a failure to start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
#endif

std::string lastLines(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Only the last 2000 characters are kept, marked with a leading "...".
    if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
    return text;
}

// osslsigncode writes a signed copy; the password stays in its file (-readpass).
template <typename Text, typename Convert>
std::vector<Text> osslsigncodeArguments(const fs::path& file, const fs::path& signedCopy, const SigningRequest& request,
                                        Convert text) {
    // `text` turns each UTF-8 string into the tool's argument type; the order is sign, the
    // certificate, the optional password file, the hash, then input and output.
    std::vector<Text> arguments{text("sign"), text("-pkcs12"), text(pathText(request.certificate))};
    if (request.passwordFile) {
        arguments.push_back(text("-readpass"));
        arguments.push_back(text(pathText(*request.passwordFile)));
    }
    for (const char* a : {"-h", "sha256", "-in"}) arguments.push_back(text(a));
    arguments.push_back(text(pathText(file)));
    arguments.push_back(text("-out"));
    arguments.push_back(text(pathText(signedCopy)));
    return arguments;
}

}  // namespace

std::string signFile(const fs::path& file, const SigningRequest& request) {
    fs::path log = file;
    // Both side files sit next to the target: app.exe gives app.exe.signing.log and
    // app.exe.signed.
    log += ".signing.log";
    fs::path signedCopy = file;
    signedCopy += ".signed";
    std::error_code ec;
    int code = -1;
    // Names the tool in messages and decides below whether a signed copy must replace the file.
    std::string tool = "osslsigncode";
#ifdef _WIN32
    const auto wide = [](const std::string& utf8) { return *utf8ToWide(utf8); };
    if (const fs::path signtool = onPath(L"signtool.exe"); !signtool.empty()) {
        tool = "signtool";
        std::wstring password;
        if (request.passwordFile) {
            std::ifstream in(*request.passwordFile, std::ios::binary);
            std::string first;
            std::getline(in, first);
            // A trailing carriage return from a CRLF file would otherwise become part of the
            // password; invalid UTF-8 gives an empty password.
            if (!first.empty() && first.back() == '\r') first.pop_back();
            password = utf8ToWide(first).value_or(L"");
        }
        std::vector<std::wstring> arguments{L"sign", L"/fd", L"sha256", L"/f", request.certificate.wstring()};
        if (request.passwordFile) arguments.insert(arguments.end(), {L"/p", password});
        arguments.push_back(file.wstring());
        code = runTool(signtool, arguments, log);
        // Clears this buffer's password once the tool has ended.
        SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    } else if (const fs::path osslsigncode = onPath(L"osslsigncode.exe"); !osslsigncode.empty()) {
        code = runTool(osslsigncode, osslsigncodeArguments<std::wstring>(file, signedCopy, request, wide), log);
    } else {
        return "no signing tool: neither signtool.exe nor osslsigncode.exe is on the PATH";
    }
#else
    const auto same = [](const std::string& text) { return text; };
    code = runTool("osslsigncode", osslsigncodeArguments<std::string>(file, signedCopy, request, same), log);
#endif
    // The log is read and removed before the exit code is checked, so it is deleted on every path
    // from here.
    const std::string output = lastLines(log);
    fs::remove(log, ec);
    if (code == -1) return "cannot start " + tool + " (is it installed?)";
    if (code != 0) {
        // A copy left by a failed run is removed so it cannot be taken for a signed file.
        fs::remove(signedCopy, ec);
        return tool + " failed: " + output;
    }
    // signtool has already signed the file in place; only osslsigncode leaves its result in the
    // copy.
    if (tool == "osslsigncode") {
        // Moves the signed copy over the unsigned file; if that fails the copy is removed.
        fs::rename(signedCopy, file, ec);
        if (ec) {
            fs::remove(signedCopy, ec);
            return "cannot replace the unsigned file with the signed one";
        }
    }
    // An empty message means the file was signed.
    return {};
}

}  // namespace kelvorn::pack
