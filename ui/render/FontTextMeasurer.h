#pragma once

#include <cstdint>

#include "ui/widgets/zone/ZoneLook.h"

namespace morvane {

class FontSystem;
struct TextBlock;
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

TextFormat textFormatOf(const zgui::ZoneExtra& style);
/// The text layout's alignment for the toolkit's; one of no known kind is reported and aligned to the left.
TextAlignment alignmentOf(zgui::Align align);
/// The room that the text of a zone `width` wide is laid out in. A text that wraps, is clipped or is truncated has the
/// zone's width; any other has a room wider than any line, aligned as the text is, so that a text too wide for its
/// zone is drawn whole and stands out of it.
TextBlock textBlockOf(zgui::Overflow overflow, zgui::Align align, float width, float scroll);
/// Where the left edge of a zone's text room lies, for the zone's content starting at `contentLeft`, `width` wide.
float textBlockLeft(const TextBlock& block, float contentLeft, float width);

/// Gives the zone toolkit the measures of the fonts that draw its text, so that what it lays out is what is drawn.
class FontTextMeasurer : public zgui::TextMeasurer {
public:
    explicit FontTextMeasurer(FontSystem& fonts) : m_fonts(fonts) {}

    Vec2 measure(std::string_view text, const zgui::ZoneExtra& style, float wrapWidth) const override;
    float advance(std::string_view text, const zgui::ZoneExtra& style, int count) const override;

private:
    FontSystem& m_fonts;
};

} // namespace morvane
