#pragma once

#include <memory>
#include <span>
#include <string>

#include "engine/glyphs/GlyphFile.h"

namespace morvane {

class Path;

/// A font or an album of icons, read in place from the bytes of its file. It never changes.
class Font {
public:
    /// Reports a file that is missing, damaged or not of this kind, and returns null.
    static std::shared_ptr<const Font> load(const Path& path, glyphs::FileKind kind);

    const glyphs::FontMetrics& metrics() const { return m_header.metrics; }
    std::span<const glyphs::Glyph> allGlyphs() const { return records<glyphs::Glyph>(m_header.glyphs); }
    /// Null when the font lacks it.
    const glyphs::Glyph* find(uint32_t code) const;
    /// In ems.
    float kerning(const glyphs::Glyph& first, const glyphs::Glyph& second) const;
    std::span<const glyphs::Shape> shapes(const glyphs::Glyph& glyph) const;

    std::span<const glyphs::BandTexel> bandTexels() const { return records<glyphs::BandTexel>(m_header.bandTexels); }
    std::span<const glyphs::CurveTexel> curveTexels() const {
        return records<glyphs::CurveTexel>(m_header.curveTexels);
    }

private:
    Font(std::string bytes, const glyphs::FileHeader& header) : m_bytes(std::move(bytes)), m_header(header) {}

    template <class Record>
    std::span<const Record> records(glyphs::Section section) const {
        return {reinterpret_cast<const Record*>(m_bytes.data() + section.offset), section.count};
    }
    /// Whether every reference in the file, and so every texel that a shader can be led to, lies within it.
    bool isConsistent() const;

    std::string m_bytes;
    glyphs::FileHeader m_header;
};

} // namespace morvane
