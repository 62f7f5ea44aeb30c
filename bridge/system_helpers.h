// The operating-system services that the bridge and the built-in classes share: message
// boxes with the program's own style and result codes, folders, file search, silent
// deletion, whole-file input and output, and locale text conversion.
#pragma once

#include "base/lock.h"
#include "base/proc_address.h"
#include "base/unique_handle.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn {

// Message-box style codes: the icon in the low byte, the buttons in the rest.
namespace message_style {
inline constexpr std::uint16_t IconQuestion = 0x0001;
inline constexpr std::uint16_t IconError = 0x0002;
inline constexpr std::uint16_t IconInformation = 0x0004;
inline constexpr std::uint16_t IconWarning = 0x0008;
inline constexpr std::uint16_t Ok = 0x0100;
inline constexpr std::uint16_t OkCancel = 0x0200;
inline constexpr std::uint16_t RetryCancel = 0x0400;
inline constexpr std::uint16_t YesNo = 0x0800;
inline constexpr std::uint16_t YesNoCancel = 0x1000;
inline constexpr std::uint16_t AbortIgnore = 0x2000;
}  // namespace message_style

// Message-box result codes, one bit per button.
namespace message_result {
inline constexpr int Abort = 1;
inline constexpr int Cancel = 2;
inline constexpr int Ignore = 4;
inline constexpr int No = 8;
inline constexpr int Ok = 16;
inline constexpr int Retry = 32;
inline constexpr int Yes = 64;
inline constexpr int Other = 128;
}  // namespace message_result

// The MessageBoxW flags for a style code (icon and buttons only).
UINT messageBoxFlags(std::uint16_t style) noexcept;
// The result code for the button MessageBoxW reported, under the style it was shown with.
int messageResultCode(int pressedButton, std::uint16_t style) noexcept;

// One per projector, owned by the application object and handed to whoever needs the
// system: it keeps the relabelling hook of the box on screen and the system libraries
// loaded on first use (until it goes).
class SystemHelpers {
public:
    SystemHelpers() = default;
    SystemHelpers(const SystemHelpers&) = delete;
    SystemHelpers& operator=(const SystemHelpers&) = delete;

    // Shows a modal box owned by `owner` (the desktop window when null) and returns the
    // result code of the button pressed. Style 0x2000 relabels OK/Cancel as
    // "&Abort"/"&Ignore"; one such box at a time per process.
    int showMessage(const std::wstring& text, const std::wstring& caption, std::uint16_t style,
                    HWND owner);
    // True while the relabelling hook of an "&Abort"/"&Ignore" box is installed.
    bool relabelHookInstalled() const noexcept { return static_cast<bool>(relabelHook_); }

    std::wstring currentDirectory() const;
    // Ends with a backslash.
    std::wstring tempPath() const;
    // The path of a shell folder (a CSIDL value); empty when the system has none.
    std::wstring specialFolder(int folderId) const;

    std::wstring programsFolder() const { return specialFolder(CSIDL_PROGRAMS); }
    std::wstring programFilesFolder() const { return specialFolder(CSIDL_PROGRAM_FILES); }
    std::wstring windowsFolder() const { return specialFolder(CSIDL_WINDOWS); }
    std::wstring systemFolder() const { return specialFolder(CSIDL_SYSTEM); }
    std::wstring desktopFolder() const { return specialFolder(CSIDL_DESKTOP); }
    std::wstring personalFolder() const { return specialFolder(CSIDL_PERSONAL); }
    std::wstring favoritesFolder() const { return specialFolder(CSIDL_FAVORITES); }
    std::wstring startupFolder() const { return specialFolder(CSIDL_STARTUP); }
    std::wstring recentFolder() const { return specialFolder(CSIDL_RECENT); }
    std::wstring fontsFolder() const { return specialFolder(CSIDL_FONTS); }
    std::wstring historyFolder() const { return specialFolder(CSIDL_HISTORY); }
    std::wstring cookiesFolder() const { return specialFolder(CSIDL_COOKIES); }
    std::wstring networkNeighbourhoodFolder() const { return specialFolder(CSIDL_NETHOOD); }
    std::wstring startMenuFolder() const { return specialFolder(CSIDL_STARTMENU); }
    std::wstring applicationDataFolder() const { return specialFolder(CSIDL_APPDATA); }
    std::wstring commonAdminToolsFolder() const { return specialFolder(CSIDL_COMMON_ADMINTOOLS); }
    std::wstring commonStartMenuFolder() const { return specialFolder(CSIDL_COMMON_STARTMENU); }
    std::wstring commonApplicationDataFolder() const { return specialFolder(CSIDL_COMMON_APPDATA); }
    std::wstring commonProgramsFolder() const { return specialFolder(CSIDL_COMMON_PROGRAMS); }
    std::wstring commonStartupFolder() const { return specialFolder(CSIDL_COMMON_STARTUP); }

    // Appends the names (without folder) of the files matching `pattern`, in the order
    // the system lists them; directories are skipped. False when the search finds nothing
    // at all (no match, no such folder); true when every match was a directory.
    bool findFiles(const std::wstring& pattern, std::vector<std::wstring>& names) const;

    // Deletes a file, or a folder with its contents, through the shell without asking or
    // showing progress. The outcome is not reported.
    void deletePath(const std::wstring& path) const;

    // The whole file; false (and `data` emptied) when it cannot be opened, sized or read
    // in full, or is 2 GiB or larger.
    bool readWholeFile(const std::wstring& path, std::vector<std::uint8_t>& data) const;
    // Creates or truncates the file and writes `length` bytes; true when all were written.
    bool writeWholeFile(const std::wstring& path, const void* data, std::int32_t length) const;
    // The bytes of resource `id` of type "BIN" in `module`; empty when it is missing.
    std::span<const std::uint8_t> binaryResource(HMODULE module, int id) const;

    // A function of a system library that only some projectors use (the print dialogs,
    // the common controls), the library loaded from the system folder on first use and
    // kept until this object goes; null when either is missing. Loading such libraries
    // when a projector starts cost it about 20 ms and 3 MiB under Wine.
    template <typename Function>
    Function systemFunction(const wchar_t* library, const char* name) const {
        return win::functionCast<Function>(systemProcedure(library, name));
    }

    // Conversions in the C library's current locale; nullopt when the text cannot be
    // represented.
    std::optional<std::string> toMultiByte(const std::wstring& text) const;
    std::optional<std::wstring> fromMultiByte(const char* bytes) const;

private:
    static LRESULT CALLBACK relabelButtons(int code, WPARAM wParam, LPARAM lParam) noexcept;

    FARPROC systemProcedure(const wchar_t* library, const char* name) const;

    win::UniqueHook relabelHook_;
    mutable bridge::Lock librariesLock_;
    mutable std::vector<std::pair<std::wstring, win::UniqueLibrary>> libraries_;
};

}  // namespace kelvorn
