// Project files of the authoring tool (docs/project-format.md): JSON whose keys are the
// payload's fields, with movies, images, modules and embedded files given as paths
// relative to the project file.
#pragma once

#include "payload/payload.h"
#include "tools/pack/identity.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kelvorn::pack {

// A bad project: the message names the file and the field ("hello.json: forms[0].movie:
// ...").
class ProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Paths in messages and JSON are UTF-8 on every platform.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(const std::string& utf8);

// What a project file asks for: the payload, and what to change in the runtime.
struct Project {
    ProjectorSettings settings;
    ExecutableIdentity identity;
};

// `standardModules` is the folder the shorthand "modules": ["forms", ...] picks ".kex"
// files from (dist/modules beside the tool).
Project loadProject(const std::filesystem::path& projectFile, const std::filesystem::path& standardModules = {});

}  // namespace kelvorn::pack
