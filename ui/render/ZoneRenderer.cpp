#include "ui/render/ZoneRenderer.h"

#include <algorithm>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/Portals.h"
#include "ui/theme/SvgIcon.h"

namespace morvane {
namespace {

/// In pixels.
constexpr float kBorderWidth = 1;
constexpr float kDividerThickness = 1;
/// Clip spaces are boxes; the flat screen is one unit thick around z = 0.
constexpr float kClipHalfDepth = 1;

/// The logical screen has y up, so that the surface's rows below the top have negative y.
Vec2 onScreen(Vec2 surface) {
    return {surface.x, -surface.y};
}

Vec2 centerOf(const Rect2f& box) {
    return (box.min + box.max) / 2;
}

Vec2 sizeOf(const Rect2f& box) {
    return max(box.max - box.min, Vec2());
}

Mat4 frameAt(const Rect2f& box) {
    return Mat4::fromTranslation({onScreen(centerOf(box)), 0});
}

float fittedRadius(const Rect2f& box, float radius) {
    return std::clamp(radius, 0.0f, minComponent(sizeOf(box)) / 2);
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

} // namespace

void ZoneRenderer::draw(const zgui::DrawList& list) {
    const auto firstClip = uint16_t(m_clipping.clipSpaces.size());
    for (const Rect2f& box : list.clipBoxes) {
        m_clipping.clipSpaces.push_back(
            {.center = {onScreen(centerOf(box)), 0}, .halfExtents = {sizeOf(box) / 2, kClipHalfDepth}});
    }

    m_portalIds.assign(size_t(std::max(list.portalCount, 0)), 0);
    m_pickedColors = 0;
    for (const zgui::DrawItem& item : list.items) {
        // A panel opens its portal; everything on it comes later in the list.
        if (item.look.kind == zgui::LookKind::Panel && item.portal && size_t(*item.portal) < m_portalIds.size()) {
            const Vec2 halfSize = sizeOf(item.borderBox) / 2;
            const float radius = fittedRadius(item.borderBox, item.look.cornerRadius);
            m_portalIds[size_t(*item.portal)] =
                m_portals.addLogicalPortal({frameAt(item.borderBox), halfSize - Vec2(radius), radius, item.background});
        }
        const uint16_t portal =
            item.portal && size_t(*item.portal) < m_portalIds.size() ? m_portalIds[size_t(*item.portal)] : 0;
        const uint16_t clip = item.clip ? uint16_t(firstClip + *item.clip) : kNoClipSpace;
        drawItem(item, makePortalWord(portal, clip));
    }
}

void ZoneRenderer::drawItem(const zgui::DrawItem& item, uint32_t portalWord) {
    m_draw.portalId = uint16_t(portalWord & 0xFFFF);
    m_draw.clipId = uint16_t(portalWord >> 16);
    m_draw.logicalMode = true;

    using zgui::LookKind;
    const zgui::ZoneLook& look = item.look;
    switch (look.kind) {
        case LookKind::Panel:
            // The portal fills it; only the outline is left.
            if (item.outline) drawBox(item.borderBox, look.cornerRadius, 0, item.outline, portalWord, true);
            break;
        case LookKind::Rect: drawBox(item.borderBox, 0, item.background, item.outline, portalWord); break;
        case LookKind::RoundedBox:
        case LookKind::Bar:
            drawBox(item.borderBox, look.cornerRadius, item.background, item.outline, portalWord);
            break;
        case LookKind::Pill:
            drawBox(item.borderBox, minComponent(sizeOf(item.borderBox)) / 2, item.background, item.outline,
                    portalWord);
            break;
        case LookKind::Divider: {
            const Vec2 middle = centerOf(item.contentBox), size = sizeOf(item.contentBox);
            const Vec2 half =
                size.x >= size.y ? Vec2(size.x / 2, kDividerThickness / 2) : Vec2(kDividerThickness / 2, size.y / 2);
            drawBox({middle - half, middle + half}, 0, item.content ? item.content : item.outline, 0, portalWord);
            break;
        }
        case LookKind::Switch:
        case LookKind::Checkbox:
        case LookKind::Slider:
        case LookKind::Progress: drawControl(item, portalWord); break;
        case LookKind::ColorArea:
        case LookKind::HueBar:
        case LookKind::SatBar:
        case LookKind::ValBar: drawColorPicker(item, uint16_t(portalWord & 0xFFFF)); break;
        default: break;
    }
    if (look.kind == LookKind::Icon || (look.kind == LookKind::RoundedBox && look.icon != zq::SvgIcon::None)) {
        drawIcon(item);
    }
    if (*item.text.text.text() != 0) drawText(item);
    for (const zgui::DrawItem::Thumb& thumb : item.thumbs) {
        if (sizeOf(thumb.box).x > 0 && sizeOf(thumb.box).y > 0)
            drawBox(thumb.box, minComponent(sizeOf(thumb.box)) / 2, thumb.color, 0, portalWord, true);
    }

    m_draw.logicalMode = false;
    m_draw.portalId = 0;
    m_draw.clipId = kNoClipSpace;
}

void ZoneRenderer::drawBox(const Rect2f& box, float cornerRadius, uint32_t fill, uint32_t border, uint32_t portalWord,
                           bool late) {
    if ((fill == 0 && border == 0) || sizeOf(box).x <= 0 || sizeOf(box).y <= 0) return;
    const float radius = fittedRadius(box, cornerRadius);
    (late ? m_shapes.late : m_shapes.early)
        .push_back({.transform = frameAt(box),
                    .innerHalfSize = sizeOf(box) / 2 - Vec2(radius),
                    .cornerRadius = radius,
                    .borderWidth = kBorderWidth,
                    .fillColor = fill,
                    .borderColor = border,
                    .portalWord = portalWord});
}

void ZoneRenderer::drawControl(const zgui::DrawItem& item, uint32_t portalWord) {
    const Rect2f& box = item.contentBox;
    const Vec2 size = sizeOf(box);
    const uint32_t track = item.background ? item.background : item.look.secondContent;
    const uint32_t mark = item.content;
    switch (item.look.kind) {
        case zgui::LookKind::Switch: {
            // A pill with a round knob, at the end when the switch is on.
            drawBox(box, size.y / 2, track, item.outline, portalWord);
            const float knob = size.y / 2 - 2;
            const float x = item.pressed ? box.max.x - size.y / 2 : box.min.x + size.y / 2;
            const Vec2 centre{x, centerOf(box).y};
            drawBox({centre - Vec2(knob), centre + Vec2(knob)}, knob, mark, 0, portalWord, true);
            break;
        }
        case zgui::LookKind::Checkbox: drawBox(box, item.look.cornerRadius, track, item.outline, portalWord); break;
        default:
            // Sliders and progress bars: the track, and its filled part up to the knob or the value.
            drawBox(box, size.y / 2, track, item.outline, portalWord);
            break;
    }
    if (item.look.kind == zgui::LookKind::Checkbox && item.look.icon != zq::SvgIcon::None) drawIcon(item);
}

void ZoneRenderer::drawColorPicker(const zgui::DrawItem& item, uint16_t portalId) {
    if (!m_colorPicker || m_pickedColors >= ColorPickerView::kPaletteSize) return;
    const uint32_t entry = m_pickedColors++;
    m_colorPicker->palette[entry] = item.look.pickedColor;
    m_colorPicker->onLogicalScreen = true;
    // The picker's quads lie in the local x-z plane, with z up the screen.
    const Mat4 transform = frameAt(item.contentBox) * Mat4(Mat3{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, Vec3());
    const Vec2 extents = sizeOf(item.contentBox) / 2;
    switch (item.look.kind) {
        case zgui::LookKind::ColorArea: m_colorPicker->addColorArea(transform, extents, entry, portalId); break;
        case zgui::LookKind::HueBar: m_colorPicker->addHueBar(transform, extents, entry, portalId); break;
        case zgui::LookKind::SatBar: m_colorPicker->addSatBar(transform, extents, entry, portalId); break;
        default: m_colorPicker->addValBar(transform, extents, entry, portalId); break;
    }
}

void ZoneRenderer::drawText(const zgui::DrawItem& item) {
    const std::string_view text = item.text.text.text();
    const TextFormat format = textFormatOf(item.text.style);
    if (format.size <= 0) return;
    const TextBlock block{.width = sizeOf(item.contentBox).x,
                          .overflow = overflowOf(item.overflow),
                          .alignment = alignmentOf(item.textAlign),
                          .scroll = item.textScroll};
    // The capitals of the lines are centred on the content box.
    const Vec2 offset = m_draw.textBlockOrigin(text, format, block);
    const Vec2 anchor = onScreen({item.contentBox.min.x, centerOf(item.contentBox).y});
    const uint32_t color = item.content ? item.content : 0xFFFFFFFF;
    ScopedDrawTransform placed(m_draw, Mat4::fromTranslation({anchor.x, anchor.y - offset.y, 0}));
    m_draw.addScreenTextBlock(text, format, block, color);
}

void ZoneRenderer::drawIcon(const zgui::DrawItem& item) {
    const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(item.look.icon);
    if (!slot) return;
    Rect2f box = item.contentBox;
    if (item.look.kind == zgui::LookKind::RoundedBox && item.look.markSize > 0) {
        // The mark sits in the lower end corner of the padding box.
        const Vec2 corner{item.paddingBox.max.x - item.look.markInset, item.paddingBox.max.y - item.look.markInset};
        box = {corner - Vec2(item.look.markSize), corner};
    }
    const float side = minComponent(sizeOf(box));
    const Vec2 lowerLeft{centerOf(box).x - side / 2, centerOf(box).y + side / 2};
    m_draw.addIcon(*slot, onScreen(lowerLeft), Vec2(side), item.content ? item.content : 0xFFFFFFFF);
}

} // namespace morvane
