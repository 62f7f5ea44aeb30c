// "kel.Application": the projector as a whole for the movie: exiting, minimising and
// restoring, full screen, topmost, delays, environment variables, command-line
// arguments, the payload's secure and global variables, speech, printing, the title and
// forms made at run time.
#pragma once

#include "builtins/application_services.h"
#include "builtins/builtin_module.h"
#include "payload/payload.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvorn {
class Dispatcher;
}

namespace kelvorn::builtins {

class ApplicationClass final : public BuiltinModule {
public:
    // The settings, the dispatcher and the application outlive the class.
    ApplicationClass(const ProjectorSettings& settings, Dispatcher& dispatcher, ApplicationServices& application);

    bool initialise() override;

    bool fullScreen() const noexcept { return fullScreen_; }

    // The replies of the methods that a test can check without a movie.
    static std::wstring commandLineArgument(const ArgumentList& arguments);
    static std::wstring environmentVariable(const ArgumentList& arguments);
    // `value` is nullopt for a missing name.
    static std::wstring variableReply(const std::optional<std::wstring>& value);
    std::wstring formNames() const;
    void switchFullScreen(const std::wstring& word);
    // Prints `text` as a document named `title`.
    static void printText(const SystemHelpers& system, FormInterface* form, const std::wstring& text, bool showDialog,
                          const std::wstring& title);

private:
    void addFormMethods();
    void addExitMethods();
    void addProcessMethods();
    void addInertMethods();

    const ProjectorSettings& settings_;
    Dispatcher& dispatcher_;
    ApplicationServices& application_;
    bool fullScreen_ = false;
    LONG savedStyle_ = 0;
};

}  // namespace kelvorn::builtins
