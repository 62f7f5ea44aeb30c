// The form as runtime modules see it. A ".kex" library receives the calling form with
// every command and acts on it through this class, so its layout is part of the binary
// contract described in docs/runtime-modules.md: the fields below come first (after the
// table pointer) in this order, and the operations keep their slot order for good.
//
// The form operations themselves (a destructor and 104 operations) belong to the forms;
// this header grows them in order, never reorders them.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorn {

class FormInterface {
public:
    virtual ~FormInterface() = default;  // slot 0

    // Set by "kel.flash9ready": the movie talks ExternalInterface for its events too.
    std::uint8_t actionScript3 = 0;
    // A layered (per-pixel alpha) form; the forms list reports it as "transparent".
    std::uint8_t transparent = 0;
    std::wstring name;
    std::wstring mainMenuActionMode;
    std::wstring trayMenuActionMode;

protected:
    FormInterface() = default;
    FormInterface(const FormInterface&) = delete;
    FormInterface& operator=(const FormInterface&) = delete;
};

}  // namespace kelvorn
