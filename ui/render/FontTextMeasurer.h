#pragma once

#include <cstdint>

#include "ui/widgets/zone/ZoneLook.h"

namespace morvane {

class FontSystem;
struct TextFormat;
enum class TextAlignment : int32_t;
enum class TextOverflow : int32_t;

TextFormat textFormatOf(const zgui::TextStyle& style);
/// The text layout's overflow and alignment for the toolkit's; an overflow the layout has no form of clips.
TextOverflow overflowOf(zgui::Overflow overflow);
TextAlignment alignmentOf(zgui::Align align);

/// Gives the zone toolkit the measures of the fonts that draw its text, so that what it lays out is what is drawn.
class FontTextMeasurer : public zgui::TextMeasurer {
public:
    explicit FontTextMeasurer(FontSystem& fonts) : m_fonts(fonts) {}

    Vec2 measure(std::string_view text, const zgui::TextStyle& style, float wrapWidth) const override;
    float advance(std::string_view text, const zgui::TextStyle& style, int count) const override;

private:
    FontSystem& m_fonts;
};

} // namespace morvane
