/*
 * Turns a ProjectorSettings record into indented JSON for inspection. FieldDumper walks the
 * settings' field table and converts each member by its C++ type through overloads, recursing into
 * nested form records and containers. Binary blobs and images are reduced to a size and SHA-384
 * digest rather than their content. Secret values appear only when show is set. A runtime JSON
 * object, when given, is merged into the top level.
 */
#include "tools/pack/dump.h"

#include "payload/payload_fields.h"
#include "payload/sha384.h"
#include "base/utf8.h"
#include "tools/pack/kex_info.h"

#include <nlohmann/json.hpp>

namespace kelvorn::pack {
namespace {

using Json = nlohmann::ordered_json;

// Stands in for every ProtectedValue, including each entry of a variables table, when secrets are
// not shown, so keys stay visible but values do not.
constexpr const char* kHidden = "(hidden: use --show-secrets)";

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

// An empty blob becomes JSON null; otherwise only the size and digest of the unscrambled bytes are
// shown.
Json blobInfo(const ScrambledBlob& blob) { return blob.empty() ? Json(nullptr) : bytesInfo(blob.unscrambled()); }

Json imageInfo(const CompressedImage& image) {
    if (image.empty()) return nullptr;
    const auto raw = image.decompressed();
    // A stream that does not inflate is still reported, with its stored (compressed) size in place
    // of a digest.
    if (!raw) return Json{{"error", "cannot be inflated"}, {"storedSize", image.data.size()}};
    return bytesInfo(*raw);
}

// A runtime module: its size and digest, the library name its linker recorded and the
// classes it declares (null and empty when the file does not say).
Json moduleInfo(const ScrambledBlob& blob) {
    if (blob.empty()) return nullptr;
    const auto bytes = blob.unscrambled();
    Json j = bytesInfo(bytes);
    const auto info = describeKex(bytes);
    // A missing or empty library name gives null, and unreadable module info gives an empty class
    // list, so every module entry has both keys.
    j["name"] = info && !info->libraryName.empty() ? Json(info->libraryName) : Json(nullptr);
    j["classes"] = info ? Json(info->classes) : Json::array();
    return j;
}

Json secret(const ProtectedValue& value, bool show) { return show ? Json(utf8(value.text())) : Json(kHidden); }

Json variables(const std::map<std::wstring, ProtectedValue>& table, bool show) {
    Json out = Json::object();
    // std::map iterates in wide-string order and ordered_json keeps insertion order, so the output
    // keys come out sorted.
    for (const auto& [name, value] : table) out[utf8(name)] = secret(value, show);
    return out;
}

// One field's value as dump shows it, by its member's type.
struct FieldDumper {
    bool showSecrets;

    Json value(std::int32_t v) const { return v; }
    Json value(bool v) const { return v; }
    Json value(const std::wstring& v) const { return utf8(v); }
    Json value(const ScrambledBlob& v) const { return blobInfo(v); }
    Json value(const CompressedImage& v) const { return imageInfo(v); }
    Json value(const ProtectedValue& v) const { return secret(v, showSecrets); }
    Json value(const std::map<std::wstring, ProtectedValue>& v) const { return variables(v, showSecrets); }
    // A form is dumped with its own version and field table, so its fields are gated by the form's
    // version, not the settings' version.
    Json value(const FormDefinition& v) const { return record(v, kFormFields); }

    Json value(const std::vector<ScrambledBlob>& v) const {  // the runtime modules
        Json out = Json::array();
        for (const auto& m : v) out.push_back(moduleInfo(m));
        return out;
    }

    Json value(const std::map<std::wstring, ScrambledBlob>& v) const {
        Json out = Json::object();
        for (const auto& [name, blob] : v) out[utf8(name)] = blobInfo(blob);
        return out;
    }

    // Used for vectors of any other element type; the exact ScrambledBlob overload above wins for
    // module lists.
    template <typename T>
    Json value(const std::vector<T>& v) const {
        Json out = Json::array();
        for (const auto& each : v) out.push_back(value(each));
        return out;
    }

    template <typename T, std::size_t N>
    Json value(const std::array<T, N>& v) const {
        Json out = Json::array();
        for (const auto& each : v) out.push_back(value(each));
        return out;
    }

    // The version, then every field that version stores.
    template <typename Record, typename Fields>
    Json record(const Record& r, const Fields& fields) const {
        Json j;
        j["version"] = r.version;
        forEachField(fields, [&](const auto& field) {
            // A field added in a later version is left out entirely, not written as null, when the
            // record is older than field.since.
            if (r.version >= field.since) j[field.key] = value(r.*field.member);
            return true;
        });
        return j;
    }
};

}  // namespace

Json bytesInfo(const std::vector<std::uint8_t>& bytes) {
    Sha384Digest digest{};
    sha384(bytes, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (auto b : digest) {
        // High nibble first, so the byte 0xA3 becomes "a3" and the digest gives 96 lowercase hex
        // characters.
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0F]);
    }
    return Json{{"size", bytes.size()}, {"sha384", hex}};
}

std::string dumpPayload(const ProjectorSettings& s, bool show, const Json& runtime) {
    Json j = FieldDumper{show}.record(s, kSettingsFields);
    // update overwrites any settings key that the runtime object also has; a runtime value that is
    // not an object is ignored.
    if (runtime.is_object()) j.update(runtime);
    return j.dump(2) + "\n";
}

}  // namespace kelvorn::pack
