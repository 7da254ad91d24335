#include "ui/render/ZoneRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Color.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/PatchShapes.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/SvgIcon.h"

namespace morvane {
namespace {

/// In pixels.
constexpr float kBorderWidth = 1;
constexpr float kCaretWidth = 1;
/// Marks a panel that got no portal; real ids stop at the most that the portals hold.
constexpr uint16_t kRefusedPortal = 0xFFFF;
static_assert(Portals::kMaxPortals < kRefusedPortal);
/// Clip spaces are boxes around z = 0 that reach this far before and behind the flat screen, past the solid controls
/// and the swatches that stand out of it.
constexpr float kClipHalfDepth = 100;

/// The id of the panel that the item lies on, or 0 for none.
uint16_t panelOf(uint32_t portalWord) {
    const auto portal = uint16_t(portalWord & 0xFFFF);
    return isInsidePanel(portal) ? portal : 0;
}

Vec2 centerOf(const Rect2f& box) {
    return (box.min + box.max) / 2;
}

Vec2 sizeOf(const Rect2f& box) {
    return max(box.max - box.min, Vec2());
}

/// The light rim that the portals' varnish lays along a panel's edge, as an opaque colour on its background: a veil of
/// this much white, blended in linear light.
constexpr float kVarnishVeil = 0.08f;
/// The rim is about this wide, in pixels.
constexpr float kVarnishWidth = 1.5f;

uint32_t varnishedRimOf(uint32_t background) {
    const color4 linear = srgbToLinear(unpackColorRGBA8(background));
    const auto veiled = [](float channel) { return channel * (1 - kVarnishVeil) + kVarnishVeil; };
    return packColorRGBA8(linearToSrgb(color4(veiled(linear.r), veiled(linear.g), veiled(linear.b), linear.a)));
}

Mat4 frameAt(const Rect2f& box) {
    return Mat4::fromTranslation({centerOf(box), 0});
}

uint32_t borderOrBackgroundOf(const zgui::DrawItem& item) {
    return item.outline ? item.outline : item.background;
}

float fittedRadius(const Rect2f& box, float radius) {
    return std::clamp(radius, 0.0f, minComponent(sizeOf(box)) / 2);
}

} // namespace

Vec2 PanelTail::outward() const {
    const Vec2 offset = tip - base;
    const float length = std::sqrt(dot(offset, offset));
    return length > 0 ? offset / length : Vec2{};
}

std::array<Vec2, 3> PanelTail::corners() const {
    const Vec2 out = outward();
    const Vec2 along{out.y, -out.x};
    return {base - along * halfWidth, base + along * halfWidth, tip};
}

std::optional<PanelTail> panelTailOf(const zgui::DrawItem& item) {
    if (item.look.kind != zgui::LookKind::Panel || item.tail == Vec2{} || item.tailLength <= 0) return std::nullopt;
    const Rect2f& box = item.borderBox;
    const Vec2 half = sizeOf(box) / 2;
    if (half.x <= 0 || half.y <= 0) return std::nullopt;
    // On the side where the tail points, or on the y side for a corner, and along that side as far toward the corner
    // as the rounding leaves room for.
    const int axis = item.tail.y != 0 ? 1 : 0, across = 1 - axis;
    const float side = item.tail[axis] > 0 ? 1.0f : -1.0f;
    PanelTail tail{.base = centerOf(box), .halfWidth = item.tailLength};
    tail.base[axis] += side * half[axis];
    const float reach = std::max(half[across] - fittedRadius(box, item.look.cornerRadius) - tail.halfWidth, 0.0f);
    tail.base[across] += std::clamp(item.tail[across], -1.0f, 1.0f) * reach;
    tail.tip = tail.base;
    tail.tip[axis] += side * item.tailLength;
    return tail;
}

std::optional<TextMarks> textMarksOf(const zgui::DrawItem& item, const PrimitiveDraw& draw) {
    const std::optional<zgui::TextSelection>& selection = item.text.selection;
    if (!selection) return std::nullopt;
    const std::string_view text = item.text.text.text();
    const TextFormat format = textFormatOf(item.text.style);
    const float width = sizeOf(item.contentBox).x;
    const float lineWidth = draw.measureText(text, format, std::numeric_limits<int>::max());
    const TextAlignment alignment = alignmentOf(item.textAlign);
    const float share = alignment == TextAlignment::Center ? 0.5f : alignment == TextAlignment::Right ? 1.0f : 0.0f;
    const float start = item.contentBox.min.x + std::max(width - lineWidth, 0.0f) * share;
    const auto xAt = [&](int position) {
        return start + std::clamp(draw.measureText(text, format, position) - item.textScroll, 0.0f, width);
    };
    const auto [low, high] = std::minmax(selection->start, selection->end);
    TextMarks marks{.selectionStart = xAt(low), .selectionEnd = xAt(high)};
    if (selection->caret >= 0) marks.caret = xAt(selection->caret);
    return marks;
}

void ZoneRenderer::draw(const zgui::DrawList& list) {
    const uint16_t firstClip = m_clipping.updateClipSpaces(list.clipBoxes, kClipHalfDepth);

    m_portalIds.assign(size_t(std::max(list.portalCount, 0)), 0);
    m_panelsWithSolids.clear();
    for (const zgui::DrawItem& item : list.items) {
        // What lies on a surface in the headset is drawn there, by whoever places it.
        if (item.space) continue;
        // A panel opens its portal; everything on it comes later in the list.
        if (item.look.kind == zgui::LookKind::Panel && item.portal && size_t(*item.portal) < m_portalIds.size()) {
            const Vec2 halfSize = sizeOf(item.borderBox) / 2;
            const float radius = fittedRadius(item.borderBox, item.look.cornerRadius);
            const uint16_t id =
                m_portals.addLogicalPortal({frameAt(item.borderBox), halfSize - Vec2(radius), radius, item.background});
            m_portalIds[size_t(*item.portal)] = id != 0 ? id : kRefusedPortal;
        }
        // What lies on no panel is behind the panels that come after it in the list, as a popover over the view.
        const uint16_t portal = item.portal && size_t(*item.portal) < m_portalIds.size()
                                    ? m_portalIds[size_t(*item.portal)]
                                    : onNoPanelPortalId(uint16_t(m_portals.portalsLogical.size()));
        // A panel beyond the most that the screen can mask is left out with all that lies on it, rather than drawn
        // over everything else.
        if (portal == kRefusedPortal) continue;
        const uint16_t clip = item.clip ? uint16_t(firstClip + *item.clip) : kNoClipSpace;
        drawItem(item, makePortalWord(portal, clip));
    }
    // The debug overlay's frames lie over every panel; a line is a box one pixel across.
    const uint32_t overAll = makePortalWord(onNoPanelPortalId(uint16_t(m_portals.portalsLogical.size())), kNoClipSpace);
    for (const zgui::DebugOutline& outline : list.outlines) {
        // Those of the headset's surfaces are drawn there.
        if (outline.space) continue;
        Rect2f box = outline.box;
        const Vec2 size = sizeOf(box);
        if (size.x > 0 && size.y > 0) {
            drawBox(box, 0, 0, outline.color, overAll, true);
            continue;
        }
        for (int axis = 0; axis < 2; ++axis) {
            if (size[axis] > 0) continue;
            box.min[axis] -= kBorderWidth / 2;
            box.max[axis] += kBorderWidth / 2;
        }
        drawBox(box, 0, outline.color, 0, overAll, true);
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
            // The portal fills it; only the outline and the tail are left.
            if (item.outline) drawBox(item.borderBox, look.cornerRadius, 0, item.outline, portalWord, true);
            drawTail(item, uint16_t(portalWord & 0xFFFF));
            break;
        case LookKind::Rect:
            // A picture's frame follows the picture's edge and rounding.
            drawBox(item.borderBox, 0, item.background, look.picture.texture ? 0 : item.outline, portalWord);
            break;
        case LookKind::RoundedBox:
        case LookKind::Bar:
            if (m_patches && item.background && look.kind == LookKind::RoundedBox) {
                drawSolidBox(item, look.cornerRadius, portalWord);
                break;
            }
            drawBox(item.borderBox, look.cornerRadius, item.background, item.outline, portalWord);
            break;
        case LookKind::Pill:
            if (m_patches && item.background) {
                drawSolidPill(item, portalWord);
                break;
            }
            drawBox(item.borderBox, minComponent(sizeOf(item.borderBox)) / 2, item.background, item.outline,
                    portalWord);
            break;
        case LookKind::Divider:
            // A divider's line fills its box in the colour of its background, with round ends unless it is square.
            drawBox(item.contentBox, look.cornerRadius != 0 ? minComponent(sizeOf(item.contentBox)) / 2 : 0,
                    item.background, 0, portalWord);
            break;
        case LookKind::Switch:
        case LookKind::Slider:
        case LookKind::Progress:
            if (m_patches) {
                drawSolidControl(item, portalWord);
                break;
            }
            drawControl(item, portalWord);
            break;
        case LookKind::Checkbox:
            if (m_patches) {
                drawSolidCheckbox(item, portalWord);
                break;
            }
            drawControl(item, portalWord);
            break;
        case LookKind::Custom:
            // A swatch that is selected or under the pointer stands on a box.
            drawBox(item.borderBox, look.cornerRadius, item.background, 0, portalWord);
            drawPreview(item, portalWord);
            break;
        case LookKind::ColorArea:
        case LookKind::HueBar:
        case LookKind::SatBar:
        case LookKind::ValBar: drawColorPicker(item, panelOf(portalWord)); break;
        default: break;
    }
    // A bare icon is drawn in its background colour, and one on a box in the box's content colour.
    if (look.kind == LookKind::Icon) drawIcon(item, item.background);
    if (look.kind == LookKind::RoundedBox && look.icon != zq::SvgIcon::None) drawIcon(item, item.content);
    if (look.picture.texture) drawPicture(item, portalWord);
    if (*item.text.text.text() != 0) drawTextItem(item, portalWord);
    for (const zgui::DrawItem::Thumb& thumb : item.thumbs) {
        if (sizeOf(thumb.box).x > 0 && sizeOf(thumb.box).y > 0)
            drawBox(thumb.box, minComponent(sizeOf(thumb.box)) / 2, thumb.color, 0, portalWord, true);
    }
    // Where a drag would be dropped, over everything else of the zone, in a blue that is the same in every theme.
    if (item.dropHighlight) {
        const uint32_t blue = zgui::colorTableForTheme(zgui::kDarkTheme)[zgui::ColorToken::static_blue];
        drawBox(item.borderBox, 0, 0, blue, portalWord, true);
    }

    m_draw.logicalMode = false;
    m_draw.portalId = 0;
    m_draw.clipId = kNoClipSpace;
}

void ZoneRenderer::drawBox(const Rect2f& box, float cornerRadius, uint32_t fill, uint32_t border, uint32_t portalWord,
                           bool late) {
    if ((fill == 0 && border == 0) || sizeOf(box).x <= 0 || sizeOf(box).y <= 0) return;
    const float radius = fittedRadius(box, cornerRadius);
    const bool overSolids = m_panelsWithSolids.contains(uint16_t(portalWord & 0xFFFF));
    std::vector<PanelShape>& shapes = late ? m_shapes.late : overSolids ? m_shapes.overSolids : m_shapes.early;
    shapes.push_back({.transform = frameAt(box),
                      .innerHalfSize = sizeOf(box) / 2 - Vec2(radius),
                      .cornerRadius = radius,
                      .borderWidth = kBorderWidth,
                      .fillColor = fill,
                      .borderColor = border,
                      .portalWord = portalWord});
}

void ZoneRenderer::drawTail(const zgui::DrawItem& panel, uint16_t panelId) {
    const std::optional<PanelTail> tail = panelTailOf(panel);
    if (!tail || !panel.background || !isInsidePanel(panelId)) return;
    // A square stood on its corner about the middle of the base, in the panel's colour, with smooth edges, and edged
    // as the panel is: in its outline, or else in the varnish's rim. Its inner half lies on the panel, which hides it:
    // what shows lies over all that comes before the panel and under all that comes after it, as the panel does.
    const float halfSide = tail->halfWidth / std::sqrt(2.0f);
    const float turn = std::sqrt(0.5f);
    const Mat3 turned{{turn, turn, 0}, {-turn, turn, 0}, {0, 0, 1}};
    m_shapes.late.push_back({.transform = Mat4::fromTranslation({tail->base, 0}) * Mat4(turned, Vec3()),
                             .innerHalfSize = Vec2(halfSide),
                             .borderWidth = panel.outline ? kBorderWidth : kVarnishWidth,
                             .fillColor = panel.background,
                             .borderColor = panel.outline ? panel.outline : varnishedRimOf(panel.background),
                             .portalWord = makePortalWord(onNoPanelPortalId(uint16_t(panelId - 1)), kNoClipSpace)});
    // The panel's outline and the light rim along its edge open where the tail joins it, so that one edge runs round
    // both.
    const Vec2 out = tail->outward();
    const Vec2 along = abs(Vec2{out.y, -out.x}) * (tail->halfWidth - 2 * kBorderWidth);
    const Vec2 inward = -out * (3 * kBorderWidth);
    const Rect2f gap = Rect2f::fromCorners(tail->base - along + inward, tail->base + along);
    drawBox(gap, 0, panel.background, 0, makePortalWord(panelId, kNoClipSpace), true);
}

void ZoneRenderer::drawControl(const zgui::DrawItem& item, uint32_t portalWord) {
    const Rect2f& box = item.contentBox;
    const Vec2 size = sizeOf(box);
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    const float round = size.y / 2;
    // The part of a track up to the value, as a pill that keeps its round ends.
    const auto upTo = [&](float fraction) {
        return Rect2f{box.min, {box.min.x + size.y + (size.x - size.y) * fraction, box.max.y}};
    };
    switch (item.look.kind) {
        case zgui::LookKind::Switch: {
            // A pill whose round knob slides to the end as the switch turns on.
            drawBox(box, round, item.background, item.outline, portalWord);
            const float knob = round - 3;
            const Vec2 centre{box.min.x + round + (size.x - size.y) * value, centerOf(box).y};
            drawBox({centre - Vec2(knob), centre + Vec2(knob)}, knob, item.content, 0, portalWord, true);
            break;
        }
        case zgui::LookKind::Checkbox:
            drawBox(box, item.look.cornerRadius, item.background, item.outline, portalWord);
            drawCheckMark(item);
            break;
        case zgui::LookKind::Slider: {
            // The track in the content colour, filled up to the knob; the knob is a ring around the colour behind.
            const float track = std::max(2.0f, std::round(size.y / 4));
            const Rect2f line{{box.min.x + round - track / 2, centerOf(box).y - track / 2},
                              {box.max.x - round + track / 2, centerOf(box).y + track / 2}};
            drawBox(line, track / 2, item.content, 0, portalWord);
            const Vec2 centre{box.min.x + round + (size.x - size.y) * value, centerOf(box).y};
            drawBox({line.min, {centre.x, line.max.y}}, track / 2, item.background, 0, portalWord);
            const float knob = sliderKnobSize(round, sliderKnobShrink(item.pressed));
            m_shapes.late.push_back({.transform = Mat4::fromTranslation({centre, 0}),
                                     .cornerRadius = knob,
                                     .borderWidth = std::max(2.0f, knob / 3),
                                     .fillColor = item.look.secondContent ? item.look.secondContent : item.content,
                                     .borderColor = item.outline,
                                     .portalWord = portalWord});
            break;
        }
        default:
            // A progress bar: the track in the border colour, the done part in the background colour.
            if (!item.background) break;
            drawBox(box, round, item.outline, 0, portalWord);
            if (value > 0) drawBox(upTo(value), round, item.background, 0, portalWord);
            break;
    }
}

PatchPlacement ZoneRenderer::solidPlacement(const zgui::DrawItem& item, float raise, uint32_t portalWord) {
    m_panelsWithSolids.insert(uint16_t(portalWord & 0xFFFF));
    return {.pass = RenderPass::Overlay,
            .pose = Pose{Quat(), {centerOf(item.borderBox), raise}, 1},
            .portal = portalWord & 0xFFFF,
            .clipIndex = portalWord >> 16};
}

void ZoneRenderer::drawSolidBox(const zgui::DrawItem& item, float cornerRadius, uint32_t portalWord) {
    const Vec2 half = sizeOf(item.borderBox) / 2;
    if (half.x <= 0 || half.y <= 0) return;
    // The face takes the first fifth of the rounding above the screen, and the back half the rest below it.
    const float rounding = fittedRadius(item.borderBox, cornerRadius);
    addRoundedBoxShape(*m_patches, solidPlacement(item, rounding, portalWord), item, rounding);
}

void ZoneRenderer::drawSolidPill(const zgui::DrawItem& item, uint32_t portalWord) {
    const Vec2 half = sizeOf(item.borderBox) / 2;
    if (half.x <= 0 || half.y <= 0) return;
    // Raised by its half height, as a control is, it lies wholly in front of the screen.
    addPillShape(*m_patches, solidPlacement(item, minComponent(half), portalWord), item);
}

void ZoneRenderer::drawSolidCheckbox(const zgui::DrawItem& item, uint32_t portalWord) {
    const Vec2 half = sizeOf(item.borderBox) / 2;
    if (half.x > 0 && half.y > 0) {
        const float rounding = fittedRadius(item.borderBox, item.look.cornerRadius);
        addCheckboxShape(*m_patches, solidPlacement(item, rounding, portalWord), item, rounding);
    }
    drawCheckMark(item);
}

void ZoneRenderer::drawCheckMark(const zgui::DrawItem& item) {
    const std::optional<zq::SvgIcon> icon = checkMarkOf(item);
    if (!icon) return;
    zgui::DrawItem mark = item;
    mark.look.kind = zgui::LookKind::Icon;
    mark.look.icon = *icon;
    drawIcon(mark, item.content);
}

void ZoneRenderer::drawSolidControl(const zgui::DrawItem& item, uint32_t portalWord) {
    const Vec2 half = sizeOf(item.contentBox) / 2;
    if (half.x <= 0 || half.y <= 0) return;
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    // Raised by its half height, a control lies wholly in front of the screen, sunken parts included.
    const PatchPlacement at{.pass = RenderPass::Overlay,
                            .pose = Pose{Quat(), {centerOf(item.contentBox), half.y}, 1},
                            .portal = portalWord & 0xFFFF,
                            .clipIndex = portalWord >> 16};
    const auto orFace = [](uint32_t color, uint32_t face) { return color ? color : face; };
    switch (item.look.kind) {
        case zgui::LookKind::Switch:
            // A trough in the background colour, rimmed in the outline's, with the knob in the content colour.
            addSwitch(*m_patches, at, half, item.background, orFace(item.outline, item.background), item.content, 0,
                      value);
            break;
        case zgui::LookKind::Slider: {
            // The rod is filled up to the knob in the background colour and runs on in the content colour.
            const uint32_t knob = item.look.secondContent ? item.look.secondContent : item.content;
            addSlider(*m_patches, at, half, knob, orFace(item.outline, knob), item.background, item.content, value,
                      sliderKnobShrink(item.pressed));
            break;
        }
        default:
            // A progress bar: the track in the border colour, the done part in the background colour.
            if (!item.background) break;
            addProgressBar(*m_patches, at, half, value, item.background, orFace(item.outline, item.background));
            break;
    }
    m_panelsWithSolids.insert(uint16_t(portalWord & 0xFFFF));
}

void ZoneRenderer::drawColorPicker(const zgui::DrawItem& item, uint16_t portalId) {
    if (!m_colorPicker) return;
    const std::optional<uint32_t> taken = m_colorPicker->takePaletteEntry(item.look.pickedColor);
    if (!taken) return;
    const uint32_t entry = *taken;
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

void ZoneRenderer::drawTextItem(const zgui::DrawItem& item, uint32_t portalWord) {
    const std::string_view text = item.text.text.text();
    const TextFormat format = textFormatOf(item.text.style);
    if (format.size <= 0) return;
    const float width = sizeOf(item.contentBox).x;
    const TextBlock block = textBlockOf(item.overflow, item.textAlign, width, item.textScroll);
    // A text zone keeps its text colour as its background, and the colour of its selection as its content.
    const uint32_t color = item.look.kind == zgui::LookKind::Text ? item.background : item.content;
    if (!color) return;
    // The capitals of the lines are centred on the content box.
    const Vec2 offset = m_draw.textBlockOrigin(text, format, block);
    const Vec2 anchor{textBlockLeft(block, item.contentBox.min.x, width), centerOf(item.contentBox).y};

    if (const std::optional<TextMarks> marks = textMarksOf(item, m_draw)) {
        const float top = item.contentBox.max.y, bottom = item.contentBox.min.y;
        if (marks->selectionStart != marks->selectionEnd && item.content)
            drawBox({{marks->selectionStart, bottom}, {marks->selectionEnd, top}}, 0, item.content, 0, portalWord);
        // In the text's own colour, so that it shows in light fields as in dark ones.
        if (const std::optional<float> x = marks->caret)
            drawBox({{*x - kCaretWidth / 2, bottom}, {*x + kCaretWidth / 2, top}}, 0, color, 0, portalWord, true);
    }
    ScopedDrawTransform placed(m_draw, Mat4::fromTranslation({anchor.x, anchor.y - offset.y, 0}));
    m_draw.addScreenTextBlock(text, format, block, color);
}

void ZoneRenderer::drawIcon(const zgui::DrawItem& item, uint32_t color) {
    const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(item.look.icon);
    if (!slot || !color) return;
    const Rect2f box = item.iconBox();
    const float side = minComponent(sizeOf(box));
    m_draw.addIcon(*slot, centerOf(box) - Vec2(side / 2), Vec2(side), color);
}

uint32_t roundedSidesOf(const zgui::DrawItem& item) {
    // The edges are in the order min x, max x, max y, min y, the order of the sides' bits.
    static_assert(kRoundLeft == 1 && kRoundRight == 2 && kRoundTop == 4 && kRoundBottom == 8);
    uint32_t sides = 0;
    for (size_t edge = 0; edge < item.squareEdges.size(); ++edge)
        if (!item.squareEdges[edge]) sides |= 1u << edge;
    return sides;
}

float sideBorderOf(const zgui::DrawItem& item) {
    return std::max({item.paddingBox.min.x - item.borderBox.min.x, item.borderBox.max.x - item.paddingBox.max.x, 0.0f});
}

void addRoundedBoxShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item, float rounding) {
    // The face takes the first fifth of the rounding, the back a third; a square side shows half its border as a
    // line in the border's colour, where it joins its neighbour.
    constexpr uint32_t kFrontBevel = 4, kBackBevel = 2;
    constexpr float kMargin = 1;
    addRoundedBox(patches, at, sizeOf(item.borderBox) / 2, rounding, kFrontBevel, kBackBevel, kMargin,
                  sideBorderOf(item) / 2, roundedSidesOf(item), item.background, borderOrBackgroundOf(item), false);
}

void addPillShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item) {
    constexpr float kPillMargin = 0.75f;
    addButton(patches, at, sizeOf(item.borderBox) / 2, kPillMargin, item.background, borderOrBackgroundOf(item));
}

void addCheckboxShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item, float rounding) {
    // Bevelled as a rounded box, with a wider rim, and rounded on every corner.
    constexpr uint32_t kFrontBevel = 4, kBackBevel = 2;
    constexpr float kCheckboxMargin = 1.25f;
    addRoundedBox(patches, at, sizeOf(item.borderBox) / 2, rounding, kFrontBevel, kBackBevel, kCheckboxMargin, 0,
                  kRoundAll, item.background, borderOrBackgroundOf(item), false);
}

std::optional<zq::SvgIcon> checkMarkOf(const zgui::DrawItem& item) {
    const float value = item.animatedPosition.x;
    if (!(value > 0.25f)) return std::nullopt;
    return value > 0.75f ? zq::SvgIcon::CheckboxCheck : zq::SvgIcon::CheckboxIndeterminate;
}

Vec2 pictureHalfExtents(const zgui::DrawItem& item) {
    const Texture* texture = item.look.picture.texture;
    const Vec2 half = sizeOf(item.contentBox) / 2;
    if (!texture || !item.look.picture.keepAspect || texture->width() <= 0 || texture->height() <= 0) return half;
    const float aspect = float(texture->width()) / float(texture->height());
    return half.x > half.y * aspect ? Vec2(half.y * aspect, half.y) : Vec2(half.x, half.x / aspect);
}

