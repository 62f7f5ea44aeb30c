// The projector payload: the settings, forms, modules, variables, files and images that
// the authoring tool appends to the runtime executable, and the reader and writer of its
// stored form (docs/payload-format.md).
//
// Everything from the payload that is scrambled in the file stays scrambled in memory;
// accessors hand out unscrambled copies.
#pragma once

#include "payload/protected_value.h"
#include "payload/scramble.h"
#include "payload/stored_bytes.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn {

// A file name in the system's own form: UTF-16 on Windows, bytes elsewhere. The runtime
// names files this way; each std::filesystem::path it made would link the library's path
// parsing and, through its conversions, the whole locale and stream machinery (about
// 600 KB of a 32-bit executable). The path overloads are for the tool and the tests.
using NativePath = std::filesystem::path::string_type;

inline constexpr std::int32_t kNewestSettingsVersion = 11;
inline constexpr std::int32_t kNewestFormVersion = 10;

// `ProjectorMode` of the settings.
enum class ProjectorMode : std::int32_t { Normal = 0, Screensaver = 1, Kiosk = 2 };

// A block of bytes as stored: scrambled with the key stream of its kind.
class ScrambledBlob {
public:
    ScrambledBlob() = default;
    explicit ScrambledBlob(BlobKind kind) : kind_(kind) {}

    // Takes plain bytes and scrambles them.
    static ScrambledBlob fromPlain(std::vector<std::uint8_t> plain, BlobKind kind);
    // Takes bytes that are already scrambled (as read from a payload).
    static ScrambledBlob fromStored(std::vector<std::uint8_t> stored, BlobKind kind);

    std::vector<std::uint8_t> unscrambled() const;
    const StoredBytes& stored() const noexcept { return stored_; }
    StoredBytes& stored() noexcept { return stored_; }
    BlobKind kind() const noexcept { return kind_; }
    std::size_t size() const noexcept { return stored_.size(); }
    bool empty() const noexcept { return stored_.empty(); }

private:
    BlobKind kind_ = BlobKind::File;
    StoredBytes stored_;
};

// A compressed image block: a scrambled zlib stream and the length it inflates to.
struct CompressedImage {
    std::int32_t rawLength = 0;
    ScrambledBlob data;

    // Compresses and scrambles `plain` (an empty input gives an empty block). The
    // authoring side (payload_writer.cpp): only it carries zlib's deflate.
    static CompressedImage fromPlain(std::span<const std::uint8_t> plain, BlobKind kind);
    // The unscrambled, inflated bytes; nullopt when the block is empty or broken.
    std::optional<std::vector<std::uint8_t>> decompressed() const;
    bool empty() const noexcept { return data.empty(); }
};

// One form's creation record.
struct FormDefinition {
    std::int32_t version = kNewestFormVersion;  // record version (for the tool)
    std::wstring name;
    bool centred = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t sizeUnit = 0;           // 0 pixels, 1 percent of the screen
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t transparencyMode = 0;   // 0 none, 1 alpha, 2 mask, 3 transparent
    std::int32_t borderStyle = 0;        // 0..5
    bool maximiseBox = false;
    bool minimiseBox = false;
    bool systemMenu = false;
    std::int32_t initialState = 0;       // 1 minimised, 2 maximised, other normal
    bool scale = false;
    bool keepAspect = false;
    bool visible = false;
    bool alwaysOnTop = false;
    std::array<std::int32_t, 2> reservedNumbers{};
    std::int32_t alpha = 255;
    std::int32_t fadeInterval = 0;
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    std::wstring extraText;
    bool escapeCloses = false;
    bool altF4Closes = false;
    ScrambledBlob movie{BlobKind::Movie};             // from version 1
    CompressedImage maskImage{0, ScrambledBlob{BlobKind::SecondImage}};  // 2
    std::int32_t backgroundColour = 0;                // 3, 0xRRGGBB
    bool captionless = false;                         // 4
    std::int32_t leftButtonMode = 0;                  // 5: 0 pass, 1 ignore, 2 drag
    std::int32_t middleButtonMode = 0;
    std::int32_t rightButtonMode = 0;
    std::wstring caption;                             // 6
    std::int32_t positionUnit = 0;                    // 7: 0 pixels, 1 percent
    ScrambledBlob previewMovie{BlobKind::Movie};      // 8
    ScrambledBlob extraBlock{BlobKind::Movie};        // 8
    bool fixedMovieSize = false;                      // 9
    std::int32_t surroundColour = 0;                  // 9
    std::int32_t fixedMovieWidth = 0;                 // 10
    std::int32_t fixedMovieHeight = 0;                // 10

