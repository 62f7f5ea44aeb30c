// The system's side of answering commands: the debugger trace, the "RUNTIME ERROR" box and
// the machine's folders for the manifest.
#pragma once

#include "bridge/dispatcher.h"

namespace kelvorn {

class SystemHelpers;

class SystemDispatcherPlatform final : public DispatcherPlatform {
public:
    explicit SystemDispatcherPlatform(SystemHelpers& system) noexcept : system_(system) {}

    void trace(std::wstring_view line) override;
    void showRuntimeError(const std::wstring& text) override;
    bridge::ManifestEnvironment manifestEnvironment() override;

private:
    SystemHelpers& system_;
};

}  // namespace kelvorn