std::optional<PictureFrame> pictureFrameOf(const zgui::DrawItem& item) {
    // A picture that lies on no panel is framed this share of its rounding wide.
    constexpr float kFrameShareOfRounding = 0.1f;
    if (item.look.kind != zgui::LookKind::Rect || !item.look.picture.texture || !item.outline) return std::nullopt;
    const float width = item.portal ? std::max(item.paddingBox.min.x - item.borderBox.min.x, 0.0f)
                                    : item.look.cornerRadius * kFrameShareOfRounding;
    if (width <= 0) return std::nullopt;
    const Vec2 half = pictureHalfExtents(item);
    const Vec2 outer = half + Vec2(width / 2);
    const Vec2 centre = centerOf(item.contentBox);
    return PictureFrame{.box = {centre - outer, centre + outer},
                        .cornerRadius = std::clamp(item.look.cornerRadius, 0.0f, minComponent(half)) + width / 2,
                        .width = width};
}

void ZoneRenderer::drawPicture(const zgui::DrawItem& item, uint32_t portalWord) {
    // A sprite's first row lies at its -y edge; a picture's belongs at the top, which has the larger y.
    m_draw.addSprite(*item.look.picture.texture, {.matrix = frameAt(item.contentBox) * Mat4::fromScale({1, -1, 1}),
                                                  .halfExtents = pictureHalfExtents(item),
                                                  .rounding = item.look.cornerRadius});
    const std::optional<PictureFrame> frame = pictureFrameOf(item);
    if (!frame) return;
    m_shapes.late.push_back({.transform = frameAt(frame->box),
                             .innerHalfSize = sizeOf(frame->box) / 2 - Vec2(frame->cornerRadius),
                             .cornerRadius = frame->cornerRadius,
                             .borderWidth = frame->width,
                             .borderColor = item.outline,
                             .portalWord = portalWord});
}