    std::vector<std::uint8_t> movieBytes() const { return movie.unscrambled(); }
    bool writeMovieTo(const NativePath& path) const;
    bool writeMovieTo(const std::filesystem::path& path) const { return writeMovieTo(path.native()); }
    // The SWF version byte (offset 3), read and rewritten in place through the
    // scrambling; -1 / false when the movie is shorter than 4 bytes.
    int movieVersion() const noexcept;
    bool setMovieVersion(std::uint8_t version) noexcept;
    std::vector<std::uint8_t> previewMovieBytes() const { return previewMovie.unscrambled(); }
    std::optional<std::vector<std::uint8_t>> maskBitmap() const { return maskImage.decompressed(); }
    // Reads a whole file as the movie; false (movie unchanged) when it cannot be read.
    bool readMovieFrom(const NativePath& path);
    bool readMovieFrom(const std::filesystem::path& path) { return readMovieFrom(path.native()); }
};

// The projector settings, the payload's top record.
struct ProjectorSettings {
    std::int32_t version = kNewestSettingsVersion;  // (for the tool)
    std::int32_t mode = 0;                          // ProjectorMode
    std::wstring title;
    std::wstring secondText;
    bool trayIcon = false;
    bool showInTaskbar = false;
    bool splash = false;
    std::wstring thirdText;
    std::int32_t splashWidth = 0;
    std::int32_t splashHeight = 0;
    std::int32_t splashDuration = 0;
    std::vector<FormDefinition> forms;
    std::vector<ScrambledBlob> runtimeModules;                    // from 2, BlobKind::File
    std::map<std::wstring, ProtectedValue> secureVariableTable;   // 3
    std::map<std::wstring, ScrambledBlob> embeddedFileTable;      // 4, BlobKind::File
    std::vector<ProtectedValue> reservedList;                     // 5
    std::array<std::int32_t, 4> reservedNumbers{};                // 5
    bool reservedFlag = false;                                    // 5
    std::wstring reservedText;                                    // 5
    bool passwordRequired = false;                                // 5
    std::int32_t reservedNumber = 0;                              // 5
    CompressedImage splashImageBlock{0, ScrambledBlob{BlobKind::SplashImage}};  // 6
    ProtectedValue password;                                      // 7 (empty before)
    CompressedImage secondImage{0, ScrambledBlob{BlobKind::SecondImage}};       // 8
    std::map<std::wstring, ProtectedValue> globalVariableTable;   // 9
    std::array<std::wstring, 7> reservedTexts;                    // 10
    bool reservedFlag2 = false;                                   // 11

    ProjectorMode projectorMode() const noexcept { return static_cast<ProjectorMode>(mode); }
    const ScrambledBlob* findEmbeddedFile(const std::wstring& name) const;
    std::optional<std::wstring> secureVariable(const std::wstring& name) const;
    std::optional<std::wstring> globalVariable(const std::wstring& name) const;
    // Deciphered, in key order.
    std::vector<std::pair<std::wstring, std::wstring>> globalVariables() const;
    // Unscrambled, inflated splash BMP; nullopt when there is none or it is broken.
    std::optional<std::vector<std::uint8_t>> splashImage() const { return splashImageBlock.decompressed(); }
};

// Reads the payload of `path` (the first payload marker after the runtime's image, or
// from the first byte of a file that is no PE image, and the settings record behind it) into `settings`, which is reset first. False when the
// file cannot be opened, has no marker, or any field cannot be read in full; every
// length and count is checked against what is left of the file before it is used.
bool readPayload(const NativePath& path, ProjectorSettings& settings);
inline bool readPayload(const std::filesystem::path& path, ProjectorSettings& settings) {
    return readPayload(path.native(), settings);
}
// The same on bytes in memory (tests, fuzzing).
bool readPayload(std::span<const std::uint8_t> bytes, ProjectorSettings& settings);

// Writing a payload: payload/payload_writer.h.

// The 8-byte payload marker. Built at run time so that no executable that carries the
// reader ever holds the marker itself (the reader would find it there first).
std::array<std::uint8_t, 8> payloadMarker() noexcept;

}  // namespace kelvorn
