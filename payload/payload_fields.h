// The fields of the payload's two records, once: their key (in project files and in
// `kelvorn-pack dump`), the record version that first stores them, the member that holds
// them and their kind. The reader, the writer, the project loader and dump all walk these
// tables, so a field a new format version adds is one line here, in stored order.
//
// How a field is stored follows from its member's type (an int32, a flag, a scrambled
// string, a blob, a compressed image, a list or table of those); the kind says what the
// value means where two fields share a type (a number or a colour, a movie or any file)
// and which numbers a project may give. A blob or image member keeps the blob kind its
// record gives it by default.
#pragma once

#include "payload/payload.h"

#include <cstdint>
#include <limits>
#include <tuple>

namespace kelvorn {

enum class FieldKind : std::uint8_t {
    number,  // int32 within [min, max]
    colour,  // int32 0xRRGGBB
    flag,    // bool
    text,    // string
    movie,   // blob of a SWF movie
    file,    // blob of any file
    bitmap,  // compressed BMP image
    secret,  // a protected value stored as a string (the password)
    list,    // a list or table: forms, modules, files, variables, protected values, numbers, texts
};

template <typename Record, typename Member>
struct PayloadField {
    using RecordType = Record;
    using MemberType = Member;
    const char* key;
    std::int32_t since;  // first record version that stores it
    Member Record::*member;
    FieldKind kind;
    std::int32_t min = std::numeric_limits<std::int32_t>::min();  // numbers a project may give
    std::int32_t max = std::numeric_limits<std::int32_t>::max();
};

template <typename Record, typename Member>
constexpr PayloadField<Record, Member> field(const char* key, std::int32_t since, Member Record::*member, FieldKind kind,
                                             std::int32_t min = std::numeric_limits<std::int32_t>::min(),
                                             std::int32_t max = std::numeric_limits<std::int32_t>::max()) {
    return {key, since, member, kind, min, max};
}

namespace fields {
inline constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
using F = FormDefinition;
using S = ProjectorSettings;
using K = FieldKind;
}  // namespace fields

// One form's record, in stored order after its version.
inline constexpr auto kFormFields = [] {
    using namespace fields;
    return std::tuple{
        field("name", 1, &F::name, K::text),
        field("centred", 1, &F::centred, K::flag),
        field("x", 1, &F::x, K::number),
        field("y", 1, &F::y, K::number),
        field("sizeUnit", 1, &F::sizeUnit, K::number, 0, 1),
        field("width", 1, &F::width, K::number, 0, kMaxInt),
        field("height", 1, &F::height, K::number, 0, kMaxInt),
        field("transparencyMode", 1, &F::transparencyMode, K::number, 0, 3),
        field("borderStyle", 1, &F::borderStyle, K::number, 0, 5),
        field("maximiseBox", 1, &F::maximiseBox, K::flag),
        field("minimiseBox", 1, &F::minimiseBox, K::flag),
        field("systemMenu", 1, &F::systemMenu, K::flag),
        field("initialState", 1, &F::initialState, K::number, 0, 2),
        field("scale", 1, &F::scale, K::flag),
        field("keepAspect", 1, &F::keepAspect, K::flag),
        field("visible", 1, &F::visible, K::flag),
        field("alwaysOnTop", 1, &F::alwaysOnTop, K::flag),
        field("reservedNumbers", 1, &F::reservedNumbers, K::list),
        field("alpha", 1, &F::alpha, K::number, 0, 255),
        field("fadeInterval", 1, &F::fadeInterval, K::number, 0, kMaxInt),
        field("fadeIn", 1, &F::fadeIn, K::number, 0, 1),
        field("fadeOut", 1, &F::fadeOut, K::number, 0, 1),
        field("extraText", 1, &F::extraText, K::text),
        field("escapeCloses", 1, &F::escapeCloses, K::flag),
        field("altF4Closes", 1, &F::altF4Closes, K::flag),
        field("movie", 1, &F::movie, K::movie),
        field("maskBitmap", 2, &F::maskImage, K::bitmap),
        field("backgroundColour", 3, &F::backgroundColour, K::colour),
        field("captionless", 4, &F::captionless, K::flag),
        field("leftButtonMode", 5, &F::leftButtonMode, K::number, 0, 2),
        field("middleButtonMode", 5, &F::middleButtonMode, K::number, 0, 2),
        field("rightButtonMode", 5, &F::rightButtonMode, K::number, 0, 2),
        field("caption", 6, &F::caption, K::text),
        field("positionUnit", 7, &F::positionUnit, K::number, 0, 1),
        field("previewMovie", 8, &F::previewMovie, K::movie),
        field("extraBlock", 8, &F::extraBlock, K::file),
        field("fixedMovieSize", 9, &F::fixedMovieSize, K::flag),
        field("surroundColour", 9, &F::surroundColour, K::colour),
        field("fixedMovieWidth", 10, &F::fixedMovieWidth, K::number, 0, kMaxInt),
        field("fixedMovieHeight", 10, &F::fixedMovieHeight, K::number, 0, kMaxInt),
    };
}();

// The settings record, in stored order after its version.
inline constexpr auto kSettingsFields = [] {
    using namespace fields;
    return std::tuple{
        field("mode", 1, &S::mode, K::number, 0, 2),
        field("title", 1, &S::title, K::text),
        field("secondText", 1, &S::secondText, K::text),
        field("trayIcon", 1, &S::trayIcon, K::flag),
        field("showInTaskbar", 1, &S::showInTaskbar, K::flag),
        field("splash", 1, &S::splash, K::flag),
        field("thirdText", 1, &S::thirdText, K::text),
        field("splashWidth", 1, &S::splashWidth, K::number, 0, kMaxInt),
        field("splashHeight", 1, &S::splashHeight, K::number, 0, kMaxInt),
        field("splashDuration", 1, &S::splashDuration, K::number, 0, kMaxInt),
        field("forms", 1, &S::forms, K::list),
        field("runtimeModules", 2, &S::runtimeModules, K::list),
        field("secureVariables", 3, &S::secureVariableTable, K::list),
        field("embeddedFiles", 4, &S::embeddedFileTable, K::list),
        field("reservedList", 5, &S::reservedList, K::list),
        field("reservedNumbers", 5, &S::reservedNumbers, K::list),
        field("reservedFlag", 5, &S::reservedFlag, K::flag),
        field("reservedText", 5, &S::reservedText, K::text),
        field("passwordRequired", 5, &S::passwordRequired, K::flag),
        field("reservedNumber", 5, &S::reservedNumber, K::number),
        field("splashImage", 6, &S::splashImageBlock, K::bitmap),
        field("password", 7, &S::password, K::secret),
        field("secondImage", 8, &S::secondImage, K::bitmap),
        field("globalVariables", 9, &S::globalVariableTable, K::list),
        field("reservedTexts", 10, &S::reservedTexts, K::list),
        field("reservedFlag2", 11, &S::reservedFlag2, K::flag),
    };
}();

// Calls `visit(field)` for each field in stored order while it returns true; false when
// one returned false.
template <typename Fields, typename Visit>
constexpr bool forEachField(const Fields& table, Visit&& visit) {
    return std::apply([&](const auto&... each) { return (visit(each) && ...); }, table);
}

// A record stops where its version's fields end, so the versions must not go down, and
// the newest version must store every field.
template <typename Fields>
constexpr bool versionsFit(const Fields& table, std::int32_t newest) {
    std::int32_t previous = 1;
    return forEachField(table, [&](const auto& each) {
        const bool fits = each.since >= previous && each.since <= newest;
        previous = each.since;
        return fits;
    });
}
static_assert(versionsFit(kFormFields, kNewestFormVersion));
static_assert(versionsFit(kSettingsFields, kNewestSettingsVersion));

}  // namespace kelvorn
