#include "builtins/screensaver_class.h"

namespace kelvorn::builtins {

bool ScreensaverClass::initialise() {
    // Only the exact text "true" switches a flag on; without an argument it stays as it is.
    addMethod(new BuiltinMethod(L"mouseMoveExits", [](FormInterface* form, const ArgumentList& args, std::wstring&) {
        if (form && !args.empty()) form->setMouseMoveExits(args[0] == L"true");
    }));
    addMethod(new BuiltinMethod(L"keyPressExits", [](FormInterface* form, const ArgumentList& args, std::wstring&) {
        if (form && !args.empty()) form->setKeyPressExits(args[0] == L"true");
    }));
    return true;
}

}  // namespace kelvorn::builtins
