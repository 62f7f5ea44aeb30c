// Authenticode signing of a finished projector by the platform's tools: osslsigncode
// (Linux; on Windows when the SDK's signtool is not on the PATH) or signtool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvorn::pack {

struct SigningRequest {
    std::filesystem::path certificate;                 // a PKCS#12 file (.pfx, .p12)
    std::optional<std::filesystem::path> passwordFile;  // its password on the first line
};

// Signs `file` in place (through a signed copy beside it). Empty on success, else what
// went wrong, the signing tool's own message included.
std::string signFile(const std::filesystem::path& file, const SigningRequest& request);

}  // namespace kelvorn::pack
