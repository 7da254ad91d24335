/*
 * Translates the zone toolkit's text styles, overflow modes and alignments into the terms of the
 * text drawing, and answers the toolkit's size questions from the same fonts. textFormatOf feeds
 * both measure and advance, while textBlockOf and textBlockLeft work as a pair: the first sizes
 * the room for a text, the second places that room against its zone.
 */
#include "ui/render/FontTextMeasurer.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/math/Scalar.h"

namespace zgui {

morvane::TextWeight fontIndexForText(TextData::Font font) {
    using morvane::TextWeight;
    // There is no default, so a value outside the enumerators drops past the switch to the report
    // below.
    switch (font) {
        case TextData::Font::Regular: return TextWeight::Regular;
        case TextData::Font::Medium: return TextWeight::Medium;
        case TextData::Font::Bold: return TextWeight::Bold;
        case TextData::Font::ExtraBold: return TextWeight::ExtraBold;
    }
    MORVANE_FAIL("Unsupported TextData::Font {}", static_cast<int>(font));
    return TextWeight::Regular;
}

} // namespace zgui

namespace morvane {

TextFormat textFormatOf(const zgui::ZoneExtra& style) {
    return {.size = style.size, .weight = zgui::fontIndexForText(style.font), .tracking = style.tracking};
}

TextAlignment alignmentOf(zgui::Align align) {
    switch (align) {
        // A divided or justified text zone has one child, its text, which stands at the start as the zone's own
        // alignment places it.
        case zgui::Align::Divide:
        case zgui::Align::Justify:
        case zgui::Align::Start: return TextAlignment::Left;
        case zgui::Align::Center: return TextAlignment::Center;
        case zgui::Align::End: return TextAlignment::Right;
    }
    MORVANE_FAIL("Unsupported alignment.");
    return TextAlignment::Left;
}

TextBlock textBlockOf(zgui::Overflow overflow, zgui::Align align, float width, float scroll) {
    // A truncated text that just fits keeps its last letter rather than an ellipsis.
    constexpr float kTruncationSlack = 0.125f;
    // Wider than any line, so that nothing wraps.
    constexpr float kUnboundedWidth = 100000;
    TextBlock block{.alignment = alignmentOf(align), .scroll = scroll};
    switch (overflow) {
        case zgui::Overflow::Wrap: block.overflow = TextOverflow::Wrap, block.width = width; break;
        case zgui::Overflow::Clip: block.overflow = TextOverflow::Clip, block.width = width; break;
        case zgui::Overflow::Truncate:
            block.overflow = TextOverflow::Truncate, block.width = width + kTruncationSlack;
            break;
        default: block.overflow = TextOverflow::Wrap, block.width = kUnboundedWidth;
    }
    return block;
}

float textBlockLeft(const TextBlock& block, float contentLeft, float width) {
    // Lines up the same fraction of the room and of the content. At a fraction of 0.5, with
    // content 200 wide that starts at 10 and a room of 100000, the result is 10 + 0.5 * (200 -
    // 100000) = -49890, which puts the middle of both at 110.
    return contentLeft + alignedFraction(block.alignment) * (width - block.width);
}

Vec2 FontTextMeasurer::measure(std::string_view text, const zgui::ZoneExtra& style, float wrapWidth) const {
    // A wrap width of zero or less means no wrapping, so the text is measured with unlimited room.
    return measureTextBox(m_fonts, text, textFormatOf(style), {.width = wrapWidth > 0 ? wrapWidth : kInfinity});
}

float FontTextMeasurer::advance(std::string_view text, const zgui::ZoneExtra& style, int count) const {
    return m_fonts.prefixAdvance(text, textFormatOf(style), count);
}

} // namespace morvane
