/*
 * Turns a form definition and the screen size into the window's place and client size, and into
 * the style and extended style words for its window. Both functions read only their arguments, so
 * they can be called in any order. Sizes and positions are converted through inUnit each in their
 * own unit.
 */
#include "forms/form_layout.h"

namespace kelvorn::forms {

// With a 1024 by 768 screen and a width of 50 in percent, p.width is 511, but a centred x is 512 -
// 25 = 487 because centring divides the raw 50.
Placement placeForm(const FormDefinition& d, std::int32_t screenWidth, std::int32_t screenHeight) {
    Placement p;
    p.width = inUnit(d.width, d.sizeUnit, screenWidth);
    p.height = inUnit(d.height, d.sizeUnit, screenHeight);
    if (d.centred) {
        p.x = screenWidth / 2 - d.width / 2;
        p.y = screenHeight / 2 - d.height / 2;
    } else {
        // Position has its own unit, so a percent-sized form can sit at a pixel position, or the
        // other way round.
        p.x = inUnit(d.x, d.positionUnit, screenWidth);
        p.y = inUnit(d.y, d.positionUnit, screenHeight);
    }
    return p;
}

WindowStyles formWindowStyles(const FormDefinition& d) {
    using namespace style;
    std::uint32_t captionStyle = clipChildren | caption;
    if (d.minimiseBox) captionStyle |= minimizeBox;
    if (d.maximiseBox) captionStyle |= maximizeBox;
    if (d.systemMenu) captionStyle |= systemMenu;
    // This runs after the box flags, so a captionless form drops any minimise, maximise or
    // system-menu choice.
    if (d.captionless) captionStyle = popup | clipChildren | border | systemMenu;

    WindowStyles s;
    // A borderStyle outside the enum's range reaches the default case and gets the standard style.
    switch (static_cast<BorderStyle>(d.borderStyle)) {
        case BorderStyle::sizeableStandard: s.style = captionStyle | thickFrame; break;
        case BorderStyle::tool: s = {captionStyle, exToolWindow}; break;
        case BorderStyle::sizeableTool: s = {captionStyle | thickFrame, exToolWindow}; break;
        case BorderStyle::dialog:
            // Dialog forms ignore the minimise and maximise box flags.
            s.style = d.captionless ? popup | clipChildren | dialogFrame : clipChildren | caption | systemMenu;
            break;
        case BorderStyle::noBorder: s.style = popup | clipChildren; break;
        case BorderStyle::standard:
        default: s.style = captionStyle; break;
    }
    if (d.transparencyMode == 1) s.exStyle |= exLayered;
    // Mode 2 replaces the whole style word, discarding the border and caption picked above;
    // exStyle, such as the tool-window bit, is kept.
    if (d.transparencyMode == 2) s.style = popup | clipChildren;
    // Only 1 (minimised) and 2 (maximised) add a state bit; any other value leaves the window in
    // its normal state.
    if (d.initialState == 1) {
        s.style |= minimize;
    } else if (d.initialState == 2) {
        s.style |= maximize;
    }
    if (d.visible) s.style |= visible;
    s.style |= clipChildren;
    return s;
}

}  // namespace kelvorn::forms
