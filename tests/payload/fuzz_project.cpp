// libFuzzer target: any bytes as a project file of the authoring tool. Loading must give
// settings or a ProjectError naming the file and field; any other exception, a crash or a
// sanitizer report is a finding. The files a project names resolve against the seed
// folder (KELVORN_PROJECT_DIR), so that fuzzed projects can reach real movies and modules.
#include "tools/pack/project.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path projectPath() {
    const char* folder = std::getenv("KELVORN_PROJECT_DIR");
    std::filesystem::path base = folder ? folder : std::filesystem::temp_directory_path();
    return base / ("fuzz-project-" + std::to_string(getpid()) + ".json");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = projectPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        (void)kelvorn::pack::loadProject(path);
    } catch (const kelvorn::pack::ProjectError&) {
    }
    return 0;
}
