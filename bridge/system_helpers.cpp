/*
 * Wraps Windows calls for the rest of the bridge. Message boxes take a portable style whose low
 * byte picks the icon and high byte the buttons. messageBoxFlags turns that style into box flags,
 * and messageResultCode turns the pressed button back into a portable result. The Abort/Ignore
 * style is shown as an OK/Cancel box whose buttons a per-thread hook renames while the box is
 * open. The remaining members read folders and files, convert text through the C library's current
 * locale, find binary resources, and keep system libraries loaded under a lock for procedure
 * lookups.
 */
#include "bridge/system_helpers.h"

#include "base/unique_file.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kelvorn {

namespace {

// The high byte of a style is the button choice, and the low byte is the icon.
constexpr std::uint16_t buttonPart(std::uint16_t style) noexcept {
    return static_cast<std::uint16_t>(style & 0xFF00);
}

}  // namespace

UINT messageBoxFlags(std::uint16_t style) noexcept {
    UINT flags = 0;
    // A low byte that matches none of the four cases gives no icon.
    switch (style & 0x00FF) {
    case message_style::IconQuestion: flags |= MB_ICONQUESTION; break;
    case message_style::IconError: flags |= MB_ICONERROR; break;
    case message_style::IconInformation: flags |= MB_ICONINFORMATION; break;
    case message_style::IconWarning: flags |= MB_ICONWARNING; break;
    default: break;
    }
    // AbortIgnore shares the OK/Cancel flags because the box has no such pair of its own, so
    // showMessage relabels it. Any other unlisted button part gives OK alone.
    switch (buttonPart(style)) {
    case message_style::OkCancel:
    case message_style::AbortIgnore: flags |= MB_OKCANCEL; break;
    case message_style::RetryCancel: flags |= MB_RETRYCANCEL; break;
    case message_style::YesNo: flags |= MB_YESNO; break;
    case message_style::YesNoCancel: flags |= MB_YESNOCANCEL; break;
    default: flags |= MB_OK; break;
    }
    return flags;
}

int messageResultCode(int pressedButton, std::uint16_t style) noexcept {
    // Checked before the general switch, since that switch would otherwise map IDOK and IDCANCEL
    // to Ok and Cancel.
    if (buttonPart(style) == message_style::AbortIgnore) {
        // The relabelled box is an OK/Cancel box underneath.
        if (pressedButton == IDOK) return message_result::Abort;
        if (pressedButton == IDCANCEL) return message_result::Ignore;
    }
    switch (pressedButton) {
    case IDABORT: return message_result::Abort;
    case IDCANCEL: return message_result::Cancel;
    case IDIGNORE: return message_result::Ignore;
    case IDNO: return message_result::No;
    case IDOK: return message_result::Ok;
    case IDRETRY: return message_result::Retry;
    case IDYES: return message_result::Yes;
    // Any other return, including the 0 of a box that failed to show, maps to Other.
    default: return message_result::Other;
    }
}

LRESULT CALLBACK SystemHelpers::relabelButtons(int code, WPARAM wParam, LPARAM lParam) noexcept {
    // HCBT_ACTIVATE arrives before the box first appears, with wParam as the window being
    // activated, so the labels change before they are seen.
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        if (HWND ok = GetDlgItem(window, IDOK)) SetWindowTextW(ok, L"&Abort");
        if (HWND cancel = GetDlgItem(window, IDCANCEL)) SetWindowTextW(cancel, L"&Ignore");
    }
    // The system ignores the hook handle here, which spares this hook a way to its owner.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int SystemHelpers::showMessage(const std::wstring& text, const std::wstring& caption,
                               std::uint16_t style, HWND owner) {
    // The hook is installed only for this thread and only around the box; if installing it fails,
    // the box shows OK and Cancel, but the answer is still mapped to Abort or Ignore.
    const bool relabel = buttonPart(style) == message_style::AbortIgnore;
    if (relabel) {
        relabelHook_.reset(SetWindowsHookExW(WH_CBT, relabelButtons, nullptr, GetCurrentThreadId()));
    }
    const int pressed = MessageBoxW(owner ? owner : GetDesktopWindow(), text.c_str(),
                                    caption.c_str(), messageBoxFlags(style));
    // Removed as soon as the box returns, so later windows of this thread keep their labels.
    if (relabel) relabelHook_.reset();
    return messageResultCode(pressed, style);
}

std::wstring SystemHelpers::currentDirectory() const {
    wchar_t buffer[2048];
    // The call returns 0 on failure and, when the buffer is too small, the size it would need,
    // which is at least 2048; both cases give an empty result.
    const DWORD length = GetCurrentDirectoryW(2048, buffer);
    if (length == 0 || length >= 2048) return {};
    return std::wstring(buffer, length);
}

std::wstring SystemHelpers::tempPath() const {
    wchar_t buffer[2048];
    // Same size rule as currentDirectory.
    const DWORD length = GetTempPathW(2048, buffer);
    if (length == 0 || length >= 2048) return {};
    return std::wstring(buffer, length);
}

