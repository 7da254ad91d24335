#include "ui/render/FontTextMeasurer.h"

#include <algorithm>

#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/math/Scalar.h"

namespace morvane {

TextFormat textFormatOf(const zgui::TextStyle& style) {
    return {.size = style.size, .weight = TextWeight(style.font), .tracking = style.tracking};
}

TextOverflow overflowOf(zgui::Overflow overflow) {
    switch (overflow) {
        case zgui::Overflow::Wrap: return TextOverflow::Wrap;
        case zgui::Overflow::Truncate: return TextOverflow::Truncate;
        default: return TextOverflow::Clip;
    }
}

TextAlignment alignmentOf(zgui::Align align) {
    switch (align) {
        case zgui::Align::Center: return TextAlignment::Center;
        case zgui::Align::End: return TextAlignment::Right;
        default: return TextAlignment::Left;
    }
}

Vec2 FontTextMeasurer::measure(std::string_view text, const zgui::TextStyle& style, float wrapWidth) const {
    const TextFormat format = textFormatOf(style);
    const TextBlockSize block = m_fonts.measureTextBlock(text, format, wrapWidth > 0 ? wrapWidth : kInfinity);
    const glyphs::FontMetrics metrics = m_fonts.metrics(format.weight);
    const float lines = float(std::max(block.lineCount, 1));
    return {block.width, format.size * ((lines - 1) * kLineSpacing + metrics.ascent - metrics.descent)};
}

float FontTextMeasurer::advance(std::string_view text, const zgui::TextStyle& style, int count) const {
    return m_fonts.prefixAdvance(text, textFormatOf(style), count);
}

} // namespace morvane
