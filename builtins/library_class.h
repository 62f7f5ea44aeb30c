// "kel.Application.Library": writes the files embedded in the payload to disk, one or
// all at once, or reads one into a text.
#pragma once

#include "builtins/builtin_module.h"
#include "payload/payload.h"

#include <string>

namespace kelvorn {
class SystemHelpers;
}

namespace kelvorn::builtins {

class LibraryClass final : public BuiltinModule {
public:
    // The embedded-file table is read-only after start-up; the settings and the system
    // helpers outlive the class.
    LibraryClass(const ProjectorSettings& settings, const SystemHelpers& system);

    bool initialise() override;

    // Writes the unscrambled copy of embedded file `name` (exact, case-sensitive) to
    // `path`. Failures are silent, as for the movie; false tells tests what happened.
    bool extractFile(const std::wstring& name, const std::wstring& path) const;
    // Every embedded file into `folder`, in name order, each under its own name.
    void extractAll(std::wstring folder) const;
    // The file as a text widened in the C library's current locale, up to its first zero
    // byte; empty for an unknown name or bytes the locale cannot convert.
    std::wstring fileText(const std::wstring& name) const;

    // An embedded name becomes part of a path only when it names a file inside the target
    // folder: no folder separators, no drive, no parent reference.
    static bool isPlainFileName(const std::wstring& name);

private:
    const ProjectorSettings& settings_;
    const SystemHelpers& system_;
};

}  // namespace kelvorn::builtins
