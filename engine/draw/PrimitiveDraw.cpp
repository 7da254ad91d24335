/*
 * Turns requests for text, icons and sprites into records in the frame's shared lists, and keeps
 * the transform stack that places them. A text call first has the font system append geometry to
 * the glyph list; addGlyphRuns then files the new index ranges under a program set and a pass,
 * with the transform, portal and clip space of that moment. Later changes to the stack or the
 * public state therefore leave earlier records alone. The measuring functions add nothing to the
 * lists.
 */
#include "engine/draw/PrimitiveDraw.h"

#include <algorithm>
#include <cmath>

#include "engine/draw/text/FontSystem.h"

namespace morvane {
namespace {

/// Layout has y down.
constexpr Mat4 kUprightFromLayout = Mat4::fromScale({1, -1, 1});
/// Stands text up along z, to be read from the +y side.
constexpr Mat4 kStandingFromLayout{Mat3{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, Vec3()};

/// Moves a label of this size so that the point which the flags name comes to the origin.
Vec2 anchorOffset(TextFlags flags, Vec2 size, bool wraps) {
    Vec2 offset;
    if (hasAny(flags, TextFlags::CenterX)) {
        offset.x = -size.x / 2;
    } else if (hasAny(flags, TextFlags::Right) && !hasAny(flags, TextFlags::Left)) {
        // CenterX wins over both sides, and Left wins over Right when both are set.
        offset.x = -size.x;
    }

    // Wrapped lines hang from their first baseline, which turns the meaning of top and bottom around.
    const bool top = hasAny(flags, TextFlags::Top) || !hasAny(flags, TextFlags::Bottom);
    // With the flag Wrap, Bottom moves the label and Top leaves it; without the flag it is the
    // other way round. For a height of 2, Top on a single line gives -2, and Bottom on a wrapped
    // block gives +2, since the height then counts as negative.
    const bool moves = hasAny(flags, TextFlags::Wrap) ? !top : top;
    const float height = wraps ? -size.y : size.y;
    if (hasAny(flags, TextFlags::CenterY)) {
        offset.y = -height / 2;
    } else if (moves) {
        offset.y = -height;
    }
    return offset;
}

/// From the top of the first line's capitals to the last baseline.
float capitalsHeight(int lineCount, const TextFormat& format, const glyphs::FontMetrics& metrics) {
    // Three lines give two line spacings plus one capital height, times the font size. A count of
    // 0 measures the same as one line.
    return format.size * (float(std::max(lineCount - 1, 0)) * kLineSpacing + metrics.capHeight);
}

} // namespace

PrimitiveDraw* g_primitiveDraw = nullptr;

void PrimitiveDraw::pushTransform(const Mat4& matrix) {
    // The new matrix applies first and the ones beneath it after, so it is relative to the current
    // top.
    m_transforms.push_back(currentTransform() * matrix);
}

void PrimitiveDraw::pushPose(const Pose& pose) {
    pushTransform(pose.toMatrix());
}

void PrimitiveDraw::popTransform() {
    // A surplus pop does nothing. The stack must never be empty, because currentTransform reads
    // its last element unchecked.
    if (m_transforms.size() > 1) m_transforms.pop_back();
}

void PrimitiveDraw::clear() {
    for (PrimitiveList& list : m_lists.layers) {
        list.vertices.clear();
        list.lineIndices.clear();
        list.triangleIndices.clear();
        list.pointIndices.clear();
    }
    // The runs in the cells hold index ranges into this geometry, so the two have to be emptied
    // together.
    m_lists.glyphs.clear();
    for (auto& cellsOfSet : m_lists.cells)
        for (GlyphCell& cell : cellsOfSet)
            cell.runs.clear();
    for (SpriteLists* sprites : {&m_lists.sceneSprites, &m_lists.logicalSprites}) {
        sprites->clipped.clear();
        sprites->unclipped.clear();
    }
}

GlyphPass PrimitiveDraw::currentGlyphPass() const {
    if (!logicalMode) return GlyphPass::Scene;
    return isInsidePanel(portalId) ? GlyphPass::LogicalScene : GlyphPass::LogicalPostScene;
}

void PrimitiveDraw::addGlyphRuns(GlyphProgramSet set, GlyphPass pass, const Mat4& matrix) {
    // The product is stored in each run, so the caller may pop its transform straight after
    // adding.
    const Mat4 transform = currentTransform() * matrix;
    for (const GlyphDrawRange& range : m_lists.glyphs.ranges) {
        m_lists.cells[size_t(set)][size_t(pass)].runs.push_back(
            {transform, range.firstIndex, range.indexCount, portalWord(), range.fontIndex});
    }
    // Only the ranges go; the vertices and indices stay for the frame. A range left here would be
    // filed a second time by the next text or icon.
    m_lists.glyphs.ranges.clear();
}

Vec2 PrimitiveDraw::addText(std::string_view text, const LabelDesc& desc) {
    const bool wraps = hasAny(desc.flags, TextFlags::Wrap) && desc.wrapWidth > 0;
    const TextFormat format{.size = desc.size};
    const Vec2 size = wraps ? m_fonts.layoutTextBlock(&m_lists.glyphs, text, format, {desc.wrapWidth}, desc.colors)
                            : m_fonts.layoutText(&m_lists.glyphs, text, format, desc.colors);

    const Vec2 offset = anchorOffset(desc.flags, size, wraps);
    // On the logical screen the offset applies after the flip, with y up; in the scene it applies
    // before the text is stood up, with y still down. A centred single line of 10 by 2 has the
    // offset (-5, -1): its layout origin lands at (-5, -1) on the logical screen, and in the scene
    // at layout (-5, 1), which becomes x = 5, z = -1.
    const Mat4 placement = logicalMode ? Mat4::fromTranslation({offset, 0}) * kUprightFromLayout
                                       : kStandingFromLayout * Mat4::fromTranslation({offset.x, offset.y + size.y, 0});
    addGlyphRuns(GlyphProgramSet::Glyph, desc.pass.value_or(currentGlyphPass()), desc.matrix * placement);
    return size;
}

void PrimitiveDraw::addScreenText(std::string_view text, const TextFormat& format, uint32_t color) {
    m_fonts.layoutText(&m_lists.glyphs, text, format, {color});
    addGlyphRuns(GlyphProgramSet::Glyph, currentGlyphPass(), kUprightFromLayout);
}

void PrimitiveDraw::addScreenTextBlock(std::string_view text, const TextFormat& format, const TextBlock& block,
                                       uint32_t color) {
    m_fonts.layoutTextBlock(&m_lists.glyphs, text, format, block, {color});
    addGlyphRuns(GlyphProgramSet::Glyph, currentGlyphPass(), kUprightFromLayout);
}

void PrimitiveDraw::addIcon(int slot, Vec2 position, Vec2 size, uint32_t color, std::optional<GlyphPass> pass) {
    // The same set selects the builder here and the cell below, so the geometry reaches the
    // technique loaded for its kind.
    const auto build = iconProgramSet == GlyphProgramSet::Picture ? &FontSystem::buildPicture : &FontSystem::buildIcon;
    // Layout has y down, so y is negated here and the upright matrix turns it back: (3, 4) goes in
    // as (3, -4) and is drawn at (3, 4). When the builder returns false, no run is added.
    if ((m_fonts.*build)(m_lists.glyphs, slot, color, {position.x, -position.y}, size)) {
        addGlyphRuns(iconProgramSet, pass.value_or(currentGlyphPass()), kUprightFromLayout);
    }
}

void PrimitiveDraw::addSprite(const ResRef<Texture>& texture, const SpriteDesc& desc) {
    addSpriteRecord({spriteUniforms(desc), texture});
}

void PrimitiveDraw::addSprite(const Texture& texture, const SpriteDesc& desc) {
    addSpriteRecord({spriteUniforms(desc), {}, &texture});
}

SpriteUniforms PrimitiveDraw::spriteUniforms(const SpriteDesc& desc) const {
    // The radius is held to the shorter half extent: with half extents of 4 and 1, a rounding of 3
    // becomes 1.
    return {.transform = currentTransform() * desc.matrix,
            .uvTranslate = desc.uvTranslate,
            .uvRotation = desc.uvRotation,
            .uvScale = desc.uvScale,
            .color = desc.color,
            .halfExtents = desc.halfExtents,
            .rounding = std::min(desc.rounding, minComponent(desc.halfExtents)),
            .repeat = desc.wrap == SpriteWrap::Repeat,
            .portalId = portalId};
}

void PrimitiveDraw::addSpriteRecord(DebugSprite sprite) {
    // In the scene, clipped sprites wait for the portal pass while the others are drawn in the
    // opaque one. On the logical screen, renderLayers draws the clipped ones and
    // renderLogicalOverlay the rest.
    SpriteLists& lists = logicalMode ? m_lists.logicalSprites : m_lists.sceneSprites;
    (isInsidePanel(portalId) ? lists.clipped : lists.unclipped).push_back(std::move(sprite));
}

float PrimitiveDraw::measureText(std::string_view text, const TextFormat& format, int count) const {
    return m_fonts.prefixAdvance(text, format, count);
}

Vec2 PrimitiveDraw::textBlockOrigin(std::string_view text, const TextFormat& format, const TextBlock& block) const {
    const bool wraps = block.overflow == TextOverflow::Wrap;
    const int lineCount = wraps ? m_fonts.measureTextBlock(text, format, block.width).lineCount : 1;
    const glyphs::FontMetrics metrics = m_fonts.metrics(format.weight);
    // For one line of size 10 with a capital height of 0.7, y is 7 - 3.5 = 3.5. Subtracting that
    // puts the baseline 3.5 below the point, and the middle of the 7 high capitals on it.
    return {alignedFraction(block.alignment) * block.width,
            format.size * metrics.capHeight - capitalsHeight(lineCount, format, metrics) / 2};
}

Vec2 measureTextBox(FontSystem& fonts, std::string_view text, const TextFormat& format, const TextBlock& block) {
    const TextBlockSize lines = block.overflow == TextOverflow::Wrap
                                    ? fonts.measureTextBlock(text, format, block.width)
                                    : TextBlockSize{fonts.layoutText(nullptr, text, format).x, 1};
    const glyphs::FontMetrics metrics = fonts.metrics(format.weight);
    // The absolute value makes the sign convention of the descent irrelevant. One line of size 10,
    // with a capital height of 0.7 and a descent of -0.2, is 7 + 4 = 11 high.
    return {lines.width,
            capitalsHeight(lines.lineCount, format, metrics) + 2 * format.size * std::abs(metrics.descent)};
}

} // namespace morvane
