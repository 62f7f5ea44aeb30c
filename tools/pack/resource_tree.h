// The resources of an executable as a tree of type, name and language, read from a
// resource section and written back as one (the layout the Windows loader searches:
// named entries first in name order, then numbered entries in ascending order).
#pragma once

#include "tools/pack/le_bytes.h"

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace kelvorn::pack {

// A resource type or name: a number, or a name (kept as stored, in UTF-16).
struct ResourceId {
    std::u16string name;
    std::uint16_t number = 0;

    static ResourceId of(std::uint16_t number) { return {{}, number}; }
    static ResourceId named(std::u16string name) { return {std::move(name), 0}; }
    bool isName() const { return !name.empty(); }

    // Named entries sort before numbered ones, as the loader's binary search expects.
    std::strong_ordering operator<=>(const ResourceId& other) const {
        if (isName() != other.isName()) return isName() ? std::strong_ordering::less : std::strong_ordering::greater;
        if (isName()) return name.compare(other.name) <=> 0;
        return number <=> other.number;
    }
    bool operator==(const ResourceId&) const = default;
};

// Resource types of the Windows API (RT_*).
namespace resource_type {
inline constexpr std::uint16_t kIcon = 3;
inline constexpr std::uint16_t kGroupIcon = 14;
inline constexpr std::uint16_t kVersion = 16;
inline constexpr std::uint16_t kManifest = 24;
}  // namespace resource_type

inline constexpr std::uint16_t kEnglishUs = 0x0409;

struct ResourceData {
    Bytes bytes;
    std::uint32_t codePage = 0;
    bool operator==(const ResourceData&) const = default;
};

class ResourceTree {
public:
    using Languages = std::map<std::uint16_t, ResourceData>;
    using Names = std::map<ResourceId, Languages>;

    // The tree of a resource section that the image maps at `sectionRva`. Throws
    // FormatError when a directory, string or data entry lies outside the section or the
    // directories loop.
    static ResourceTree read(std::span<const std::uint8_t> section, std::uint32_t sectionRva);

    // The section's bytes for an image that maps it at `sectionRva`.
    Bytes write(std::uint32_t sectionRva) const;

    // Replaces every language of (type, name) with one entry.
    void put(const ResourceId& type, const ResourceId& name, std::uint16_t language, Bytes bytes);
    void remove(const ResourceId& type, const ResourceId& name);
    // The first language of (type, name), or null.
    const ResourceData* find(const ResourceId& type, const ResourceId& name) const;
    const Names* names(const ResourceId& type) const;

    bool operator==(const ResourceTree&) const = default;

private:
    std::map<ResourceId, Names> types_;
};

}  // namespace kelvorn::pack
