/*
 * Reads a JSON project file into a Project: the projector's payload settings and forms, plus the
 * player, icon, version information and manifest the runtime carries. loadProject makes a Loader,
 * which parses the whole file and reads the object's version. It then builds a table of accepted
 * keys, made of hand-written entries plus one per payload-table entry, and applies every key of
 * the object through that table; forms repeat this with their own version and table. Each check
 * throws ProjectError, prefixed with the project path and a dotted key path such as
 * forms[0].movie, so the first problem ends the load.
 */
#include "tools/pack/project.h"

#include "payload/payload_fields.h"
#include "base/utf8.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace kelvorn::pack {

namespace fs = std::filesystem;
using nlohmann::json;

// Goes through u8string so that paths round-trip as UTF-8 on every platform, both in messages and
// in project text.
std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromText(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

namespace {

// One key of a project object: the lowest record version that stores it and how its
// value is taken over.
struct Field {
    const char* key;
    // A key whose from is above the record's version is refused, not ignored.
    int from;
    // Called with the key's value and its dotted path; it checks the value and stores it, or
    // throws through fail.
    std::function<void(const json&, const std::string&)> apply;
};

class Loader {
public:
    // label_ is the project path in UTF-8 and starts every error message; dir_ is the folder that
    // relative paths are resolved against.
    Loader(const fs::path& file, fs::path standardModules)
        : file_(file), dir_(file.parent_path()), label_(pathText(file)), standardModules_(std::move(standardModules)) {}

    Project load() {
        const json root = parseFile();
        if (!root.is_object()) fail("", "the project must be a JSON object");
        Project project;
        ProjectorSettings& s = project.settings;
        ExecutableIdentity& identity = project.identity;
        // Read before the table is applied so that applyFields can refuse keys the declared
        // version does not store; a missing version means the newest.
        s.version = versionOf(root, "", kNewestSettingsVersion);
        // The lambdas capture s and identity by reference. They run only inside this call, while
        // project is alive.
        std::vector<Field> fields = {
            {"version", 1, [](const json&, const std::string&) {}},
            // The standard modules by name, stored with the runtime modules.
            {"modules", 2, [&](const json& v, const std::string& at) { standardModules(v, at, s); }},
            // Not payload fields: what the runtime carries, in any version.
            {"player", 1, [&](const json& v, const std::string& at) { identity.player = player(v, at); }},
            {"icon", 1, [&](const json& v, const std::string& at) { identity.icon = icon(v, at); }},
            {"versionInfo", 1, [&](const json& v, const std::string& at) { identity.versionInfo = versionInfo(v, at); }},
            {"manifest", 1, [&](const json& v, const std::string& at) { identity.manifest = manifest(v, at); }},
        };
        // Payload keys are appended after the hand-written ones. applyFields keeps the last match,
        // so a payload key with one of these names would take over.
        addPayloadFields(fields, s, kSettingsFields);
        applyFields(root, "", "settings", s.version, fields);
        // Checked after the keys are applied, so errors inside forms or other keys are reported
        // first.
        if (!root.contains("forms")) fail("forms", "missing (a projector needs at least one form)");
        return project;
    }

private:
    [[noreturn]] void fail(const std::string& field, const std::string& message) const {
        // Example: field "icon" with message "expected a path (string)" gives "<project path>:
        // icon: expected a path (string)".
        throw ProjectError(label_ + ": " + (field.empty() ? "" : field + ": ") + message);
    }

    json parseFile() const {
        std::ifstream in(file_, std::ios::binary);
        if (!in) fail("", "cannot open the project file");
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) fail("", "cannot read the project file");
        try {
            return json::parse(content, nullptr, true, /*ignore_comments=*/true);
        } catch (const json::exception& e) {
            // Not only parse_error: a number too large for a double ("1e999") is reported
            // as out_of_range while parsing. e.what() reads
            // "[json.exception.parse_error.101] parse error at line 3, ..."; the tag is noise.
            const std::string what = e.what();
            const auto tagEnd = what.find("] ");
            fail("", "not valid JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)));
        }
    }

    // Builds dotted paths: join("", "icon") is "icon", and join("forms[0]", "movie") is
    // "forms[0].movie".
    static std::string join(const std::string& at, const std::string& key) { return at.empty() ? key : at + "." + key; }

    int versionOf(const json& object, const std::string& at, int newest) const {
        if (!object.contains("version")) return newest;
        // An explicit version must be an integer from 1 up to the newest version this loader
        // knows.
        return integer(object["version"], join(at, "version"), 1, newest);
    }

    void applyFields(const json& object, const std::string& at, const char* record, int version,
                     const std::vector<Field>& fields) const {
        for (const auto& [key, value] : object.items()) {
            const Field* field = nullptr;
            for (const auto& f : fields) {
                // There is no early break, so the last matching entry wins.
                if (key == f.key) field = &f;
            }
            const std::string where = join(at, key);
            if (!field) fail(where, "unknown key");
            // Example: settings at version 1 with a key whose from is 2 fail with "not stored by
            // settings version 1 (needs version 2 or later)".
            if (version < field->from) {
                // Silently dropping it would build a projector other than the one described.
                fail(where, std::string("not stored by ") + record + " version " + std::to_string(version) +
                                " (needs version " + std::to_string(field->from) + " or later)");
            }
            field->apply(value, where);
        }
    }

    // --- payload fields

    // One entry per field of the table, taking the project's value into the field's member.
    template <typename Record, typename Fields>
    void addPayloadFields(std::vector<Field>& out, Record& r, const Fields& table) const {
        // The entry copies field by value but holds r by reference, so r must outlive the vector.
        // Both callers build and apply the vector inside the same function as the record.
        forEachField(table, [&](const auto& field) {
            out.push_back({field.key, field.since,
                           [this, &r, field](const json& v, const std::string& at) { take(field, r.*field.member, v, at); }});
            return true;
        });
    }

    template <typename Entry>
    void take(const Entry& field, std::int32_t& member, const json& v, const std::string& at) const {
        // An integer member is either a colour (0 to 0xFFFFFF) or a plain integer bounded by the
        // entry's min and max.
        member = field.kind == FieldKind::colour ? colour(v, at) : integer(v, at, field.min, field.max);
    }
    template <typename Entry>
    void take(const Entry& field, ScrambledBlob& member, const json& v, const std::string& at) const {
        // Movie fields must be SWF files. Other blob fields accept any file and keep the kind the
        // member already has, which is read before the member is overwritten.
        member = field.kind == FieldKind::movie ? movie(v, at)
                                                : ScrambledBlob::fromPlain(readFile(resolve(v, at), at), member.kind());
    }
    template <typename Entry>
    void take(const Entry&, CompressedImage& member, const json& v, const std::string& at) const {
        // The image keeps the kind of the member's current data.
        member = bitmap(v, at, member.data.kind());
    }
    template <typename Entry>
    void take(const Entry&, bool& member, const json& v, const std::string& at) const { member = boolean(v, at); }
    template <typename Entry>
    void take(const Entry&, std::wstring& member, const json& v, const std::string& at) const { member = text(v, at); }
    template <typename Entry>
    void take(const Entry&, ProtectedValue& member, const json& v, const std::string& at) const {
        member = ProtectedValue::fromText(text(v, at));
    }
    template <typename Entry>
    void take(const Entry&, std::map<std::wstring, ProtectedValue>& member, const json& v, const std::string& at) const {
        member = variables(v, at);
    }
    template <typename Entry, std::size_t N>
    void take(const Entry&, std::array<std::int32_t, N>& member, const json& v, const std::string& at) const {
        integers(v, at, member);
    }
    template <typename Entry, std::size_t N>
    void take(const Entry&, std::array<std::wstring, N>& member, const json& v, const std::string& at) const {
        texts(v, at, member);
    }
    template <typename Entry>
    void take(const Entry&, std::vector<FormDefinition>& member, const json& v, const std::string& at) const {
        forms(v, at, member);
    }
    template <typename Entry>
    void take(const Entry&, std::vector<ScrambledBlob>& member, const json& v, const std::string& at) const {
        modules(v, at, member);
    }
    template <typename Entry>
    void take(const Entry&, std::vector<ProtectedValue>& member, const json& v, const std::string& at) const {
        reservedList(v, at, member);
    }
    template <typename Entry>
    void take(const Entry&, std::map<std::wstring, ScrambledBlob>& member, const json& v, const std::string& at) const {
        embeddedFiles(v, at, member);
    }

    // --- values

    std::int32_t integer(const json& v, const std::string& at,
                         std::int64_t low = std::numeric_limits<std::int32_t>::min(),
                         std::int64_t high = std::numeric_limits<std::int32_t>::max()) const {
        if (!v.is_number_integer()) fail(at, "expected an integer");
        std::int64_t n;
        // Unsigned JSON numbers are compared before conversion, so a value such as
        // 18446744073709551615 is reported as out of range instead of wrapping to -1.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(high)) fail(at, outOfRange(low, high));
            n = static_cast<std::int64_t>(u);
        } else {
            n = v.get<std::int64_t>();
        }
        // Example: for a colour, 16777216 fails with "value out of range (0 to 16777215)".
        if (n < low || n > high) fail(at, outOfRange(low, high));
        return static_cast<std::int32_t>(n);
    }

    static std::string outOfRange(std::int64_t low, std::int64_t high) {
        return "value out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    }

    std::int32_t nonNegative(const json& v, const std::string& at) const {
        return integer(v, at, 0, std::numeric_limits<std::int32_t>::max());
    }

    std::int32_t colour(const json& v, const std::string& at) const { return integer(v, at, 0, 0xFFFFFF); }

    bool boolean(const json& v, const std::string& at) const {
        if (!v.is_boolean()) fail(at, "expected true or false");
        return v.get<bool>();
    }

    std::wstring text(const json& v, const std::string& at) const {
        if (!v.is_string()) fail(at, "expected a string");
        const std::string& utf8 = v.get_ref<const std::string&>();
        // Stored strings end at their first zero byte.
        if (utf8.find('\0') != std::string::npos) fail(at, "contains a zero character");
        // utf8ToWide gives no value for bytes that are not valid UTF-8.
        auto wide = utf8ToWide(utf8);
        if (!wide) fail(at, "not valid UTF-8");
        return *wide;
    }

    template <std::size_t N>
    void integers(const json& v, const std::string& at, std::array<std::int32_t, N>& out) const {
        // The array length must equal N exactly. Each element may use the full signed 32-bit range
        // and is reported as at[i].
        if (!v.is_array() || v.size() != N) fail(at, "expected an array of " + std::to_string(N) + " integers");
        for (std::size_t i = 0; i < N; ++i) out[i] = integer(v[i], at + "[" + std::to_string(i) + "]");
    }

    // --- files

    fs::path resolve(const json& v, const std::string& at) const {
        // An empty string is refused. A relative path is joined to the project file's folder, not
        // to the current directory.
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) fail(at, "expected a path (string)");
        const fs::path p = pathFromText(v.get<std::string>());
        return p.is_absolute() ? p : dir_ / p;
    }

    std::vector<std::uint8_t> readFile(const fs::path& path, const std::string& at) const {
        std::error_code ec;
        // A file-system error counts as "not a regular file"; exists then only chooses the
        // wording.
        if (!fs::is_regular_file(path, ec)) {
            fail(at, "\"" + pathText(path) + "\": " + (fs::exists(path, ec) ? "not a file" : "no such file"));
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in) {
            const auto size = fs::file_size(path, ec);
            // Files over 2^31 - 1 bytes are refused. If the size cannot be read, this check is
            // skipped and the read itself decides.
            if (!ec && size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) {
                fail(at, "\"" + pathText(path) + "\": too large for a payload entry (2 GiB at most)");
            }
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Reading to the end sets failbit together with eofbit, which is accepted. Failbit without
        // eofbit means the open or the read failed, and that includes a stream that never opened.
        if (!in && !in.eof()) fail(at, "\"" + pathText(path) + "\": cannot read the file");
        return bytes;
    }

    ScrambledBlob movie(const json& v, const std::string& at) const {
        const fs::path path = resolve(v, at);
        auto bytes = readFile(path, at);
        // A SWF file starts with F, C or Z followed by WS, and 8 bytes is the shortest file
        // accepted.
        const bool swf = bytes.size() >= 8 && (bytes[0] == 'F' || bytes[0] == 'C' || bytes[0] == 'Z') &&
                         bytes[1] == 'W' && bytes[2] == 'S';
        if (!swf) fail(at, "\"" + pathText(path) + "\": not a SWF movie");
        return ScrambledBlob::fromPlain(std::move(bytes), BlobKind::Movie);
    }

    CompressedImage bitmap(const json& v, const std::string& at, BlobKind kind) const {
        const fs::path path = resolve(v, at);
        const auto bytes = readFile(path, at);
        // Besides the BM mark, the file must be at least 26 bytes long; an empty result from
        // compression counts as failure.
        if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') fail(at, "\"" + pathText(path) + "\": not a BMP image");
        CompressedImage image = CompressedImage::fromPlain(bytes, kind);
        if (image.empty()) fail(at, "\"" + pathText(path) + "\": cannot compress the image");
        return image;
    }

    // --- what the runtime carries

    Bytes player(const json& v, const std::string& at) const {
        const fs::path path = resolve(v, at);
        Bytes bytes = readFile(path, at);
        // playerProblem gives an empty string for an acceptable player and a description of the
        // problem otherwise.
        const std::string problem = playerProblem(bytes);
        if (!problem.empty()) fail(at, "\"" + pathText(path) + "\": " + problem);
        return bytes;
    }

    std::vector<IconImage> icon(const json& v, const std::string& at) const {
        const fs::path path = resolve(v, at);
        try {
            // Format errors from the icon reader are reported with the key path and the file name.
            // fail never returns, so nothing is needed after the catch.
            return readIconFile(readFile(path, at));
        } catch (const FormatError& e) {
            fail(at, "\"" + pathText(path) + "\": " + e.what());
        }
    }

    VersionInfo versionInfo(const json& v, const std::string& at) const {
        if (!v.is_object()) fail(at, "expected an object of version texts");
        // Every key is checked against kVersionStringKeys before any value is read, so an unknown
        // key is reported ahead of a bad value.
        for (const auto& item : v.items()) {
            const std::string& key = item.key();
            const bool known = std::any_of(std::begin(kVersionStringKeys), std::end(kVersionStringKeys),
                                           [&](const auto& entry) { return key == entry.first; });
            if (!known) fail(join(at, key), "unknown key");
        }
        VersionInfo info;
        std::optional<std::string> fileVersion;
        if (v.contains("fileVersion")) fileVersion = versionNumber(v["fileVersion"], join(at, "fileVersion"), info.fileVersion);
        if (v.contains("productVersion")) {
            versionNumber(v["productVersion"], join(at, "productVersion"), info.productVersion);
        } else if (fileVersion) {
            info.productVersion = info.fileVersion;
        }
        for (const auto& [key, stored] : kVersionStringKeys) {
            std::optional<std::u16string> value;
            if (v.contains(key)) value = wideToUtf16(text(v[key], join(at, key)));
            else if (std::string(key) == "productVersion" && fileVersion) value = wideToUtf16(*utf8ToWide(*fileVersion));
            // Only keys that were given, plus the defaulted product version, are stored, in the
            // table's order rather than the file's.
            if (value) info.strings.emplace_back(stored, *value);
        }
        return info;
    }

    std::string versionNumber(const json& v, const std::string& at, VersionInfo::Number& number) const {
        const std::wstring wide = text(v, at);
        const std::string utf8 = wideToUtf8(wide);
        const auto parsed = parseVersionNumber(utf8);
        if (!parsed) fail(at, "expected a version such as \"1.2.3.4\" (up to four numbers from 0 to 65535)");
        number = *parsed;
        // Returns the text as written so that versionInfo can reuse it as the product version
        // string.
        return utf8;
    }

    ManifestOptions manifest(const json& v, const std::string& at) const {
        if (!v.is_object()) fail(at, "expected an object");
        ManifestOptions options;
        // Keys may come in any order and any of them may be left out; missing ones keep the
        // ManifestOptions defaults.
        for (const auto& [key, value] : v.items()) {
            const std::string w = join(at, key);
            if (key == "dpiAware") {
                options.dpiAware = boolean(value, w);
            } else if (key == "commonControls") {
                options.commonControls6 = boolean(value, w);
            } else if (key == "executionLevel") {
                // Only the levels isExecutionLevel accepts get through, because manifestText puts
                // the level into the XML as given.
                if (!value.is_string() || !isExecutionLevel(value.get<std::string>())) {
                    fail(w, "expected \"asInvoker\", \"highestAvailable\" or \"requireAdministrator\"");
                }
                options.executionLevel = value.get<std::string>();
            } else {
                fail(w, "unknown key");
            }
        }
        return options;
    }

    // --- records and tables

    void forms(const json& v, const std::string& at, std::vector<FormDefinition>& out) const {
        // An empty array is refused. Forms are appended to out in array order, and each is
        // reported as at[i].
        if (!v.is_array() || v.empty()) fail(at, "expected a non-empty array of forms");
        for (std::size_t i = 0; i < v.size(); ++i) out.push_back(form(v[i], at + "[" + std::to_string(i) + "]"));
    }

    FormDefinition form(const json& object, const std::string& at) const {
        if (!object.is_object()) fail(at, "expected an object");
        FormDefinition f;
        // Each form carries its own version, independent of the settings version.
        f.version = versionOf(object, at, kNewestFormVersion);
        // The table is rebuilt for each form because its entries hold a reference to this f.
        std::vector<Field> fields = {{"version", 1, [](const json&, const std::string&) {}}};
        addPayloadFields(fields, f, kFormFields);
        applyFields(object, at, "form", f.version, fields);
        if (!object.contains("movie")) fail(join(at, "movie"), "missing (every form needs a SWF movie)");
        return f;
    }

    void modules(const json& v, const std::string& at, std::vector<ScrambledBlob>& out) const {
        if (!v.is_array()) fail(at, "expected an array of paths");
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string w = at + "[" + std::to_string(i) + "]";
            // Each path resolves like any other file key and is stored as a plain file blob.
            out.push_back(ScrambledBlob::fromPlain(readFile(resolve(v[i], w), w), BlobKind::File));
        }
    }

    // Names of the standard modules, each taken from <standard modules folder>/<name>.kex.
    void standardModules(const json& v, const std::string& at, ProjectorSettings& s) const {
        if (!v.is_array()) fail(at, "expected an array of module names (\"forms\", \"dialogs\", ...)");
        std::set<std::string> seen;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string w = at + "[" + std::to_string(i) + "]";
            if (!v[i].is_string()) fail(w, "expected a module name");
            const std::string name = v[i].get<std::string>();
            // The character rule keeps the name to a single file name with no separators, dots or
            // upper case, so name.kex is always a file directly inside the standard modules
            // folder.
            const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            });
            if (!plain) fail(w, "\"" + name + "\": a module name is lower-case letters, digits, '_' and '-'");
            // Example: ["forms", "forms"] fails at modules[1] with "named twice".
            if (!seen.insert(name).second) fail(w, "\"" + name + "\": named twice");
            const fs::path file = standardModules_ / (name + ".kex");
            std::error_code error;
            // With no standard modules folder every name fails, and the message lists what the
            // folder holds.
            if (standardModules_.empty() || !fs::is_regular_file(file, error))
                fail(w, "\"" + name + "\": no such standard module (available: " + availableModules() + ")");
            // Modules are appended to runtimeModules in the order they are listed.
            s.runtimeModules.push_back(ScrambledBlob::fromPlain(readFile(file, w), BlobKind::File));
        }
    }

    std::string availableModules() const {
        std::vector<std::string> names;
        std::error_code error;
        // A listing error is ignored and leaves an empty list. The names are the stems of the .kex
        // files, sorted and joined with commas.
        for (const auto& entry : fs::directory_iterator(standardModules_, error)) {
            if (entry.path().extension() == ".kex") names.push_back(pathText(entry.path().stem()));
        }
        if (names.empty()) return "none in \"" + pathText(standardModules_) + "\"";
        std::sort(names.begin(), names.end());
        std::string list;
        for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
        return list;
    }

    std::map<std::wstring, ProtectedValue> variables(const json& v, const std::string& at) const {
        if (!v.is_object()) fail(at, "expected an object of name: string");
        std::map<std::wstring, ProtectedValue> table;
        for (const auto& [name, value] : v.items()) {
            const std::string w = at + "." + name;
            // The key is wrapped in a json string and passed through text(), so names get the same
            // zero-character and UTF-8 checks as values.
            const std::wstring wideName = text(json(name), w);
            if (wideName.empty()) fail(w, "empty name");
            table[wideName] = ProtectedValue::fromText(text(value, w));
        }
        return table;
    }

    void reservedList(const json& v, const std::string& at, std::vector<ProtectedValue>& out) const {
        if (!v.is_array()) fail(at, "expected an array of strings");
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Each string becomes a ProtectedValue, kept in array order.
            out.push_back(ProtectedValue::fromText(text(v[i], at + "[" + std::to_string(i) + "]")));
        }
    }

    template <std::size_t N>
    void texts(const json& v, const std::string& at, std::array<std::wstring, N>& out) const {
        if (!v.is_array() || v.size() != N) fail(at, "expected an array of " + std::to_string(N) + " strings");
        for (std::size_t i = 0; i < N; ++i) out[i] = text(v[i], at + "[" + std::to_string(i) + "]");
    }

    // Entries: "path" (a file, or a folder whose files are all embedded under their own
    // names) or {"name": ..., "path": ...} (one file under another name).
    void embeddedFiles(const json& v, const std::string& at, std::map<std::wstring, ScrambledBlob>& out) const {
        if (!v.is_array()) fail(at, "expected an array of paths or {\"name\", \"path\"} objects");
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string w = at + "[" + std::to_string(i) + "]";
            const json& entry = v[i];
            if (entry.is_object()) {
                for (const auto& [key, value] : entry.items()) {
                    // Object entries accept only name and path; any other key fails before either
                    // value is read.
                    if (key != "name" && key != "path") fail(w + "." + key, "unknown key");
                }
                if (!entry.contains("name")) fail(w + ".name", "missing");
                if (!entry.contains("path")) fail(w + ".path", "missing");
                const std::wstring name = text(entry["name"], w + ".name");
                // An empty name is refused. The given name is used whatever the file itself is
                // called.
                if (name.empty()) fail(w + ".name", "empty name");
                addEmbedded(out, name, readFile(resolve(entry["path"], w + ".path"), w + ".path"), w);
                continue;
            }
            const fs::path path = resolve(entry, w);
            std::error_code ec;
            // A path that cannot be inspected is treated as a file, and readFile reports the
            // problem.
            if (fs::is_directory(path, ec)) {
                // The runtime writes embedded files into one folder and makes no
                // sub-folders, so a folder contributes its files, not its sub-folders.
                std::vector<fs::path> files;
                for (const auto& item : fs::directory_iterator(path, ec)) {
                    if (item.is_regular_file(ec)) files.push_back(item.path());
                }
                // Only listing errors are caught here; sub-folders and other entries that are not
                // regular files are skipped.
                if (ec) fail(w, "\"" + pathText(path) + "\": cannot list the folder");
                // Sorting makes files get read, and any failure get reported, in the same order
                // whatever order the folder listing returns.
                std::sort(files.begin(), files.end());
                for (const auto& file : files) {
                    addEmbedded(out, fileName(file, w), readFile(file, w), w);
                }
            } else {
                addEmbedded(out, fileName(path, w), readFile(path, w), w);
            }
        }
    }

    std::wstring fileName(const fs::path& path, const std::string& at) const {
        // Only the last path component becomes the embedded name; a name that does not convert, or
        // an empty one, fails.
        auto name = utf8ToWide(pathText(path.filename()));
        if (!name || name->empty()) fail(at, "\"" + pathText(path) + "\": file name is not valid UTF-8");
        return *name;
    }

    void addEmbedded(std::map<std::wstring, ScrambledBlob>& out, const std::wstring& name, std::vector<std::uint8_t> bytes,
                     const std::string& at) const {
        // Names are compared exactly, so two names that differ only in case are both kept. The
        // same name coming from two entries, or from a folder and a single file, fails.
        if (out.count(name)) fail(at, "two embedded files are named \"" + wideToUtf8(name) + "\"");
        out.emplace(name, ScrambledBlob::fromPlain(std::move(bytes), BlobKind::File));
    }

    fs::path file_;
    fs::path dir_;
    std::string label_;
    // Empty when no standard modules folder was given; standardModules then refuses every name.
    fs::path standardModules_;
};

}  // namespace

Project loadProject(const fs::path& projectFile, const fs::path& standardModules) {
    // Each call makes a fresh Loader, so nothing carries over from one load to the next.
    return Loader(projectFile, standardModules).load();
}

}  // namespace kelvorn::pack
