// What a project changes in the runtime it is packed with: the player control it carries,
// its icon, its version information and its manifest. Each is optional; a project with
// none of them leaves the runtime byte for byte as it is.
#pragma once

#include "tools/pack/icon_resource.h"
#include "tools/pack/manifest_resource.h"
#include "tools/pack/version_resource.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelvorn::pack {

// Resources the runtime itself reads.
inline constexpr std::uint16_t kAppIconGroup = 107;
inline constexpr std::uint16_t kPlayerResource = 135;
inline const ResourceId kBinType = ResourceId::named(u"BIN");

// The name the stand-in player's export directory gives it.
inline constexpr const char* kStandInPlayerName = "kelvorn-standin-player.dll";

struct ExecutableIdentity {
    std::optional<Bytes> player;
    std::optional<std::vector<IconImage>> icon;
    std::optional<VersionInfo> versionInfo;
    std::optional<ManifestOptions> manifest;

    bool empty() const { return !player && !icon && !versionInfo && !manifest; }
};

// Empty when `dll` can serve as the player control, else why not ("a 64-bit DLL", ...).
std::string playerProblem(const Bytes& dll);

void applyIdentity(ResourceTree& tree, const ExecutableIdentity& identity);

// The runtime with the identity applied to its resources (the runtime itself when the
// identity is empty). Throws FormatError when the runtime cannot be edited.
Bytes withIdentity(Bytes runtime, const ExecutableIdentity& identity);

// The project key whose data holds `needle` ("player", "icon", ...), or empty.
std::string keyHolding(const ExecutableIdentity& identity, std::span<const std::uint8_t> needle);

// The player, icon sizes, version information and manifest found in an executable's
// resources, in the keys of a project file.
nlohmann::ordered_json describeIdentity(const ResourceTree& tree);

}  // namespace kelvorn::pack
