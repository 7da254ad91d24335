/*
 * Reads a glyph file into one string and hands out views of its tables without copying them.
 * Loading checks the header first, then the sections, glyphs, shapes and band texels against the
 * tables they point into; the lookups rely on those checks and test no ranges themselves. Glyphs
 * and kerning pairs are found by binary search, so the file must hold them sorted by code.
 */
#include "engine/draw/text/Font.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"

namespace morvane {

using namespace glyphs;

namespace {

// The major version sits above these bits: 0x102 is major 1, minor 2.
constexpr uint32_t kMinorVersionBits = 8;

bool liesWithin(uint64_t first, uint64_t count, uint64_t total) {
    // In 64 bits the sum of two 32-bit values can't wrap round to a small number. The end is
    // exclusive, so an empty range at the total passes.
    return first + count <= total;
}

template <class Record>
bool fitsFile(Section section, size_t fileSize) {
    // Records are read in place through a cast, so an offset off their alignment would give
    // misaligned reads.
    return section.offset % alignof(Record) == 0 &&
           liesWithin(section.offset, uint64_t(section.count) * sizeof(Record), fileSize);
}

bool fillsTexture(Section texels) {
    return texels.count > 0 && texels.count % kTextureWidth == 0 && texels.count / kTextureWidth <= kMaxTextureHeight;
}

bool checkHeader(const FileHeader& header, FileKind kind, const std::string& name) {
    if (!MORVANE_VERIFY(header.signature == kSignature, "{}: invalid signature {:#x}", name, header.signature)) {
        return false;
    }
    // Only a different major version refuses the file; a different minor one is logged and the
    // file is read all the same.
    if (header.version >> kMinorVersionBits != kVersion >> kMinorVersionBits) {
        MORVANE_FAIL("{}: big version mismatch file:v{:03x} reader:v{:03x}", name, header.version, kVersion);
        return false;
    }
    if (header.version != kVersion) {
        logWarning("{}: slight version mismatch file:v{:03x} reader:v{:03x}", name, header.version, kVersion);
    }
    return MORVANE_VERIFY(header.kind == kind, "{}: not {}", name, kind == FileKind::Font ? "a font" : "an album");
}

} // namespace

std::shared_ptr<const Font> Font::load(const Path& path, FileKind kind) {
    const std::string name = path.toString();
    std::optional<std::string> bytes = path.readAll();
    if (!MORVANE_VERIFY(bytes.has_value(), "{}: could not open", name)) return nullptr;
    if (!MORVANE_VERIFY(bytes->size() >= sizeof(FileHeader), "{}: short read", name)) return nullptr;

    FileHeader header;
    // The header is copied out before the bytes are moved into the font.
    std::memcpy(&header, bytes->data(), sizeof header);
    if (!checkHeader(header, kind, name)) return nullptr;

    // The constructor is private, so make_shared could not call it. The check needs the built
    // object, which is freed again if it fails.
    std::shared_ptr<const Font> font{new Font(std::move(*bytes), header)};
    return MORVANE_VERIFY(font->isConsistent(), "{}: damaged tables", name) ? font : nullptr;
}

bool Font::isConsistent() const {
    const size_t size = m_bytes.size();
    const FileHeader& header = m_header;
    // The sections are checked before the lambdas below run over their records, as those reads
    // could otherwise leave the buffer.
    if (!fitsFile<Glyph>(header.glyphs, size) || !fitsFile<KerningPair>(header.kerningPairs, size) ||
        !fitsFile<Shape>(header.shapes, size) || !fitsFile<BandTexel>(header.bandTexels, size) ||
        !fitsFile<CurveTexel>(header.curveTexels, size) || !fillsTexture(header.bandTexels) ||
        !fillsTexture(header.curveTexels)) {
        return false;
    }
    const auto isSoundGlyph = [&](const Glyph& glyph) {
        return liesWithin(glyph.firstShape, glyph.shapeCount, header.shapes.count) &&
               liesWithin(glyph.firstKerningPair, glyph.kerningPairCount, header.kerningPairs.count);
    };
    const auto isSoundShape = [&](const Shape& shape) {
        // A shape needs one band texel more than it has bands: 4 bands from 10 take texels 10 to
        // 14, so the table must hold at least 15.
        return shape.bandCount > 0 && shape.minY < shape.maxY &&
               liesWithin(shape.firstBand, uint64_t(shape.bandCount) + 1, header.bandTexels.count);
    };
    const auto isSoundBand = [&](BandTexel band) {
        // Equality is allowed, so a band texel may point just past the last curve texel.
        return band.column % 2 == 0 && band.row * kTextureWidth + band.column <= header.curveTexels.count;
    };
    return std::ranges::all_of(allGlyphs(), isSoundGlyph) && std::ranges::all_of(bandTexels(), isSoundBand) &&
           std::ranges::all_of(records<Shape>(header.shapes), isSoundShape);
}

const Glyph* Font::find(uint32_t code) const {
    const std::span<const Glyph> all = allGlyphs();
    // The search gives the first code not below the wanted one: with 65 and 67 stored, 66 lands on
    // 67, and the comparison turns that into null.
    const auto found = std::ranges::lower_bound(all, code, {}, &Glyph::code);
    return found != all.end() && found->code == code ? &*found : nullptr;
}

float Font::kerning(const Glyph& first, const Glyph& second) const {
    const auto pairs =
        records<KerningPair>(m_header.kerningPairs).subspan(first.firstKerningPair, first.kerningPairCount);
    // The first glyph must come from this font, as its indexes pick the slice to search; of the
    // second only the code counts.
    const auto found = std::ranges::lower_bound(pairs, second.code, {}, &KerningPair::secondCode);
    return found != pairs.end() && found->secondCode == second.code ? found->adjustment : 0;
}

std::span<const Shape> Font::shapes(const Glyph& glyph) const {
    // The view points into this font's bytes and must not outlive it.
    return records<Shape>(m_header.shapes).subspan(glyph.firstShape, glyph.shapeCount);
}

} // namespace morvane
