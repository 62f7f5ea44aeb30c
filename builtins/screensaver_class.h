// "kel.Application.Screensaver": the movie chooses, per form, whether mouse movement and
// key presses end the screensaver. Registered in screensaver mode only.
#pragma once

#include "builtins/builtin_module.h"

namespace kelvorn::builtins {

class ScreensaverClass final : public BuiltinModule {
public:
    ScreensaverClass() : BuiltinModule(L"kel.Application.Screensaver") {}
    bool initialise() override;
};

}  // namespace kelvorn::builtins
