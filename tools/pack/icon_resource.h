// Icon files (.ico) and the icon group resources made of them: each image of the file
// becomes an icon resource of its own, and the group lists them for the loader, which
// picks the size each place needs (window caption, taskbar, tray, Explorer).
#pragma once

#include "tools/pack/resource_tree.h"

#include <span>
#include <string>
#include <vector>

namespace kelvorn::pack {

struct IconImage {
    std::uint8_t width = 0, height = 0, colourCount = 0;  // 0 stands for 256 pixels
    std::uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a DIB without file header, or a PNG file, kept as it is
};

// The images of an .ico file. Throws FormatError saying what is wrong.
std::vector<IconImage> readIconFile(std::span<const std::uint8_t> file);

// Makes `images` the icon group `group`, replacing the group and the icons it named.
void putIconGroup(ResourceTree& tree, std::uint16_t group, const std::vector<IconImage>& images);

// The sizes of icon group `group` as "WxH" texts, "(png)" after compressed images; empty
// when the group is missing.
std::vector<std::string> iconGroupSizes(const ResourceTree& tree, std::uint16_t group);

}  // namespace kelvorn::pack
