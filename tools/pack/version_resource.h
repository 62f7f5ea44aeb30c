// The version information resource: the numbers and texts Explorer shows in a file's
// properties and installers read, stored as Unicode strings in one string table
// (U.S. English, UTF-16).
#pragma once

#include "tools/pack/le_bytes.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn::pack {

struct VersionInfo {
    using Number = std::array<std::uint16_t, 4>;
    Number fileVersion{};
    Number productVersion{};
    // Stored name ("CompanyName", "FileVersion", ...) and text, in the order written.
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// The texts by the keys of a project file and the names they are stored under.
inline constexpr std::pair<const char*, const char16_t*> kVersionStringKeys[] = {
    {"companyName", u"CompanyName"},       {"fileDescription", u"FileDescription"},
    {"fileVersion", u"FileVersion"},       {"internalName", u"InternalName"},
    {"legalCopyright", u"LegalCopyright"}, {"originalFilename", u"OriginalFilename"},
    {"productName", u"ProductName"},       {"productVersion", u"ProductVersion"},
    {"comments", u"Comments"},
};

// "1.2.3.4" (one to four parts, each 0 to 65535; missing parts are 0), or nullopt.
std::optional<VersionInfo::Number> parseVersionNumber(const std::string& text);
std::string versionNumberText(const VersionInfo::Number& number);

Bytes versionResource(const VersionInfo& info);

// Throws FormatError when the resource is not version information.
VersionInfo readVersionResource(std::span<const std::uint8_t> resource);

}  // namespace kelvorn::pack
