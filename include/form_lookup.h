// Finding the projector's other forms from inside a ".kex" (Windows only). A method is
// handed the calling form; any other form is found through its window: every form window
// is a top-level window of class "KELVORN3WINDOW" on the user-interface thread (the thread
// that runs every method) and keeps its FormInterface in GWLP_USERDATA. That is part of
// the binary contract (docs/runtime-modules.md). A module is handed no way to its
// application (the contract has no slot for one), so this search of the thread's windows
// is the one process-wide lookup the runtime keeps on purpose.
#pragma once

#include "form_interface.h"

#include <windows.h>

#include <string_view>
#include <vector>

namespace kelvorn::sdk {

namespace detail {
inline BOOL CALLBACK collectForm(HWND window, LPARAM found) {
    wchar_t className[32] = L"";
    GetClassNameW(window, className, 32);
    if (std::wstring_view(className) != L"KELVORN3WINDOW") return TRUE;
    if (auto* form = reinterpret_cast<FormInterface*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        reinterpret_cast<std::vector<FormInterface*>*>(found)->push_back(form);
    return TRUE;
}
}  // namespace detail

// The forms of the calling thread, in the order the system lists their windows.
inline std::vector<FormInterface*> allForms() {
    std::vector<FormInterface*> forms;
    EnumThreadWindows(GetCurrentThreadId(), &detail::collectForm, reinterpret_cast<LPARAM>(&forms));
    return forms;
}

// The form of that exact name, or null.
inline FormInterface* findFormByName(std::wstring_view name) {
    for (FormInterface* form : allForms())
        if (form->name == name) return form;
    return nullptr;
}

}  // namespace kelvorn::sdk