void ZoneRenderer::drawPreview(const zgui::DrawItem& item, uint32_t portalWord) {
    const Rect2f& box = item.contentBox;
    const float half = minComponent(sizeOf(box)) / 2;
    const auto portalId = uint16_t(portalWord & 0xFFFF), clipId = uint16_t(portalWord >> 16);
    if (item.look.customType == zgui::CustomButtonType::Material) {
        if (!m_materialSpheres) return;
        // The flat screen gives the box no depth, and keeps only what lies in front of it: the swatch is a ball as deep
        // as the box is wide, that stands on the screen.
        const Aabb3f ball{{box.min, half}, {box.max, 3 * half}};
        m_materialSpheres->addSphere({}, true, ball, item.look.customReference, portalId, clipId);
        return;
    }
    drawModelPreview(item, portalWord);
}

void ZoneRenderer::drawModelPreview(const zgui::DrawItem& item, uint32_t portalWord) {
    if (!m_stamps || !item.background) return;
    const Rect2f& box = item.contentBox;
    const float half = minComponent(sizeOf(box)) / 2;
    const auto portalId = uint16_t(portalWord & 0xFFFF);
    // The thumbnail's unit cube fills a cube on the box's centre, seen from the front, and in front of the screen.
    constexpr float kPreviewShare = 0.8f;
    const float extent = kPreviewShare * half;
    const Pose preview{quatFromAxisAngle({1, 0, 0}, -kPi / 2), {centerOf(box), extent}, extent};
    m_stamps->thumbnailsLogical.push_back(
        {.pose = preview * Pose{Quat(), Vec3(-1), 2},
         .portalId = portalId,
         .atlasSlot = uint32_t(item.look.customReference % StampThumbnailAtlas::kSlots)});
    // Framed in the colour of the button's state: its border's, or its background's where it has none.
    drawBox(item.borderBox, item.look.cornerRadius, 0, item.outline ? item.outline : item.background, portalWord, true);
}

} // namespace morvane
