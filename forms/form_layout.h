// Where a form's window goes and which window styles it gets, worked out from its
// definition alone. Windows-free (the style bits are the system's values), so the whole
// table is checked natively.
#pragma once

#include "payload/payload.h"

#include <cstdint>

namespace kelvorn::forms {

namespace style {
inline constexpr std::uint32_t popup = 0x80000000;
inline constexpr std::uint32_t child = 0x40000000;
inline constexpr std::uint32_t minimize = 0x20000000;
inline constexpr std::uint32_t visible = 0x10000000;
inline constexpr std::uint32_t clipChildren = 0x02000000;
inline constexpr std::uint32_t maximize = 0x01000000;
inline constexpr std::uint32_t caption = 0x00C00000;
inline constexpr std::uint32_t border = 0x00800000;
inline constexpr std::uint32_t dialogFrame = 0x00400000;
inline constexpr std::uint32_t systemMenu = 0x00080000;
inline constexpr std::uint32_t thickFrame = 0x00040000;
inline constexpr std::uint32_t minimizeBox = 0x00020000;
inline constexpr std::uint32_t maximizeBox = 0x00010000;
inline constexpr std::uint32_t overlappedWindow = 0x00CF0000;
inline constexpr std::uint32_t exToolWindow = 0x00000080;
inline constexpr std::uint32_t exLayered = 0x00080000;
}  // namespace style

enum class BorderStyle : std::int32_t { standard, sizeableStandard, tool, sizeableTool, dialog, noBorder };

// Percent units multiply by the single-precision 0.01 (0.0099999998) in wider arithmetic
// and truncate, so 50 % of 1024 is 511, not 512. Rounding each product to single
// precision would give 512 again.
constexpr std::int32_t percentOf(std::int32_t screen, std::int32_t percent) {
    constexpr double onePercent = static_cast<double>(0.01f);
    return static_cast<std::int32_t>(static_cast<double>(screen) * onePercent * static_cast<double>(percent));
}

// A unit other than 0 (pixels) or 1 (percent) gives 0.
constexpr std::int32_t inUnit(std::int32_t value, std::int32_t unit, std::int32_t screen) {
    return unit == 0 ? value : unit == 1 ? percentOf(screen, value) : 0;
}

struct Placement {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // width and height: the client size
};

// Centring uses the definition's raw width and height even when they are percentages.
Placement placeForm(const FormDefinition& definition, std::int32_t screenWidth, std::int32_t screenHeight);

struct WindowStyles {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
};

// The styles of a form window of transparency mode 0, 1 or 2 before screensaver or kiosk
// placement; WS_CLIPCHILDREN is always part of them.
WindowStyles formWindowStyles(const FormDefinition& definition);

}  // namespace kelvorn::forms
