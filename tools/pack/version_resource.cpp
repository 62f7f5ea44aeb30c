/*
 * Builds and parses the binary version-information resource as a tree of nodes, each a 16-bit
 * length, value length and type, a zero-terminated UTF-16 name, then a value and children on
 * 4-byte boundaries. versionResource builds from the leaves up: one text node per string inside a
 * single string table, then the StringFileInfo and VarFileInfo groups under a VS_VERSION_INFO root
 * whose value is the fixed block. readVersionResource walks the same layout back with readNode and
 * textOf.
 */
#include "tools/pack/version_resource.h"

#include <charconv>

namespace kelvorn::pack {
namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;
constexpr char16_t kTableName[] = u"040904B0";  // U.S. English, UTF-16
constexpr std::uint32_t kTranslation = 0x04B00409;

void appendText(Bytes& out, const std::u16string& text) {
    for (char16_t c : text) appendU16(out, c);
    appendU16(out, 0);
}

// One node of the version tree: length, value length, type, name, value, children, each
// part on a 4-byte boundary. Strings give their value length in characters.
Bytes node(const std::u16string& name, const Bytes& value, std::uint16_t valueLength, std::uint16_t type,
           const std::vector<Bytes>& children = {}) {
    Bytes out;
    // A placeholder, overwritten once the whole node is built. For example, name "A" with no value
    // or children is 6 header bytes plus 4 name bytes, padded to 12, so 12 is written.
    appendU16(out, 0);
    appendU16(out, valueLength);
    appendU16(out, type);
    appendText(out, name);
    padTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding before each child keeps every child 4-byte aligned, which readNode relies on
        // through alignUp.
        padTo(out, 4);
        out.insert(out.end(), child.begin(), child.end());
    }
    writeU16(out, 0, static_cast<std::uint16_t>(out.size()));
    return out;
}

Bytes fixedInfo(const VersionInfo& info) {
    Bytes out;
    appendU32(out, kFixedSignature);
    appendU32(out, 0x00010000);
    const auto& f = info.fileVersion;
    const auto& p = info.productVersion;
    appendU32(out, static_cast<std::uint32_t>(f[0]) << 16 | f[1]);
    appendU32(out, static_cast<std::uint32_t>(f[2]) << 16 | f[3]);
    appendU32(out, static_cast<std::uint32_t>(p[0]) << 16 | p[1]);
    appendU32(out, static_cast<std::uint32_t>(p[2]) << 16 | p[3]);
    appendU32(out, 0x3F);     // every flag is meaningful, none set: a release build
    appendU32(out, 0);
    appendU32(out, 0x40004);  // Windows NT, 32-bit Windows
    appendU32(out, 1);        // an application
    for (int i = 0; i < 3; ++i) appendU32(out, 0);  // subtype, date
    return out;
}

struct Node {
    std::u16string name;
    std::span<const std::uint8_t> value;
    std::vector<std::span<const std::uint8_t>> children;
};

Node readNode(std::span<const std::uint8_t> data) {
    const std::size_t length = readU16(data, 0);
    const std::size_t valueLength = readU16(data, 2);
    const std::uint16_t type = readU16(data, 4);
    const auto whole = slice(data, 0, length);
    Node node;
    std::size_t at = 6;
    // The name runs to its zero terminator, and at + 2 then steps past that terminator before
    // aligning.
    for (char16_t c; (c = static_cast<char16_t>(readU16(whole, at))) != 0; at += 2) node.name.push_back(c);
    at = alignUp(at + 2, 4);
    // Text values count UTF-16 characters, so valueLength 3 ("Hi" plus terminator) spans 6 bytes;
    // binary values count bytes.
    const std::size_t valueBytes = type == kText ? valueLength * 2 : valueLength;
    if (at < length) node.value = slice(whole, at, valueBytes);
    at = alignUp(at + valueBytes, 4);
    // Children are read while a full 6-byte header still fits. A length under 6 would leave `at`
    // stuck or moving backwards, so it is rejected.
    while (at + 6 <= length) {
        const std::size_t childLength = readU16(whole, at);
        if (childLength < 6) throw FormatError("bad version information");
        node.children.push_back(slice(whole, at, childLength));
        at = alignUp(at + childLength, 4);
    }
    return node;
}

std::u16string textOf(std::span<const std::uint8_t> value) {
    std::u16string text;
    // Stops at the first zero character or when fewer than 2 bytes remain, so the terminator is
    // never part of the text.
    for (std::size_t at = 0; at + 1 < value.size(); at += 2) {
        const auto c = static_cast<char16_t>(readU16(value, at));
        if (!c) break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

std::optional<VersionInfo::Number> parseVersionNumber(const std::string& text) {
    VersionInfo::Number number{};
    std::size_t part = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (true) {
        unsigned value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // A part that is not digits, is above 65535, or is a fifth part is refused; "1." fails
        // because from_chars finds no digits after the dot.
        if (error != std::errc() || value > 0xFFFF || part == 4) return std::nullopt;
        number[part++] = static_cast<std::uint16_t>(value);
        // Parts not given stay 0, so "1.2" yields 1.2.0.0.
        if (next == end) return number;
        if (*next != '.') return std::nullopt;
        at = next + 1;
    }
}

std::string versionNumberText(const VersionInfo::Number& n) {
    return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
}

Bytes versionResource(const VersionInfo& info) {
    std::vector<Bytes> strings;
    for (const auto& [name, text] : info.strings) {
        Bytes value;
        appendText(value, text);
        // The value length counts the terminator that appendText adds.
        strings.push_back(node(name, value, static_cast<std::uint16_t>(text.size() + 1), kText));
    }
    const Bytes table = node(kTableName, {}, 0, kText, strings);
    Bytes translation;
    appendU32(translation, kTranslation);
    const Bytes var = node(u"Translation", translation, 4, kBinary);
    const Bytes fixed = fixedInfo(info);
    return node(u"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), kBinary,
                {node(u"StringFileInfo", {}, 0, kText, {table}), node(u"VarFileInfo", {}, 0, kText, {var})});
}

VersionInfo readVersionResource(std::span<const std::uint8_t> resource) {
    const Node root = readNode(resource);
    // 52 bytes is the thirteen 32-bit words that fixedInfo writes.
    if (root.name != u"VS_VERSION_INFO" || root.value.size() < 52 || readU32(root.value, 0) != kFixedSignature) {
        throw FormatError("not version information");
    }
    VersionInfo info;
    const auto number = [&](std::size_t at) {
        const std::uint32_t high = readU32(root.value, at), low = readU32(root.value, at + 4);
        return VersionInfo::Number{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                                   static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
    };
    // The offsets follow fixedInfo's layout: signature at 0, another word at 4, file version at 8
    // and product version at 16.
    info.fileVersion = number(8);
    info.productVersion = number(16);
    for (const auto& child : root.children) {
        const Node group = readNode(child);
        // VarFileInfo and any other group are skipped, and only the first string table is read.
        if (group.name != u"StringFileInfo" || group.children.empty()) continue;
        for (const auto& entry : readNode(group.children.front()).children) {
            const Node string = readNode(entry);
            info.strings.emplace_back(string.name, textOf(string.value));
        }
    }
    return info;
}

}  // namespace kelvorn::pack
