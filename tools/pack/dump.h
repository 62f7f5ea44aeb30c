// `kelvorn-pack dump`: a projector's payload as JSON, in the keys of a project file.
#pragma once

#include "payload/payload.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kelvorn::pack {

// Protected values (secure and global variables, the password, the reserved list) are
// shown deciphered only with `showSecrets`. Binary fields show their size and SHA-384
// digest (images: of the inflated BMP). The keys of `runtime`, when it is an object (what
// the projector's runtime carries), follow the payload's.
// {"size": N, "sha384": "..."} of some bytes, as the dump shows files.
nlohmann::ordered_json bytesInfo(const std::vector<std::uint8_t>& bytes);

std::string dumpPayload(const ProjectorSettings& settings, bool showSecrets, const nlohmann::ordered_json& runtime = nullptr);

}  // namespace kelvorn::pack
