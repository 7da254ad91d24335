#pragma once

#include <cstdint>

#include "ui/widgets/zone/ZoneLook.h"

namespace morvane {

class FontSystem;
struct TextFormat;
enum class TextAlignment : int32_t;
enum class TextOverflow : int32_t;
enum class TextWeight : int32_t;

} // namespace morvane

namespace zgui {

/// The face of the text drawing that draws a font of the toolkit's texts; one of no known kind is reported and drawn
/// regular.
morvane::TextWeight fontIndexForText(TextData::Font font);

} // namespace zgui

namespace morvane {

TextFormat textFormatOf(const zgui::TextData& style);
/// The text layout's overflow and alignment for the toolkit's; an overflow the layout has no form of clips.
TextOverflow overflowOf(zgui::Overflow overflow);
/// The text layout's alignment for the toolkit's; one of no known kind is reported and aligned to the left.
TextAlignment alignmentOf(zgui::Align align);

/// Gives the zone toolkit the measures of the fonts that draw its text, so that what it lays out is what is drawn.
class FontTextMeasurer : public zgui::TextMeasurer {
public:
    explicit FontTextMeasurer(FontSystem& fonts) : m_fonts(fonts) {}

    Vec2 measure(std::string_view text, const zgui::TextData& style, float wrapWidth) const override;
    float advance(std::string_view text, const zgui::TextData& style, int count) const override;

private:
    FontSystem& m_fonts;
};

} // namespace morvane
