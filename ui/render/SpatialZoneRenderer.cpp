#include "ui/render/SpatialZoneRenderer.h"

#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Color.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/theme/SvgIcon.h"

namespace morvane {
namespace {

/// Each item stands this far in front of the one before it, and its text and icon this far in front of its box, in
/// interface units, so that the depth test keeps the list's order.
constexpr float kItemStep = 0.05f;
constexpr float kContentLift = 0.025f;

Vec2 sizeOf(const Rect2f& box) {
    return max(box.max - box.min, Vec2());
}

TextOverflow overflowOf(zgui::Overflow overflow) {
    switch (overflow) {
        case zgui::Overflow::Wrap: return TextOverflow::Wrap;
        case zgui::Overflow::Truncate: return TextOverflow::Truncate;
        default: return TextOverflow::Clip;
    }
}

TextAlignment alignmentOf(zgui::Align align) {
    switch (align) {
        case zgui::Align::Center: return TextAlignment::Center;
        case zgui::Align::End: return TextAlignment::Right;
        default: return TextAlignment::Left;
    }
}

bool drawsBox(zgui::LookKind kind) {
    using zgui::LookKind;
    switch (kind) {
        case LookKind::Panel:
        case LookKind::Rect:
        case LookKind::RoundedBox:
        case LookKind::Bar:
        case LookKind::Pill:
        case LookKind::Divider:
        case LookKind::Switch:
        case LookKind::Slider:
        case LookKind::Progress:
        case LookKind::Checkbox:
        case LookKind::Custom: return true;
        default: return false;
    }
}

} // namespace

void SpatialZoneRenderer::draw(const zgui::DrawList& list, std::span<const Pose> rugFromSurface) {
    const bool wasLogical = m_draw.logicalMode;
    m_draw.logicalMode = false;
    m_draw.portalId = 0;
    m_draw.clipId = kNoClipSpace;
    int index = 0;
    for (const zgui::DrawItem& item : list.items) {
        if (!item.space || size_t(*item.space) >= rugFromSurface.size() || size_t(*item.space) >= list.spaces.size())
            continue;
        const zgui::SpatialPlacement& space = list.spaces[size_t(*item.space)];
        const Pose& frame = rugFromSurface[size_t(*item.space)];
        ScopedDrawTransform placed(m_draw, frame.toMatrix() * Mat4::fromTranslation({-space.origin, 0}));
        const float z = kItemStep * float(++index);

        const zgui::LookKind kind = item.look.kind;
        if (drawsBox(kind)) {
            if (kind == zgui::LookKind::Divider) {
                const Vec2 middle = item.contentBox.center(), size = sizeOf(item.contentBox);
                const Vec2 half = size.x >= size.y ? Vec2(size.x / 2, 0.5f) : Vec2(0.5f, size.y / 2);
                drawBox({middle - half, middle + half}, item.background, z);
            } else {
                drawBox(item.borderBox, item.background, z);
            }
        }
        if (kind == zgui::LookKind::Icon) drawIcon(item, item.background, z + kContentLift);
        if (kind == zgui::LookKind::RoundedBox && item.look.icon != zq::SvgIcon::None)
            drawIcon(item, item.content, z + kContentLift);
        if (item.look.picture.texture) drawPicture(item, z + kContentLift);
        if (*item.text.text.text() != 0) drawText(item, z + kContentLift);
    }
    m_draw.logicalMode = wasLogical;
}

void SpatialZoneRenderer::drawBox(const Rect2f& box, uint32_t color, float z) {
    if (!color || sizeOf(box).x <= 0 || sizeOf(box).y <= 0) return;
    const color4 fill = unpackColorRGBA8(color);
    const Vec3 a{box.min, z}, b{box.max.x, box.min.y, z}, c{box.max, z}, d{box.min.x, box.max.y, z};
    // Both windings, so that the panel shows from behind too.
    for (const auto& [p, q, r] : {std::array{a, b, c}, std::array{a, c, d}, std::array{a, c, b}, std::array{a, d, c}})
        m_draw.addTriangle(p, q, r, fill, fill, fill, {}, DebugDrawPass::Opaque);
}

void SpatialZoneRenderer::drawText(const zgui::DrawItem& item, float z) {
    const std::string_view text = item.text.text.text();
    const TextFormat format = textFormatOf(item.text.style);
    const uint32_t color = item.look.kind == zgui::LookKind::Text ? item.background : item.content;
    if (format.size <= 0 || !color) return;
    const TextBlock block{.width = sizeOf(item.contentBox).x,
                          .overflow = overflowOf(item.overflow),
                          .alignment = alignmentOf(item.textAlign),
                          .scroll = item.textScroll};
    // The capitals of the lines are centred on the content box.
    const Vec2 offset = m_draw.textBlockOrigin(text, format, block);
    ScopedDrawTransform placed(
        m_draw, Mat4::fromTranslation({item.contentBox.min.x, item.contentBox.center().y - offset.y, z}));
    m_draw.addScreenTextBlock(text, format, block, color);
}

void SpatialZoneRenderer::drawPicture(const zgui::DrawItem& item, float z) {
    const Texture& texture = *item.look.picture.texture;
    // A sprite's first row lies at its -y edge; a picture's belongs at the top, which has the larger y.
    m_draw.addSprite(texture,
                     {.matrix = Mat4::fromTranslation({item.contentBox.center(), z}) * Mat4::fromScale({1, -1, 1}),
                      .halfExtents = sizeOf(item.contentBox) / 2,
                      .rounding = item.look.cornerRadius});
}

void SpatialZoneRenderer::drawIcon(const zgui::DrawItem& item, uint32_t color, float z) {
    const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(item.look.icon);
    if (!slot || !color) return;
    const float side = minComponent(sizeOf(item.contentBox));
    ScopedDrawTransform lifted(m_draw, Mat4::fromTranslation({0, 0, z}));
    m_draw.addIcon(*slot, item.contentBox.center() - Vec2(side / 2), Vec2(side), color);
}

} // namespace morvane
