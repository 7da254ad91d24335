/*
 * Draws glyphs on demand into equal cells of one atlas, as distance fields copied into a texture
 * or as coverage in a plain image. getGlyph is the way in: it finds the code in a list ordered by
 * last use, or picks a cell and has loadGlyph fill it. Quads, measuring and line fitting all go
 * through it, so even measuring may draw a glyph and push out another. The mutex is not recursive,
 * so those callers must not hold it. An atlas rectangle holds its glyph until the cell is reused
 * or the cache is cleared.
 */
#include "engine/bitmap_font/BitmapFont.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Imath/half.h>
#include <stb/stb_truetype.h>

#include "engine/core/Path.h"
#include "engine/core/Utf8.h"
#include "engine/gpu/RenderDevice.h"

namespace morvane {
namespace {

constexpr int kCellSize = BitmapFont::kPixelHeight + BitmapFont::kPadding;
constexpr int kColumns = BitmapFont::kAtlasWidth / kCellSize;
constexpr int kRows = BitmapFont::kAtlasHeight / kCellSize;
// A cell is 64 + 6 = 70 pixels, so 1536 / 70 gives 21 columns and 21 rows, 441 glyphs in all. The
// 66 pixels left at the right and bottom take the padding that reaches out of the last cells.
constexpr size_t kCellCount = kColumns * kRows;
constexpr uint8_t kEdgeValue = 128;
constexpr char32_t kFirstPrivateUse = 0xE000, kLastPrivateUse = 0xF8FF;

bool isWhitespace(char32_t code) {
    return code == U' ' || (code >= U'\t' && code <= U'\r');
}

/// How far a line has come.
struct LineExtent {
    float pen = 0;
    /// The farthest right edge of the line's ink: a glyph may reach past the ones after it.
    float ink = 0;

    /// The right edge of the glyph's ink, set at the pen.
    float inkEdge(const BitmapFont::GlyphInfo& glyph) const {
        // Rounds to a whole pixel just as getQuad does. With the pen at 10.2, an offset of 1 and a
        // width of 20, the glyph starts at 11 and the edge is 31.5.
        return std::floor(pen + glyph.offset.x + 0.5f) + float(glyph.atlasRect.size().x) + 0.5f;
    }
    LineExtent with(const BitmapFont::GlyphInfo& glyph) const {
        return {pen + glyph.advance, std::max(ink, inkEdge(glyph))};
    }
    int width(bool toInk) const { return int(std::ceil(toInk ? ink : pen)); }
};

} // namespace

struct stbBitmapFont::Face {
    std::string bytes;
    stbtt_fontinfo info = {};

