#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/draw/text/TextFormat.h"
#include "engine/glyphs/GlyphFile.h"
#include "engine/math/Vec.h"

namespace morvane {

class Font;
class FontSystem;

struct PlacedGlyph {
    std::span<const glyphs::Shape> shapes;
    /// With y down.
    Vec2 pen;
    uint8_t fontIndex = 0;
};

/// The steps from a text to placed glyphs, each working on the result of the one before. It keeps its memory from
/// text to text. There is one glyph for each code point and no ligatures, so carets agree with what is drawn.
class TextLayout {
public:
    explicit TextLayout(FontSystem& fonts) : m_fonts(fonts) {}

    /// Picks the glyphs and their advances.
    void shape(std::string_view text, const TextFormat& format);
    /// Of a range of code points, as far as the text goes.
    float advance(size_t begin, size_t end) const;

    /// Breaks at line feeds, and after the last space, hyphen or slash that fits. A word that is too long for a line of
    /// its own breaks anywhere.
    void breakLines(float maxWidth);
    /// Keeps the first line, and ends it with an ellipsis if anything is lost.
    void truncate(float maxWidth);
    int lineCount() const { return int(m_lines.size()); }
    float widestLine() const;

    /// The glyphs that have ink, until the next call.
    std::span<const PlacedGlyph> place(const TextBlock& block);

private:
    struct Character {
        char32_t code = 0;
        /// Null for a control character.
        const Font* font = nullptr;
        const glyphs::Glyph* glyph = nullptr;
        uint8_t fontIndex = 0;
        float advance = 0;
    };
    struct Line {
        size_t begin = 0, end = 0;
        float width = 0;
    };

    Character resolve(char32_t code) const;
    /// Where the line that starts at `begin` must end at the latest.
    size_t findBreak(size_t begin, float maxWidth) const;
    size_t withoutTrailingSpaces(size_t begin, size_t end) const;

    FontSystem& m_fonts;
    TextFormat m_format;
    std::span<const uint8_t> m_fallbacks;
    std::vector<Character> m_characters;
    std::vector<Line> m_lines;
    std::vector<PlacedGlyph> m_placed;
};

} // namespace morvane
