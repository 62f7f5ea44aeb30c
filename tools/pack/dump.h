// `kelvorn-pack dump`: a projector's payload as JSON, in the keys of a project file.
#pragma once

#include "core/payload/payload.h"

#include <string>

namespace kelvorn::pack {

// Protected values (secure and global variables, the password, the reserved list) are
// shown deciphered only with `showSecrets`. Binary fields show their size and SHA-384
// digest (images: of the inflated BMP).
std::string dumpPayload(const ProjectorSettings& settings, bool showSecrets);

}  // namespace kelvorn::pack
