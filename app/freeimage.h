// FreeImage, when it is installed beside the executable. No image passes through it; it
// is initialised so that its plug-ins ("plugins\*.fip") are registered for the process.
#pragma once

#include "base/unique_handle.h"

namespace kelvorn {

class FreeImageLibrary {
public:
    FreeImageLibrary() = default;
    ~FreeImageLibrary() { deinitialise(); }
    FreeImageLibrary(const FreeImageLibrary&) = delete;
    FreeImageLibrary& operator=(const FreeImageLibrary&) = delete;

    // Loads "FreeImage.dll" from the executable's folder and initialises it with plug-ins
    // looked for too. False (and nothing kept) when the library is not there.
    bool initialise();
    // De-initialises and frees the library; nothing when it was not loaded.
    void deinitialise();
    bool loaded() const noexcept { return static_cast<bool>(library_); }

private:
    using DeInitialiseFunction = void(__stdcall*)();
    win::UniqueLibrary library_;
    DeInitialiseFunction deInitialise_ = nullptr;
};

}  // namespace kelvorn
