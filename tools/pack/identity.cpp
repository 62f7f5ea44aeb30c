/*
 * Applies a project's player control, icon, version information and manifest to a runtime's
 * resource tree, checks whether a DLL can serve as the player, and describes those four resources
 * back as JSON for the dump. withIdentity parses the runtime, hands its ResourceTree to
 * applyIdentity and rebuilds the file. describeIdentity reads the same resource places through the
 * describe helpers, each of which gives JSON null when its resource is absent.
 */
#include "tools/pack/identity.h"

#include "base/utf8.h"
#include "tools/pack/dump.h"
#include "tools/pack/pe_file.h"

#include <algorithm>

namespace kelvorn::pack {
namespace {

using Json = nlohmann::ordered_json;

Json describePlayer(const ResourceData* player) {
    if (!player) return nullptr;
    try {
        // A player whose export directory names kStandInPlayerName is shown by that label; a DLL
        // that cannot be parsed falls through and is shown by its size and digest.
        if (PeFile(player->bytes).exportedFileName() == kStandInPlayerName) return "stand-in";
    } catch (const FormatError&) {
        // Not a DLL at all: described by its digest like any other.
    }
    return bytesInfo(player->bytes);
}

Json describeVersion(const ResourceData* resource) {
    if (!resource) return nullptr;
    VersionInfo info;
    try {
        info = readVersionResource(resource->bytes);
    } catch (const FormatError& e) {
        // A damaged version resource is reported inside the dump rather than ending it.
        return Json{{"error", e.what()}};
    }
    Json out;
    out["fileVersionNumber"] = versionNumberText(info.fileVersion);
    out["productVersionNumber"] = versionNumberText(info.productVersion);
    for (const auto& [name, text] : info.strings) {
        // String names the project knows are renamed to their project keys; any other name is
        // kept, converted to UTF-8.
        std::string key = wideToUtf8(utf16ToWide(name));
        for (const auto& [projectKey, stored] : kVersionStringKeys) {
            if (name == stored) key = projectKey;
        }
        out[key] = wideToUtf8(utf16ToWide(text));
    }
    return out;
}

Json describeManifest(const ResourceData* resource) {
    if (!resource) return nullptr;
    // The manifest bytes are read as text, and only the three options the project controls are
    // shown.
    const ManifestOptions options = readManifest(std::string(resource->bytes.begin(), resource->bytes.end()));
    return Json{{"dpiAware", options.dpiAware},
                {"executionLevel", options.executionLevel},
                {"commonControls", options.commonControls6}};
}

}  // namespace

std::string playerProblem(const Bytes& dll) {
    try {
        const PeFile file(dll);
        // The checks run in the order architecture, kind, exports, so the first problem found is
        // the one reported; an empty string means the DLL is usable.
        if (!file.is32Bit() || !file.isI386()) return "not a 32-bit DLL (the runtime is a 32-bit program)";
        if (!file.isDll()) return "a program, not a DLL";
        const auto names = file.exportNames();
        if (std::find(names.begin(), names.end(), "DllGetClassObject") == names.end()) {
            return "exports no DllGetClassObject (not an in-process control)";
        }
        return {};
    } catch (const FormatError& e) {
        return std::string("not a DLL: ") + e.what();
    }
}

void applyIdentity(ResourceTree& tree, const ExecutableIdentity& identity) {
    // A part replaces its resource only when the project sets it; absent parts leave the runtime's
    // own resources in place.
    if (identity.player) tree.put(kBinType, ResourceId::of(kPlayerResource), kEnglishUs, *identity.player);
    if (identity.icon) putIconGroup(tree, kAppIconGroup, *identity.icon);
    if (identity.versionInfo) {
        // Version information always goes to resource number 1, the place describeIdentity reads
        // it from.
        tree.put(ResourceId::of(resource_type::kVersion), ResourceId::of(1), kEnglishUs, versionResource(*identity.versionInfo));
    }
    if (identity.manifest) {
        const std::string text = manifestText(*identity.manifest);
        tree.put(ResourceId::of(resource_type::kManifest), ResourceId::of(kManifestResource), kEnglishUs,
                 Bytes(text.begin(), text.end()));
    }
}

Bytes withIdentity(Bytes runtime, const ExecutableIdentity& identity) {
    // An empty identity returns the bytes untouched without parsing them, so a runtime PeFile
    // cannot read still passes through here.
    if (identity.empty()) return runtime;
    const PeFile file(std::move(runtime));
    ResourceTree tree = file.resources();
    applyIdentity(tree, identity);
    return file.withResources(tree);
}

std::string keyHolding(const ExecutableIdentity& identity, std::span<const std::uint8_t> needle) {
    // The player, the icon images and the serialised version resource are searched in that order,
    // and the first match names the key; the manifest is not searched.
    const auto holds = [&](const Bytes& bytes) {
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
    };
    if (identity.player && holds(*identity.player)) return "player";
    if (identity.icon && std::any_of(identity.icon->begin(), identity.icon->end(),
                                     [&](const IconImage& image) { return holds(image.data); })) {
        return "icon";
    }
    if (identity.versionInfo && holds(versionResource(*identity.versionInfo))) return "versionInfo";
    return {};
}

Json describeIdentity(const ResourceTree& tree) {
    Json out;
    out["player"] = describePlayer(tree.find(kBinType, ResourceId::of(kPlayerResource)));
    // An array of size texts, empty when the runtime has no application icon group.
    out["icon"] = iconGroupSizes(tree, kAppIconGroup);
    out["versionInfo"] = describeVersion(tree.find(ResourceId::of(resource_type::kVersion), ResourceId::of(1)));
    out["manifest"] = describeManifest(tree.find(ResourceId::of(resource_type::kManifest), ResourceId::of(kManifestResource)));
    return out;
}

}  // namespace kelvorn::pack
