// The last chance of a projector that crashed: an access violation in a runtime module or
// the player, or an exception that escaped everything. Nothing the projector wrote may
// outlive it, crash or not, and the crash should leave something to look into.
//
// The filter writes a minidump (stacks, threads and modules, no heap, so that deciphered
// movies and protected texts stay out of it) into the crash folder, keeps the newest five
// there, removes the temporary folder and ends the process with the exception's code. The
// shell (for the crash folder) and the dump writer are loaded only then; a crash inside
// the dump writing costs the dump, never the removal of the folder.
#pragma once

#include <windows.h>

#include <string>

namespace kelvorn::crash {

inline constexpr int kCrashDumpsKept = 5;
// The exit code of a process ended by a C++ exception that nothing caught, or by abort().
inline constexpr DWORD kUncaughtExceptionCode = 0xE0C0DE01;

// Sets the unhandled-exception filter of the process, the C++ terminate handler and the
// handler of abort().
void installCrashFilter() noexcept;

// The temporary folder that a crash removes, and the handle of its lock (closed first).
void removeFolderOnCrash(const std::wstring& folder, HANDLE lock) noexcept;

// "<the user's local application data>\Kelvorn\Crashes", asked of the shell (which it
// loads); empty when the system has no such folder. The folder itself is made by the
// first crash.
std::wstring crashDumpFolder();

// Deletes the oldest "*.dmp" files of `folder` (by last write) until `keep` remain.
void pruneCrashDumps(const wchar_t* folder, int keep) noexcept;

}  // namespace kelvorn::crash
