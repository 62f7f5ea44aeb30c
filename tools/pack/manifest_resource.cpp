/*
 * Builds the application manifest XML from ManifestOptions and reads those options back out of
 * manifest text. manifestText emits fixed XML with the execution level inserted as given, plus
 * optional DPI and common-controls blocks. readManifest does no XML parsing: it finds the first
 * matching element or attribute by plain string search, so it recognises the layout manifestText
 * writes and manifests written in the same style.
 */
#include "tools/pack/manifest_resource.h"

namespace kelvorn::pack {
namespace {

// Name of the themed common-controls assembly; manifestText writes it, and readManifest takes its
// presence anywhere in the text as the option being on.
constexpr const char* kCommonControls = "Microsoft.Windows.Common-Controls";

// The text between `<element ...>` and the next '<', or empty.
std::string elementText(const std::string& xml, const std::string& element) {
    const auto open = xml.find("<" + element);
    if (open == std::string::npos) return {};
    const auto start = xml.find('>', open);
    // When no '>' follows the opening tag, start is npos, end is set to npos as well, and the
    // result is empty.
    const auto end = start == std::string::npos ? start : xml.find('<', start);
    return end == std::string::npos ? std::string() : xml.substr(start + 1, end - start - 1);
}

std::string attribute(const std::string& xml, const std::string& element, const std::string& name) {
    const auto open = xml.find("<" + element);
    if (open == std::string::npos) return {};
    const auto close = xml.find('>', open);
    const auto at = xml.find(name + "=\"", open);
    // A match past the tag's closing '>' belongs to a later element, so it is ignored. For
    // `<requestedExecutionLevel level="asInvoker" .../>` start lands just past `level="` and the
    // result is asInvoker.
    if (at == std::string::npos || at > close) return {};
    const auto start = at + name.size() + 2;
    const auto end = xml.find('"', start);
    return end == std::string::npos ? std::string() : xml.substr(start, end - start);
}

// Lowercases ASCII letters only, then looks past leading whitespace: "true/pm" and " PerMonitorV2,
// PerMonitor" both give true, while "false" and "System" give false.
bool startsWithTrue(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text.compare(first, 4, "true") == 0 || text.compare(first, 3, "per") == 0);
}

}  // namespace

bool isExecutionLevel(const std::string& level) {
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

std::string manifestText(const ManifestOptions& options) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
        "    <security>\n"
        "      <requestedPrivileges>\n"
        "        <requestedExecutionLevel level=\"" + options.executionLevel + "\" uiAccess=\"false\"/>\n"
        "      </requestedPrivileges>\n"
        "    </security>\n"
        "  </trustInfo>\n"
        "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
        "    <application>\n"
        "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\n"
        "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\n"
        "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\n"
        "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\n"
        "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\n"
        "    </application>\n"
        "  </compatibility>\n";
    if (options.dpiAware) {
        // Older systems read dpiAware ("true/pm": per monitor where they can); newer ones
        // read dpiAwareness and take the first value they know.
        xml +=
            "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
            "    <windowsSettings>\n"
            "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
            "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>\n"
            "    </windowsSettings>\n"
            "  </application>\n";
    }
    if (options.commonControls6) {
        xml += std::string(
                   "  <dependency>\n"
                   "    <dependentAssembly>\n"
                   "      <assemblyIdentity type=\"win32\" name=\"") + kCommonControls +
               "\" version=\"6.0.0.0\"\n"
               "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
               "    </dependentAssembly>\n"
               "  </dependency>\n";
    }
    return xml + "</assembly>\n";
}

ManifestOptions readManifest(const std::string& text) {
    ManifestOptions options;
    // Either element turns the option on, so a manifest that carries only the newer dpiAwareness
    // element still counts as DPI-aware.
    options.dpiAware = startsWithTrue(elementText(text, "dpiAware")) || startsWithTrue(elementText(text, "dpiAwareness"));
    // Without the attribute this is empty, not the asInvoker default.
    options.executionLevel = attribute(text, "requestedExecutionLevel", "level");
    options.commonControls6 = text.find(kCommonControls) != std::string::npos;
    return options;
}

}  // namespace kelvorn::pack
