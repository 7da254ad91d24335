#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/glyphs/GlyphFile.h"
#include "generators/icons/outlines/Contour.h"

namespace morvane::glyphs {

/// Gathers glyphs, in the order of their codes, into a ".glyphs" file.
class GlyphFileWriter {
public:
    explicit GlyphFileWriter(FileKind kind, FontMetrics metrics = {}) : m_header{.kind = kind, .metrics = metrics} {}

    void beginGlyph(uint32_t code, float advance, std::span<const KerningPair> kerningPairs = {});
    /// Adds closed contours, filled as non-zero, to the last glyph. Those without area add nothing.
    void addShape(const std::vector<icons::Contour>& contours, float opacity = 1);

    /// Throws std::runtime_error on failure.
    void write(const std::string& fileName);

private:
    void markBand();
    void addPiece(const icons::Curve& piece);

    FileHeader m_header;
    std::vector<Glyph> m_glyphs;
    std::vector<KerningPair> m_kerningPairs;
    std::vector<Shape> m_shapes;
    std::vector<BandTexel> m_bandTexels;
    std::vector<CurveTexel> m_curveTexels;
};

} // namespace morvane::glyphs