    static std::unique_ptr<Face> load(const Path& path) {
        constexpr size_t kDirectoryHeaderSize = 12;
        auto face = std::make_unique<Face>(Face{path.readAll().value_or("")});
        // stb_truetype keeps this pointer and makes no copy, so it is taken once the bytes are in
        // their final place, and they must live as long as info.
        const auto* data = reinterpret_cast<const unsigned char*>(face->bytes.data());
        // stb_truetype is not told the length, so a file shorter than the header, or an unreadable
        // one, is turned away first. An offset other than 0 means no font or a collection.
        const bool isFont = face->bytes.size() >= kDirectoryHeaderSize && stbtt_GetFontOffsetForIndex(data, 0) == 0;
        return isFont && stbtt_InitFont(&face->info, data, 0) ? std::move(face) : nullptr;
    }
};

BitmapFont::BitmapFont(RenderDevice* device) : m_sdf(device != nullptr) {
    m_cpuImage.resize(kAtlasWidth * kAtlasHeight);
    if (!device) return;
    const TextureDesc desc{.width = kAtlasWidth,
                           .height = kAtlasHeight,
                           .format = PixelFormat::R8,
                           .usage = TextureUsage::Sampled | TextureUsage::CopyDest};
    // The zeroed image becomes the first content of the texture, and m_cpuImage is left empty.
    m_atlasTexture = Texture(*device, desc, std::exchange(m_cpuImage, {}).data());
}

BitmapFont::~BitmapFont() = default;

std::shared_ptr<BitmapFont> stbBitmapFont::load(RenderDevice* device, const Path& path) {
    std::unique_ptr<Face> face = Face::load(path);
    return std::shared_ptr<BitmapFont>(face ? new stbBitmapFont(device, std::move(face)) : nullptr);
}

stbBitmapFont::stbBitmapFont(RenderDevice* device, std::unique_ptr<Face> face)
    : BitmapFont(device),
      m_device(device),
      m_face(std::move(face)),
      m_scale(stbtt_ScaleForPixelHeight(&m_face->info, kPixelHeight)) {
    int descent = 0;
    stbtt_GetFontVMetrics(&m_face->info, nullptr, &descent, nullptr);
    // The descent is negative below the baseline: -410 units at a scale of 0.03 give 12.3, rounded
    // up to 13.
    m_baseline = int(std::ceil(float(-descent) * m_scale));
}

stbBitmapFont::~stbBitmapFont() = default;

BitmapFont::GlyphInfo stbBitmapFont::getGlyph(char32_t code) {
    const std::lock_guard lock{m_mutex};
    if (const auto found = m_entryOfCode.find(code); found != m_entryOfCode.end()) {
        // Splicing moves the entry to the front without invalidating its iterator, so the map
        // needs no change.
        m_cache.splice(m_cache.begin(), m_cache, found->second);
        return m_cache.front().info;
    }

    // Cells are handed out in order, and entries leave one at a time only when the cache is full,
    // so until then its size is the next free cell.
    int cell = int(m_cache.size());
    if (m_cache.size() == kCellCount) {
        cell = m_cache.back().cell;
        m_entryOfCode.erase(m_cache.back().code);
        m_cache.pop_back();
    }
    m_cache.push_front({cell, code, loadGlyph(code, cell)});
    m_entryOfCode[code] = m_cache.begin();
    return m_cache.front().info;
}

void stbBitmapFont::loadPrivateUseFont(const Path& path) {
    // The file is read before the lock is taken, so other threads can go on asking for glyphs
    // meanwhile.
    std::unique_ptr<Face> face = Face::load(path);
    const std::lock_guard lock{m_mutex};
    m_privateUseFace = std::move(face);
    m_cache.clear();
    m_entryOfCode.clear();
}

BitmapFont::GlyphInfo stbBitmapFont::loadGlyph(char32_t code, int cell) {
    const bool privateUse = m_privateUseFace && code >= kFirstPrivateUse && code <= kLastPrivateUse;
    const Face& face = privateUse ? *m_privateUseFace : *m_face;
    // A code that the chosen face lacks gives glyph 0, its missing-glyph shape; the other face is
    // not tried.
    const int glyph = stbtt_FindGlyphIndex(&face.info, int(code));
    int advance = 0;
    stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, nullptr);
    Vec2i low, high;
    stbtt_GetGlyphBitmapBox(&face.info, glyph, m_scale, m_scale, &low.x, &low.y, &high.x, &high.y);

    // Cell 23, for example, lies in column 2 of row 1, with its corner at (140, 70).
    const Vec2i corner = Vec2i(cell % kColumns, cell / kColumns) * kCellSize;
    // A glyph that is larger than its cell must not run into the others, or out of the atlas.
    const Vec2i size = min(high - low, Vec2i(kCellSize));
    GlyphInfo info{{corner, corner + size}, Vec2(low), float(advance) * m_scale};
    // A glyph without ink, such as a space, still has its advance.
    if (minComponent(size) < 1) return info;

    if (m_device) {
        // The left and top padding is stepped over, so the rectangle starts where the offset
        // points.
        info.atlasRect = {corner + Vec2i(kPadding), corner + uploadDistanceField(face, glyph, corner)};
    } else {
        stbtt_MakeGlyphBitmap(&face.info, &m_cpuImage[size_t(corner.y * kAtlasWidth + corner.x)], size.x, size.y,
                              kAtlasWidth, m_scale, m_scale, glyph);
    }
    return info;
}

