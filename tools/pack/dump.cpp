#include "tools/pack/dump.h"

#include "core/payload/sha384.h"
#include "core/payload/utf8.h"
#include "tools/pack/kex_info.h"

#include <nlohmann/json.hpp>

namespace kelvorn::pack {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kHidden = "(hidden: use --show-secrets)";

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

Json blobInfo(const ScrambledBlob& blob) { return blob.empty() ? Json(nullptr) : bytesInfo(blob.unscrambled()); }

Json imageInfo(const CompressedImage& image) {
    if (image.empty()) return nullptr;
    const auto raw = image.decompressed();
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
    j["name"] = info && !info->libraryName.empty() ? Json(info->libraryName) : Json(nullptr);
    j["classes"] = info ? Json(info->classes) : Json::array();
    return j;
}

Json secret(const ProtectedValue& value, bool show) { return show ? Json(utf8(value.text())) : Json(kHidden); }

Json variables(const std::map<std::wstring, ProtectedValue>& table, bool show) {
    Json out = Json::object();
    for (const auto& [name, value] : table) out[utf8(name)] = secret(value, show);
    return out;
}

Json form(const FormDefinition& f) {
    const int v = f.version;
    Json j;
    j["version"] = v;
    j["name"] = utf8(f.name);
    j["centred"] = f.centred;
    j["x"] = f.x;
    j["y"] = f.y;
    j["sizeUnit"] = f.sizeUnit;
    j["width"] = f.width;
    j["height"] = f.height;
    j["transparencyMode"] = f.transparencyMode;
    j["borderStyle"] = f.borderStyle;
    j["maximiseBox"] = f.maximiseBox;
    j["minimiseBox"] = f.minimiseBox;
    j["systemMenu"] = f.systemMenu;
    j["initialState"] = f.initialState;
    j["scale"] = f.scale;
    j["keepAspect"] = f.keepAspect;
    j["visible"] = f.visible;
    j["alwaysOnTop"] = f.alwaysOnTop;
    j["reservedNumbers"] = f.reservedNumbers;
    j["alpha"] = f.alpha;
    j["fadeInterval"] = f.fadeInterval;
    j["fadeIn"] = f.fadeIn;
    j["fadeOut"] = f.fadeOut;
    j["extraText"] = utf8(f.extraText);
    j["escapeCloses"] = f.escapeCloses;
    j["altF4Closes"] = f.altF4Closes;
    j["movie"] = blobInfo(f.movie);
    if (v >= 2) j["maskBitmap"] = imageInfo(f.maskImage);
    if (v >= 3) j["backgroundColour"] = f.backgroundColour;
    if (v >= 4) j["captionless"] = f.captionless;
    if (v >= 5) {
        j["leftButtonMode"] = f.leftButtonMode;
        j["middleButtonMode"] = f.middleButtonMode;
        j["rightButtonMode"] = f.rightButtonMode;
    }
    if (v >= 6) j["caption"] = utf8(f.caption);
    if (v >= 7) j["positionUnit"] = f.positionUnit;
    if (v >= 8) {
        j["previewMovie"] = blobInfo(f.previewMovie);
        j["extraBlock"] = blobInfo(f.extraBlock);
    }
    if (v >= 9) {
        j["fixedMovieSize"] = f.fixedMovieSize;
        j["surroundColour"] = f.surroundColour;
    }
    if (v >= 10) {
        j["fixedMovieWidth"] = f.fixedMovieWidth;
        j["fixedMovieHeight"] = f.fixedMovieHeight;
    }
    return j;
}

}  // namespace

Json bytesInfo(const std::vector<std::uint8_t>& bytes) {
    Sha384Digest digest{};
    sha384(bytes, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (auto b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0F]);
    }
    return Json{{"size", bytes.size()}, {"sha384", hex}};
}

std::string dumpPayload(const ProjectorSettings& s, bool show, const Json& runtime) {
    const int v = s.version;
    Json j;
    j["version"] = v;
    j["mode"] = s.mode;
    j["title"] = utf8(s.title);
    j["secondText"] = utf8(s.secondText);
    j["trayIcon"] = s.trayIcon;
    j["showInTaskbar"] = s.showInTaskbar;
    j["splash"] = s.splash;
    j["thirdText"] = utf8(s.thirdText);
    j["splashWidth"] = s.splashWidth;
    j["splashHeight"] = s.splashHeight;
    j["splashDuration"] = s.splashDuration;
    j["forms"] = Json::array();
    for (const auto& f : s.forms) j["forms"].push_back(form(f));
    if (v >= 2) {
        j["runtimeModules"] = Json::array();
        for (const auto& m : s.runtimeModules) j["runtimeModules"].push_back(moduleInfo(m));
    }
    if (v >= 3) j["secureVariables"] = variables(s.secureVariableTable, show);
    if (v >= 4) {
        Json files = Json::object();
        for (const auto& [name, blob] : s.embeddedFileTable) files[utf8(name)] = blobInfo(blob);
        j["embeddedFiles"] = files;
    }
    if (v >= 5) {
        j["reservedList"] = Json::array();
        for (const auto& value : s.reservedList) j["reservedList"].push_back(secret(value, show));
        j["reservedNumbers"] = s.reservedNumbers;
        j["reservedFlag"] = s.reservedFlag;
        j["reservedText"] = utf8(s.reservedText);
        j["passwordRequired"] = s.passwordRequired;
        j["reservedNumber"] = s.reservedNumber;
    }
    if (v >= 6) j["splashImage"] = imageInfo(s.splashImageBlock);
    if (v >= 7) j["password"] = secret(s.password, show);
    if (v >= 8) j["secondImage"] = imageInfo(s.secondImage);
    if (v >= 9) j["globalVariables"] = variables(s.globalVariableTable, show);
    if (v >= 10) {
        j["reservedTexts"] = Json::array();
        for (const auto& text : s.reservedTexts) j["reservedTexts"].push_back(utf8(text));
    }
    if (v >= 11) j["reservedFlag2"] = s.reservedFlag2;
    if (runtime.is_object()) j.update(runtime);
    return j.dump(2) + "\n";
}

}  // namespace kelvorn::pack
