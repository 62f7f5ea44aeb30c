// Writing a payload: the authoring tool's side. The runtime only reads payloads and does
// not link this unit, nor zlib's deflate, which only CompressedImage::fromPlain needs.
#pragma once

#include "payload/payload.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kelvorn {

// Writes the payload (marker and settings record) of `settings`, each record in the
// layout of its own version (1..newest). The sink returns false to stop the writing;
// writePayload then returns false.
using PayloadSink = std::function<bool(std::span<const std::uint8_t>)>;
bool writePayload(const ProjectorSettings& settings, const PayloadSink& sink);
std::vector<std::uint8_t> serialisePayload(const ProjectorSettings& settings);

}  // namespace kelvorn
