#include "engine/draw/text/TextLayout.h"

#include <algorithm>

#include "engine/core/Utf8.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/FontTable.h"

namespace morvane {
namespace {

constexpr size_t kMaxLines = 256;
constexpr char32_t kEllipsis = U'…';
/// In ems. A text fits a box that was made from its own measure, whatever rounding has done to the box.
constexpr float kFitTolerance = 0.002f;

bool breaksAfter(char32_t code) {
    return code == U' ' || code == U'-' || code == U'/';
}

} // namespace

TextLayout::Character TextLayout::resolve(char32_t code) const {
    if (code < U' ') return {code};
    for (char32_t wanted : {code, kReplacementCharacter}) {
        for (uint8_t index : m_fallbacks) {
            const Font* font = m_fonts.font(index);
            if (const glyphs::Glyph* glyph = font ? font->find(wanted) : nullptr) {
                return {code, font, glyph, index, (glyph->advance + m_format.tracking) * m_format.size};
            }
        }
    }
    return {code};
}

void TextLayout::shape(std::string_view text, const TextFormat& format) {
    m_format = format;
    m_fallbacks = fallbackRow(wqt::currentLanguage().language(), format.weight);
    m_characters.clear();
    for (CodePointIterator code(text); !code.atEnd(); ++code) {
        const Character next = resolve(*code);
        if (next.font && !m_characters.empty() && m_characters.back().font == next.font) {
            Character& last = m_characters.back();
            last.advance += next.font->kerning(*last.glyph, *next.glyph) * format.size;
        }
        m_characters.push_back(next);
    }
}

float TextLayout::advance(size_t begin, size_t end) const {
    float sum = 0;
    for (size_t i = begin; i < std::min(end, m_characters.size()); ++i)
        sum += m_characters[i].advance;
    return sum;
}

size_t TextLayout::withoutTrailingSpaces(size_t begin, size_t end) const {
    while (end > begin && m_characters[end - 1].code == U' ')
        --end;
    return end;
}

size_t TextLayout::findBreak(size_t begin, float maxWidth) const {
    const float room = maxWidth + kFitTolerance * m_format.size;
    float width = 0;
    size_t lastBreak = begin;
    for (size_t i = begin; i < m_characters.size(); ++i) {
        const Character& character = m_characters[i];
        if (character.code == U'\n') return i;
        width += character.advance;
        if (width > room && character.code != U' ' && i > begin) return lastBreak > begin ? lastBreak : i;
        if (breaksAfter(character.code)) lastBreak = i + 1;
    }
    return m_characters.size();
}

void TextLayout::breakLines(float maxWidth) {
    m_lines.clear();
    for (size_t begin = 0; begin < m_characters.size() && m_lines.size() < kMaxLines;) {
        const size_t next = findBreak(begin, maxWidth);
        const bool isLast = next == m_characters.size();
        const size_t end = isLast ? next : withoutTrailingSpaces(begin, next);
        m_lines.push_back({begin, end, advance(begin, end)});
        begin = !isLast && m_characters[next].code == U'\n' ? next + 1 : next;
    }
}

void TextLayout::truncate(float maxWidth) {
    if (m_lines.empty()) return;
    const float room = maxWidth + kFitTolerance * m_format.size;
    Line line = m_lines.front();
    if (m_lines.size() == 1 && line.width <= room) return;

    const Character ellipsis = resolve(kEllipsis);
    while (line.end > 0 && line.width + ellipsis.advance > room)
        line.width -= m_characters[--line.end].advance;
    m_characters.resize(withoutTrailingSpaces(0, line.end));
    m_characters.push_back(ellipsis);
    m_lines = {{0, m_characters.size(), advance(0, m_characters.size())}};
}

float TextLayout::widestLine() const {
    return m_lines.empty() ? 0 : std::ranges::max(m_lines, {}, &Line::width).width;
}

std::span<const PlacedGlyph> TextLayout::place(const TextBlock& block) {
    m_placed.clear();
    float baseline = 0;
    for (const Line& line : m_lines) {
        const float indent = alignedFraction(block.alignment) * std::max(block.width - line.width, 0.0f) - block.scroll;
        float pen = 0;
        for (const Character& character : std::span(m_characters).subspan(line.begin, line.end - line.begin)) {
            if (character.glyph && character.glyph->shapeCount > 0) {
                m_placed.push_back(
                    {character.font->shapes(*character.glyph), {indent + pen, baseline}, character.fontIndex});
            }
            pen += character.advance;
        }
        baseline += kLineSpacing * m_format.size;
    }
    return m_placed;
}

} // namespace morvane
