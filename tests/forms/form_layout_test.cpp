// Where a form goes and which styles its window gets, from its definition alone.
#include "forms/form_layout.h"

#include <gtest/gtest.h>

namespace kelvorn::forms {
namespace {

// Builds a definition that sets only the border style and the captionless flag, so each style case
// below differs from the defaults only in what it sets afterwards.
FormDefinition definition(std::int32_t borderStyle, bool captionless = false) {
    FormDefinition d;
    d.borderStyle = borderStyle;
    d.captionless = captionless;
    return d;
}

TEST(FormLayout, PercentUnitsUseSinglePrecisionAndTruncate) {
    // 1024 x 0.01f = 10.2399997..., x 50 = 511.99998...: a double would give 512.
    EXPECT_EQ(percentOf(1024, 50), 511);
    EXPECT_EQ(percentOf(768, 10), 76);
    // Even 100 percent falls short: 1024 x 0.01f x 100 is 1023.99997..., which truncates to 1023.
    EXPECT_EQ(percentOf(1024, 100), 1023);
    EXPECT_EQ(percentOf(1024, 0), 0);
    // Unit 0 passes the value through unchanged; unit 1 takes a percentage of the reference size.
    EXPECT_EQ(inUnit(70, 0, 1024), 70);
    EXPECT_EQ(inUnit(70, 2, 1024), 0) << "an unknown unit gives 0";
    EXPECT_EQ(inUnit(70, -1, 1024), 0);
}

TEST(FormLayout, PlacementByUnitsAndCentring) {
    FormDefinition d;
    d.x = 50;
    d.y = 10;
    d.positionUnit = 1;
    d.width = 20;
    d.height = 20;
    d.sizeUnit = 1;
    // Unit 1 on both axes: x is 50 % of 1024 = 511, y is 10 % of 768 = 76, width 20 % of 1024 =
    // 204.79... truncated to 204, and height 20 % of 768 = 153.59... truncated to 153.
    Placement p = placeForm(d, 1024, 768);
    EXPECT_EQ(p.x, 511);
    EXPECT_EQ(p.y, 76);
    EXPECT_EQ(p.width, 204);
    EXPECT_EQ(p.height, 153);

    // Centring takes the raw width and height, even when they are percentages.
    d.centred = true;
    d.width = 80;
    d.height = 50;
    p = placeForm(d, 1024, 768);
    // Half the screen minus half the raw width, 512 - 80 / 2, while the width itself still becomes
    // 80 % of 1024, which is 819.
    EXPECT_EQ(p.x, 512 - 40);
    EXPECT_EQ(p.y, 384 - 25);
    EXPECT_EQ(p.width, 819);

    d.sizeUnit = 0;
    d.width = 301;  // truncating halvings
    d.height = 201;
    // Both halvings truncate: 1023 / 2 is 511 and 301 / 2 is 150, so x is 361; 767 / 2 is 383 and
    // 201 / 2 is 100, so y is 283.
    p = placeForm(d, 1023, 767);
    EXPECT_EQ(p.x, 511 - 150);
    EXPECT_EQ(p.y, 383 - 100);
}

TEST(FormLayout, StyleTable) {
    struct Case {
        const char* what;
        FormDefinition d;
        std::uint32_t style, exStyle;
    };
    auto withButtons = [](FormDefinition d) {
        d.minimiseBox = d.maximiseBox = d.systemMenu = true;
        return d;
    };
    FormDefinition layered = definition(0);
    layered.transparencyMode = 1;
    FormDefinition masked = withButtons(definition(1));
    masked.transparencyMode = 2;
    masked.visible = true;
    FormDefinition minimised = definition(0);
    minimised.initialState = 1;
    FormDefinition maximised = definition(0);
    maximised.initialState = 2;
    FormDefinition unknown = definition(9);
    const Case cases[] = {
        {"standard", definition(0), 0x02C00000, 0},
        {"standard, buttons", withButtons(definition(0)), 0x02CB0000, 0},
        {"sizeablestandard", definition(1), 0x02C40000, 0},
        {"tool", definition(2), 0x02C00000, 0x80},
        {"sizeabletool", withButtons(definition(3)), 0x02CF0000, 0x80},
        {"dialog ignores the buttons", withButtons(definition(4)), 0x02C80000, 0},
        {"dialog, captionless", definition(4, true), 0x82400000, 0},
        {"noborder", withButtons(definition(5)), 0x82000000, 0},
        {"captionless standard", withButtons(definition(0, true)), 0x82880000, 0},
        {"captionless sizeable", definition(1, true), 0x828C0000, 0},
        {"alpha layering", layered, 0x02C00000, 0x00080000},
        {"mask replaces the style", masked, 0x92000000, 0},
        {"minimised", minimised, 0x22C00000, 0},
        {"maximised", maximised, 0x03C00000, 0},
        {"unknown style is standard", unknown, 0x02C00000, 0},
    };
    // Both words are compared whole, so a stray extra bit in either one fails its case, and the
    // case's text names it.
    for (const Case& c : cases) {
        const WindowStyles s = formWindowStyles(c.d);
        EXPECT_EQ(s.style, c.style) << c.what;
        EXPECT_EQ(s.exStyle, c.exStyle) << c.what;
    }
}

}  // namespace
}  // namespace kelvorn::forms
