/*
 * Reads .ico files and moves their images into, and back out of, the icon group resources of a
 * ResourceTree. readIconFile checks an .ico's 6-byte directory and its 16-byte entries, then
 * copies each image's bytes as they stand. putIconGroup stores each image as an icon resource
 * under a free number and writes a group directory of 14-byte entries naming those numbers.
 * iconGroupSizes walks such a directory to show what it holds. groupMembers lets putIconGroup drop
 * the icons a group named before it writes the new ones.
 */
#include "tools/pack/icon_resource.h"

#include <algorithm>
#include <set>

namespace kelvorn::pack {
namespace {

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when the data starts with the 8-byte PNG signature; shorter data is never PNG.
bool isPng(std::span<const std::uint8_t> data) {
    return data.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
}

// Width and height bytes store 256 as 0, so 0 maps to 256 and any other value maps to itself.
std::size_t pixels(std::uint8_t stored) { return stored ? stored : 256; }

// The icon resources a group names.
std::vector<std::uint16_t> groupMembers(const ResourceTree& tree, std::uint16_t group) {
    std::vector<std::uint16_t> members;
    const ResourceData* data = tree.find(ResourceId::of(resource_type::kGroupIcon), ResourceId::of(group));
    if (!data) return members;
    // The count sits at offset 4 of the group directory, and each entry's icon number at offset 12
    // of its 14-byte entry; readU16 throws FormatError when the stored data is shorter than the
    // count says.
    const std::size_t count = readU16(data->bytes, 4);
    for (std::size_t i = 0; i < count; ++i) members.push_back(readU16(data->bytes, kIconDirSize + i * kGroupEntrySize + 12));
    return members;
}

}  // namespace

std::vector<IconImage> readIconFile(std::span<const std::uint8_t> file) {
    // The directory's reserved word must be 0 and its type 1, the value that marks an icon file
    // rather than a cursor file.
    if (file.size() < kIconDirSize || readU16(file, 0) != 0 || readU16(file, 2) != 1) {
        throw FormatError("not an icon file (.ico)");
    }
    const std::size_t count = readU16(file, 4);
    if (count == 0) throw FormatError("the icon file holds no image");
    // All entries must fit before any is read: 3 images need 6 + 3 * 16 = 54 bytes.
    if (file.size() < kIconDirSize + count * kFileEntrySize) throw FormatError("the icon file is truncated");
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kIconDirSize + i * kFileEntrySize;
        IconImage image;
        const auto header = slice(file, entry, kFileEntrySize);
        image.width = header[0];
        image.height = header[1];
        image.colourCount = header[2];
        image.planes = readU16(header, 4);
        image.bitCount = readU16(header, 6);
        const std::uint32_t size = readU32(header, 8);
        const std::uint32_t offset = readU32(header, 12);
        // The check is written as a subtraction so that a huge offset plus size cannot wrap around
        // and slip past it.
        if (offset > file.size() || file.size() - offset < size) {
            throw FormatError("image " + std::to_string(i + 1) + " lies past the end of the icon file");
        }
        const auto data = file.subspan(offset, size);
        // A bitmap image begins with a 40-byte header whose first field holds its own size, 40;
        // anything else that is not PNG is refused.
        if (!isPng(data) && (size < 40 || readU32(data, 0) != 40)) {
            throw FormatError("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG image");
        }
        image.data.assign(data.begin(), data.end());
        images.push_back(std::move(image));
    }
    return images;
}

void putIconGroup(ResourceTree& tree, std::uint16_t group, const std::vector<IconImage>& images) {
    const ResourceId iconType = ResourceId::of(resource_type::kIcon);
    // The old members are removed first, so their numbers count as free when new numbers are
    // handed out below.
    for (std::uint16_t member : groupMembers(tree, group)) tree.remove(iconType, ResourceId::of(member));
    std::set<std::uint16_t> taken;
    if (const auto* icons = tree.names(iconType)) {
        for (const auto& [id, languages] : *icons) taken.insert(id.number);
    }

    Bytes directory;
    appendU16(directory, 0);
    appendU16(directory, 1);
    appendU16(directory, static_cast<std::uint16_t>(images.size()));
    // Numbers are handed out from 1 upward, skipping any icon still in the tree: with 1, 2 and 5
    // taken, three images get 3, 4 and 6.
    std::uint16_t next = 1;
    for (const IconImage& image : images) {
        while (taken.count(next)) ++next;
        taken.insert(next);
        directory.push_back(image.width);
        directory.push_back(image.height);
        directory.push_back(image.colourCount);
        // This is the reserved byte; a group entry differs from a file entry only in ending with
        // the icon's resource number instead of a file offset.
        directory.push_back(0);
        appendU16(directory, image.planes);
        appendU16(directory, image.bitCount);
        appendU32(directory, static_cast<std::uint32_t>(image.data.size()));
        appendU16(directory, next);
        tree.put(iconType, ResourceId::of(next), kEnglishUs, image.data);
    }
    // The group is written last, after every icon it names is already in the tree.
    tree.put(ResourceId::of(resource_type::kGroupIcon), ResourceId::of(group), kEnglishUs, std::move(directory));
}

std::vector<std::string> iconGroupSizes(const ResourceTree& tree, std::uint16_t group) {
    std::vector<std::string> sizes;
    const ResourceData* data = tree.find(ResourceId::of(resource_type::kGroupIcon), ResourceId::of(group));
    if (!data) return sizes;
    const std::size_t count = readU16(data->bytes, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = slice(data->bytes, kIconDirSize + i * kGroupEntrySize, kGroupEntrySize);
        // A stored 0 by 0 reads as "256x256".
        std::string text = std::to_string(pixels(entry[0])) + "x" + std::to_string(pixels(entry[1]));
        const ResourceData* icon = tree.find(ResourceId::of(resource_type::kIcon), ResourceId::of(readU16(entry, 12)));
        // "(missing)" marks an entry whose icon number has no icon resource in the tree.
        if (!icon) text += " (missing)";
        else if (isPng(icon->bytes)) text += " (png)";
        sizes.push_back(text);
    }
    return sizes;
}

}  // namespace kelvorn::pack
