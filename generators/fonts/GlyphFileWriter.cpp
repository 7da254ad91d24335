/*
 * Packs outlines into the tables of a ".glyphs" file. A shape's curves are split until they only
 * rise or fall, then cut along horizontal bands, and the pieces of each band are stored as half
 * floats in curve texels. Glyphs point to shapes, shapes to bands and bands to curve texels, all
 * by position, so data is only ever appended. `beginGlyph` has to come before `addShape`, and
 * `write` once at the end, as it pads the texel tables.
 */
#include "generators/fonts/GlyphFileWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <Imath/half.h>

#include "engine/math/Aabb.h"

namespace morvane::glyphs {

using icons::Curve;

namespace {

// More bands give a pixel fewer curves to pass over, but cut each stem into more pieces.
constexpr size_t kCurvesPerBand = 4;
constexpr size_t kMaxBands = 10;

// With `s` equal to `t` this is the point of the curve at that parameter. With two different ones
// it is the control point of the part between them.
Vec2 blossom(const Curve& curve, float s, float t) {
    return lerp(lerp(curve.from, curve.control, s), lerp(curve.control, curve.to, s), t);
}

Curve part(const Curve& curve, float begin, float end) {
    return {begin == 0 ? curve.from : blossom(curve, begin, begin), blossom(curve, begin, end),
            end == 1 ? curve.to : blossom(curve, end, end)};
}

/// Where the curve turns back along the axis; not between 0 and 1 if it does not.
float turningPoint(const Curve& curve, int axis) {
    // The slope runs linearly from `before` to `after`, so it crosses zero only if their signs
    // differ. Heights 0, 3 and 1 give 3 and -2, and a turn at 3 / 5 = 0.6.
    const float before = curve.control[axis] - curve.from[axis], after = curve.to[axis] - curve.control[axis];
    return before * after < 0 ? before / (before - after) : 0;
}

/// Level lines are left out: they add no area.
std::vector<Curve> risingAndFallingCurves(const std::vector<icons::Contour>& contours) {
    std::vector<Curve> curves;
    for (const icons::Contour& contour : contours) {
        for (const Curve& curve : contour) {
            const float turn = turningPoint(curve, 1);
            // Without a turn the first part is empty and drops out as level, and the second is the
            // whole curve. `parameterAt` relies on this split.
            for (const Curve& half : {part(curve, 0, turn), part(curve, turn, 1)})
                if (half.from.y != half.to.y) curves.push_back(half);
        }
    }
    return curves;
}

Rect2f boundsOf(std::span<const Curve> curves) {
    Rect2f bounds;
    for (const Curve& curve : curves) {
        // The curves no longer turn in height, but may still bulge sideways beyond their ends.
        const float turn = turningPoint(curve, 0);
        for (Vec2 point : {curve.from, blossom(curve, turn, turn), curve.to})
            bounds.extend(point);
    }
    return bounds;
}

/// The parameter at which a curve that only rises or falls comes closest to the height `y`.
float parameterAt(const Curve& curve, float y) {
    const double direction = curve.to.y > curve.from.y ? 1 : -1;
    const double climb = direction * (double(y) - curve.from.y),
                 total = direction * (double(curve.to.y) - curve.from.y);
    if (climb <= 0) return 0;
    if (climb >= total) return 1;
    const double slope = direction * (double(curve.control.y) - curve.from.y), bend = total - 2 * slope;
    return float(climb / (slope + std::sqrt(std::max(slope * slope + bend * climb, 0.0))));
}

uint16_t halfBits(float value) {
    return Imath::half(value).bits();
}

template <class Texel>
void fillLastRow(std::vector<Texel>& texels) {
    // A full row is followed by one more, because the last band mark points one texel past the
    // last curve and has to stay inside the texture.
    const size_t rows = texels.size() / kTextureWidth + 1;
    if (rows > kMaxTextureHeight) throw std::runtime_error("A font has too many curves");
    texels.resize(rows * kTextureWidth);
}

template <class Record>
Section writeSection(std::ofstream& file, const std::vector<Record>& records) {
    const Section section{uint32_t(file.tellp()), uint32_t(records.size())};
    file.write(reinterpret_cast<const char*>(records.data()), std::streamsize(records.size() * sizeof(Record)));
    return section;
}

} // namespace

void GlyphFileWriter::beginGlyph(uint32_t code, float advance, std::span<const KerningPair> kerningPairs) {
    m_glyphs.push_back({.code = code,
                        .advance = advance,
                        .firstShape = uint32_t(m_shapes.size()),
                        .firstKerningPair = uint32_t(m_kerningPairs.size()),
                        .kerningPairCount = uint32_t(kerningPairs.size())});
    m_kerningPairs.insert(m_kerningPairs.end(), kerningPairs.begin(), kerningPairs.end());
}

void GlyphFileWriter::addShape(const std::vector<icons::Contour>& contours, float opacity) {
    const std::vector<Curve> curves = risingAndFallingCurves(contours);
    if (curves.empty()) return;
    const auto [low, high] = boundsOf(curves);
    // 22 curves make 5 bands, 3 still make one, and from 40 on there are 10.
    const auto bandCount = uint32_t(std::clamp<size_t>(curves.size() / kCurvesPerBand, 1, kMaxBands));
    m_shapes.push_back({low.x, low.y, high.x, high.y, opacity, uint32_t(m_bandTexels.size()), bandCount});
    ++m_glyphs.back().shapeCount;

    for (uint32_t band = 0; band < bandCount; ++band) {
        const float bottom = std::lerp(low.y, high.y, float(band) / float(bandCount));
        const float top = std::lerp(low.y, high.y, float(band + 1) / float(bandCount));
        markBand();
        for (const Curve& curve : curves) {
            // A falling curve reaches the top first, hence the sorting. Outside the band both
            // parameters are clamped to the same end, and the curve is skipped.
            const auto [begin, end] = std::minmax({parameterAt(curve, bottom), parameterAt(curve, top)});
            if (begin < end) addPiece(part(curve, begin, end));
        }
    }
    // A band ends where the next mark points, so the last one needs a closing mark: 3 bands have
    // 4.
    markBand();
}

void GlyphFileWriter::markBand() {
    const size_t texel = m_curveTexels.size();
    m_bandTexels.push_back({uint16_t(texel % kTextureWidth), uint16_t(texel / kTextureWidth)});
}

void GlyphFileWriter::addPiece(const Curve& piece) {
    const auto [from, control, to] = piece;
    if (float(Imath::half(from.y)) == float(Imath::half(to.y))) return;
    // Rounding in the cut may push the control point past an end, and the piece would then turn
    // back.
    const float controlY = std::clamp(control.y, std::min(from.y, to.y), std::max(from.y, to.y));
    m_curveTexels.push_back({{halfBits(from.x), halfBits(from.y), halfBits(control.x), halfBits(controlY)}});
    m_curveTexels.push_back({{halfBits(to.x), halfBits(to.y)}});
}

void GlyphFileWriter::write(const std::string& fileName) {
    fillLastRow(m_bandTexels);
    fillLastRow(m_curveTexels);

    std::ofstream file{fileName, std::ios::binary};
    // Leaves room for the header, whose offsets and counts are known only after the sections are
    // written.
    file.seekp(sizeof m_header);
    m_header.glyphs = writeSection(file, m_glyphs);
    m_header.kerningPairs = writeSection(file, m_kerningPairs);
    m_header.shapes = writeSection(file, m_shapes);
    m_header.bandTexels = writeSection(file, m_bandTexels);
    m_header.curveTexels = writeSection(file, m_curveTexels);
    file.seekp(0);
    writeSection(file, std::vector{m_header});
    file.close();
    // A stream stays failed, so this check after closing also catches a failure to open or to
    // write earlier.
    if (!file) throw std::runtime_error("Cannot write " + fileName);
}

} // namespace morvane::glyphs
