#include "app/password_dialog.h"

#include <string_view>

namespace kelvorn {

namespace {

constexpr int kPasswordDialog = 150;
constexpr int kPasswordEdit = 1000;
// What the dialog keeps of the typed text: 259 characters and the terminating zero.
constexpr int kEnteredCapacity = 260;

// Lives on askPassword's stack for the dialog's life, so that the typed text never
// outlasts the comparison.
struct PasswordEntry {
    const std::wstring* title;
    wchar_t entered[kEnteredCapacity];
};

INT_PTR CALLBACK passwordDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, reinterpret_cast<PasswordEntry*>(lParam)->title->c_str());
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int command = LOWORD(wParam);
    if (command != IDOK && command != IDCANCEL) return FALSE;
    // Cancel, Escape and the close box arrive as IDCANCEL; only OK needs the text.
    if (command == IDOK) {
        auto* entry = reinterpret_cast<PasswordEntry*>(GetWindowLongPtrW(dialog, DWLP_USER));
        GetDlgItemTextW(dialog, kPasswordEdit, entry->entered, kEnteredCapacity);
    }
    EndDialog(dialog, command);
    return TRUE;
}

bool matches(const ProtectedValue& expected, const wchar_t* entered) {
    std::wstring stored = expected.text();
    const bool same = stored == std::wstring_view(entered);
    SecureZeroMemory(stored.data(), stored.size() * sizeof(wchar_t));
    return same;
}

}  // namespace

bool askPassword(HINSTANCE instance, const std::wstring& title, const ProtectedValue& expected) {
    PasswordEntry entry{&title, {}};
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(kPasswordDialog), GetDesktopWindow(),
                                           passwordDialogProcedure, reinterpret_cast<LPARAM>(&entry));
    const bool confirmed = result == IDOK;
    const bool accepted = confirmed && matches(expected, entry.entered);
    SecureZeroMemory(entry.entered, sizeof entry.entered);
    if (!confirmed) return false;
    if (!accepted) MessageBoxW(GetDesktopWindow(), L"Password is incorrect!", title.c_str(), MB_OK);
    return accepted;
}

}  // namespace kelvorn
