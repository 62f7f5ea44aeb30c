// The application manifest (resource 24, 1): the rights the program asks for, whether it
// draws for the screen's DPI itself, and the themed common controls.
#pragma once

#include <string>

namespace kelvorn::pack {

struct ManifestOptions {
    bool dpiAware = false;                    // per-monitor where the system has it, else system-wide
    std::string executionLevel = "asInvoker";  // or highestAvailable, requireAdministrator
    bool commonControls6 = true;
};

inline constexpr int kManifestResource = 1;

bool isExecutionLevel(const std::string& level);

std::string manifestText(const ManifestOptions& options);

// What a manifest (ours or any other) asks for, as far as these options go.
ManifestOptions readManifest(const std::string& text);

}  // namespace kelvorn::pack