std::wstring SystemHelpers::specialFolder(int folderId) const {
    LPITEMIDLIST list = nullptr;
    // A folder the shell lacks, or a virtual folder with no file system path, gives an empty
    // result; owned holds the item list until the function returns.
    if (FAILED(SHGetSpecialFolderLocation(GetDesktopWindow(), folderId, &list)) || !list) return {};
    const win::UniqueCoTaskMemory owned(list);
    wchar_t buffer[MAX_PATH];
    return SHGetPathFromIDListW(list, buffer) ? std::wstring(buffer) : std::wstring();
}

bool SystemHelpers::findFiles(const std::wstring& pattern, std::vector<std::wstring>& names) const {
    WIN32_FIND_DATAW entry;
    // A pattern that matches nothing, or names a missing folder, fails here with false and leaves
    // names untouched.
    win::UniqueFind search(FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return false;
    do {
        // Directories are skipped and names are appended rather than replaced, so true can still
        // add no names; loadModules checks for that case.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
    return true;
}

void SystemHelpers::deletePath(const std::wstring& path) const {
    // The shell takes a list of paths ended by an empty one.
    std::wstring from = path;
    // c_str then ends in two null characters: the pushed one and the string's own terminator.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // No confirmation and no progress window are shown; the result is not checked, so a failed
    // delete goes unreported.
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
    SHFileOperationW(&operation);
}

bool SystemHelpers::readWholeFile(const std::wstring& path, std::vector<std::uint8_t>& data) const {
    // data is cleared first, and again if the read falls short, so a false return always leaves
    // data empty.
    data.clear();
    UniqueFile file(_wfopen(path.c_str(), L"rb"));
    if (!file) return false;
    if (_fseeki64(file.get(), 0, SEEK_END) != 0) return false;
    const long long length = _ftelli64(file.get());
    // Sizes above the 32-bit signed limit are refused, so a 3 GB file returns false. An empty file
    // returns true with no data and skips fread.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) return false;
    if (_fseeki64(file.get(), 0, SEEK_SET) != 0) return false;
    data.resize(static_cast<std::size_t>(length));
    if (length > 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
        data.clear();
        return false;
    }
    return true;
}

bool SystemHelpers::writeWholeFile(const std::wstring& path, const void* data, std::int32_t length) const {
    // A zero length may come without data and still creates or truncates the file.
    if (length < 0 || (length > 0 && !data)) return false;
    UniqueFile file(_wfopen(path.c_str(), L"wb"));
    if (!file) return false;
    const auto size = static_cast<std::size_t>(length);
    bool complete = size == 0 || std::fwrite(data, 1, size, file.get()) == size;
    // A write can also fail when the buffered tail is flushed.
    if (std::fclose(file.release()) != 0) complete = false;
    return complete;
}

std::optional<std::string> SystemHelpers::toMultiByte(const std::wstring& text) const {
    // With a null destination, wcstombs returns the byte count without the terminator, or -1 when
    // a character has no form in the current locale.
    const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
    if (length == static_cast<std::size_t>(-1)) return std::nullopt;
    // The null that the second call writes lands in the string's own terminator slot, which is why
    // that call's limit is length + 1.
    std::string result(length, '\0');
    // Some C libraries size the text without finding the character they cannot convert.
    if (std::wcstombs(result.data(), text.c_str(), length + 1) != length) return std::nullopt;
    return result;
}

std::optional<std::wstring> SystemHelpers::fromMultiByte(const char* bytes) const {
    if (!bytes) return std::nullopt;
    // Same two-step sizing as toMultiByte, reading multibyte text in the current locale.
    const std::size_t length = std::mbstowcs(nullptr, bytes, 0);
    if (length == static_cast<std::size_t>(-1)) return std::nullopt;
    std::wstring result(length, L'\0');
    if (std::mbstowcs(result.data(), bytes, length + 1) != length) return std::nullopt;
    return result;
}

std::span<const std::uint8_t> SystemHelpers::binaryResource(HMODULE module, int id) const {
    // Looks only at resources of the custom type BIN; the span points into the module's loaded
    // image without a copy, so it stays valid only while the module stays loaded.
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"BIN");
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return {};
    return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, resource)};
}

FARPROC SystemHelpers::systemProcedure(const wchar_t* library, const char* name) const {
    // The lock covers both the lookup and the insertion, so two threads asking for the same
    // library load it once.
    bridge::LockGuard guard(librariesLock_);
    auto loaded = std::find_if(libraries_.begin(), libraries_.end(),
                               [&](const auto& entry) { return entry.first == library; });
    if (loaded == libraries_.end()) {
        // Searched for only in the system directory; once loaded, a library stays loaded for as
        // long as this object keeps its list.
        win::UniqueLibrary module(LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (!module) return nullptr;
        libraries_.emplace_back(library, std::move(module));
        loaded = libraries_.end() - 1;
    }
    // Returns null when the library does not export the name.
    return GetProcAddress(loaded->second.get(), name);
}

}  // namespace kelvorn