Vec2i stbBitmapFont::uploadDistanceField(const Face& face, int glyph, Vec2i corner) {
    Vec2i size;
    // The value falls by 128 / 6 for each pixel outwards: 128 on the edge, 64 at 3 pixels outside
    // and 0 at 6.
    unsigned char* field = stbtt_GetGlyphSDF(&face.info, m_scale, glyph, kPadding, kEdgeValue,
                                             float(kEdgeValue) / kPadding, &size.x, &size.y, nullptr, nullptr);
    // The caller's rectangle then starts and ends at corner + 6, and so is empty.
    if (!field) return Vec2i(kPadding);
    auto context = m_device->beginRenderContext("LoadGlyph");
    const Texture image(*m_device, {.width = uint32_t(size.x), .height = uint32_t(size.y), .format = PixelFormat::R8},
                        field, context.get());
    stbtt_FreeSDF(field, nullptr);

    // The padding may lie over that of the next cell.
    size = min(size, Vec2i(kCellSize + kPadding));
    const auto rectAt = [&](Vec2i at) { return PixelRect{at.x, at.y, size.x, size.y}; };
    context->blitTexture(image, m_atlasTexture, rectAt({}), rectAt(corner));
    m_device->submit(std::move(context));
    return size;
}

BitmapFont::Quad stbBitmapFont::getQuad(char32_t code, Vec2& pen) {
    const GlyphInfo glyph = getGlyph(code);
    const Vec2 corner = floor(pen + glyph.offset + Vec2(0.5f));
    // The pen keeps its fraction while the corner is rounded, so rounding errors do not add up
    // along a line.
    pen.x += glyph.advance;

    const auto texcoord = [](int pixels, int extent) { return float(Imath::half(float(pixels) / float(extent))); };
    const Rect2i& rect = glyph.atlasRect;
    return {{texcoord(rect.min.x, kAtlasWidth), texcoord(rect.min.y, kAtlasHeight), texcoord(rect.max.x, kAtlasWidth),
             texcoord(rect.max.y, kAtlasHeight)},
            {corner, corner + Vec2(rect.size())},
            rect};
}

Vec2i stbBitmapFont::measure(std::string_view text, bool ink) {
    Vec2i size{0, kPixelHeight};
    LineExtent line;
    for (CodePointIterator code(text); !code.atEnd(); ++code) {
        if (*code == U'\n') {
            size.y += kPixelHeight;
            line = {};
        } else if (*code >= U' ') {
            // Other control characters take no room, and empty text still has the height of one
            // line.
            line = line.with(getGlyph(*code));
            size.x = std::max(size.x, line.width(ink));
        }
    }
    return size;
}

int stbBitmapFont::fitLine(std::string_view& text, float maxWidth, bool ink) {
    struct Position {
        CodePointIterator code;
        LineExtent line;
    };
    Position at{CodePointIterator(text), {}};
    std::optional<Position> lastSpace;
    for (; !at.code.atEnd() && *at.code != U'\n'; ++at.code) {
        if (*at.code < U' ') continue;
        const BitmapFont::GlyphInfo glyph = getGlyph(*at.code);
        if (maxWidth <= at.line.inkEdge(glyph)) {
            // In "ab cd" with no room for the d, this goes back to the space: the width is that of
            // "ab" and "cd" remains. Without a space the line breaks before the glyph that did not
            // fit.
            at = lastSpace.value_or(at);
            break;
        }
        // Noted before the space is added, so its advance stays out of the width.
        if (isWhitespace(*at.code)) lastSpace = at;
        at.line = at.line.with(glyph);
    }
    while (!at.code.atEnd() && isWhitespace(*at.code))
        ++at.code;
    // The offset is held to the size, because removing more than the view holds is undefined.
    text.remove_prefix(std::min(at.code.offset(), text.size()));
    return at.line.width(ink);
}

} // namespace morvane
