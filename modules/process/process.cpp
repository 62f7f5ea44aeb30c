// kel.Process: runs programs with arguments quoted the standard Windows way (what the C
// runtime's and CommandLineToArgvW's readers take apart again), so spaces, quotes and
// backslashes arrive as the movie sent them; opens documents with their program; ends
// processes by id. The program named is the one started: it is never looked up through
// the command line.
#include "module_sdk.h"

#include "../common/unique_handle.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

namespace sdk = kelvorn::sdk;
namespace reply = kelvorn::sdk::reply;
using kelvorn::FormInterface;
using kelvorn::modules::UniqueHandle;
using sdk::Arguments;

// One argument as the standard reader takes it back: unchanged when it needs no quotes;
// otherwise in quotes, each quote preceded by a backslash, and the backslashes before a
// quote or the closing quote doubled.
std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The program (argument 0, quoted as the first word) and arguments first.. of the call.
std::wstring commandLine(const Arguments& a, const std::wstring& program, std::size_t first) {
    std::wstring line = quoteArgument(program);
    for (std::size_t i = first; i < a.count(); ++i) line += L" " + quoteArgument(a.text(i));
    return line;
}

struct Started {
    DWORD id;
    UniqueHandle process;
};

Started start(const Arguments& a) {
    const std::wstring& program = a.nonEmpty(0);
    std::wstring line = commandLine(a, program, 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw sdk::Failure(sdk::code::notFound, L"no program " + program);
        if (error == ERROR_ACCESS_DENIED) throw sdk::Failure(sdk::code::denied, L"may not run " + program);
        throw sdk::Failure(sdk::code::failed, L"cannot run " + program + L": system error " + std::to_wstring(error));
    }
    const UniqueHandle thread(info.hThread);
    return {info.dwProcessId, UniqueHandle(info.hProcess)};
}

// Waits for the process while the forms keep painting and answering: messages are
// dispatched meanwhile, as a modal dialog would.
void waitPumping(HANDLE process) {
    while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

class Process : public sdk::Module {
public:
    Process() : Module(L"kel.Process", L"Kelvorn") {}

    bool initialise() override {
        // run(program, arguments...): the new process's id.
        method(L"run", [](FormInterface&, const Arguments& a) {
            const Started started = start(a);
            return reply::number(static_cast<long long>(started.id));
        });
        // runAndWait(program, arguments...): the exit code once the program ended.
        method(L"runAndWait", [](FormInterface&, const Arguments& a) {
            const Started started = start(a);
            const UniqueHandle& process = started.process;
            waitPumping(process.get());
            DWORD code = 0;
            if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code))
                throw sdk::Failure(sdk::code::failed, L"the projector is closing");
            return reply::number(static_cast<long long>(static_cast<int>(code)));
        });
        // open(document[, verb]): the document with the program the system associates with
        // it ("open" unless another verb such as "print" or "edit" is given).
        method(L"open", [](FormInterface&, const Arguments& a) {
            const std::wstring& document = a.nonEmpty(0);
            const std::wstring verb = a.text(1, L"open");
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_FLAG_NO_UI;
            info.lpVerb = verb.c_str();
            info.lpFile = document.c_str();
            info.nShow = SW_SHOWNORMAL;
            if (!ShellExecuteExW(&info)) {
                const DWORD error = GetLastError();
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                    throw sdk::Failure(sdk::code::notFound, L"no document " + document);
                throw sdk::Failure(sdk::code::failed, L"cannot open " + document + L": system error " +
                                                          std::to_wstring(error));
            }
            return reply::boolean(true);
        });
        method(L"kill", [](FormInterface&, const Arguments& a) {
            const DWORD id = static_cast<DWORD>(a.integer(0, 1, 0xFFFFFFFFLL));
            const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
            if (!process) throw sdk::Failure(sdk::code::notFound, L"no process " + a.text(0));
            if (!TerminateProcess(process.get(), 1)) throw sdk::Failure(sdk::code::denied, L"may not end " + a.text(0));
            WaitForSingleObject(process.get(), 5000);
            return reply::boolean(true);
        });
        method(L"isRunning", [](FormInterface&, const Arguments& a) {
            const DWORD id = static_cast<DWORD>(a.integer(0, 1, 0xFFFFFFFFLL));
            const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
            return reply::boolean(process.get() && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT);
        });
        return true;
    }
};

Process process;

}  // namespace

KELVORN_EXPORT_MODULES(&process)
KELVORN_MODULE_CLASSES("kel.Process")
