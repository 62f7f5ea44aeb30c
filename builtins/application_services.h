// What the built-in classes ask of the application as a whole. The application object
// implements it and hands it to the classes it owns; tests hand a double.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvorn {
class SystemHelpers;
}

namespace kelvorn::builtins {

class ApplicationServices {
public:
    // A form made by the movie's createForm: `type` is a border-style word or
    // "transparent". False for a failed creation, of which nothing is left.
    virtual bool createFormAtRunTime(const std::wstring& name, const std::wstring& type,
                                     const std::wstring& moviePath, int x, int y, int width, int height) = 0;
    // With minimise-to-tray on, the main form goes to the tray (whichever form asked),
    // otherwise form `formIndex` minimises.
    virtual void minimise(std::int32_t formIndex) = 0;
    // Every form restores itself in creation order.
    virtual void restore() = 0;
    virtual void setMinimiseToTray(bool enabled) noexcept = 0;

    // How many form indexes have been given out (to forms made at run time, too).
    virtual int formCount() const noexcept = 0;
    virtual const std::wstring& title() const noexcept = 0;
    virtual void setTitle(const std::wstring& title) = 0;
    virtual HINSTANCE instanceHandle() const noexcept = 0;

    // The main form's window: topmost or not, hidden (which ends the projector), or asked
    // to close with `code` as the exit code.
    virtual void setTopmost() = 0;
    virtual void clearTopmost() = 0;
    virtual void hideMainForm() = 0;
    virtual void requestExit(int code) = 0;
    // Speaks synchronously with a fresh voice; true when the voice spoke.
    virtual bool speak(const std::wstring& text) = 0;
    // Message boxes, folders, files and the system libraries loaded on first use.
    virtual SystemHelpers& systemHelpers() noexcept = 0;

protected:
    ~ApplicationServices() = default;
};

}  // namespace kelvorn::builtins
