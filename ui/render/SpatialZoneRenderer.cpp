#include "ui/render/SpatialZoneRenderer.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/math/Color.h"
#include "engine/math/OrientedBox3.h"
#include "engine/math/Quat.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/PatchShapes.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"
#include "ui/render/ZoneRenderer.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/SvgIcon.h"
#include "ui/theme/Theme.h"

namespace morvane {
namespace {

/// A box stands this far in front of each drawn box that holds it, and its text and icon half as far in front of it,
/// in interface units, so that the depth test shows what a zone holds over it where their faces meet. More than the
/// facets of a slab's rounded front fall short of it.
constexpr float kNestingStep = 0.5f;
constexpr float kContentLift = kNestingStep / 2;
/// Segments of a rounded corner.
constexpr int kCornerSteps = 6;
/// A clip space reaches this far before and behind its surface, in interface units: past every item that stands out
/// of it, the deepest a swatch's ball three half widths out.
constexpr float kClipHalfDepth = 100;
/// The width of an edited text's caret, in interface units.
constexpr float kCaretWidth = 1;
/// A switch's knob stands this far inside its track, in interface units.
constexpr float kSwitchKnobInset = 3;
/// The width of the rim round a switch's trough and a check box, in interface units.
constexpr float kSwitchRim = 1;
/// A slider's knob's ring is at least this wide, in interface units.
constexpr float kSliderRingMin = 2;
/// A slab's face takes the first fifth of its rounding, as on the flat screen; a panel's rim runs one unit round it.
constexpr uint32_t kFrontBevel = 4;
constexpr float kSlabMargin = 1;
/// A panel's body is shallower: its face stands a third of its rounding out, and its back half of it.
constexpr uint32_t kPanelFrontBevel = 2, kPanelBackBevel = 1;
constexpr float kSliderRodRadius = 2;
/// A model preview's cube against the box's smallest half extent; its frame is this wide, in interface units.
constexpr float kPreviewShare = 0.8f;
constexpr float kPreviewFrameWidth = 1;
/// A panel's portal stands this far in front of the panel's middle, in interface units and shares of its rounding.
constexpr float kPortalLift = 1;
constexpr float kPortalLiftPerRadius = 1.0f / 3;
/// The debug overlay's frames stand this far in front of the frontmost item of their surface, in interface units.
constexpr float kDebugOutlineLift = 1;
/// A drop target's outline stands this far in front of its box, in interface units, over all that the box holds.
constexpr float kDropOutlineLift = 16;

/// Where the item's box is drawn: on the face of its zone that its children stand on, so that they show over it. That
/// is its front where they stand on its face, as a button's label does, and otherwise its back. On a check box, a
/// switch, a divider or a tab's bar nothing stands: each is drawn through its middle.
float planeOf(const zgui::DrawItem& item) {
    using zgui::LookKind;
    const float half = item.thickness / 2;
    const LookKind kind = item.look.kind;
    const bool throughMiddle =
        kind == LookKind::Checkbox || kind == LookKind::Switch || kind == LookKind::Divider || kind == LookKind::Bar;
    const float face = throughMiddle ? 0 : item.depthStart == zgui::DepthStart::Front ? half : -half;
    return item.depth + face + kNestingStep * float(item.nesting);
}

bool overlaps(const Rect2f& a, const Rect2f& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

bool holds(const Rect2f& outer, const Rect2f& inner) {
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && inner.max.x <= outer.max.x &&
           inner.max.y <= outer.max.y;
}

Vec2 sizeOf(const Rect2f& box) {
    return max(box.max - box.min, Vec2());
}

bool isPickerAtom(zgui::LookKind kind) {
    using zgui::LookKind;
    return kind == LookKind::ColorArea || kind == LookKind::HueBar || kind == LookKind::SatBar ||
           kind == LookKind::ValBar;
}

/// The edge of a box with rounded corners at depth `z`, counter-clockwise from the top right corner, with `steps`
/// segments to each corner; without any, the box keeps its four corners.
std::vector<Vec3> roundedOutline(const Rect2f& box, float radius, int steps, float z) {
    std::vector<Vec3> outline;
    const std::array<Vec2, 4> corners{
        Vec2(box.max.x - radius, box.max.y - radius), Vec2(box.min.x + radius, box.max.y - radius),
        Vec2(box.min.x + radius, box.min.y + radius), Vec2(box.max.x - radius, box.min.y + radius)};
    for (size_t corner = 0; corner < corners.size(); ++corner)
        for (int step = 0; step <= steps; ++step) {
            const float angle = kPi / 2 * (float(corner) + (steps ? float(step) / float(steps) : 0.5f));
            const Vec2 point = corners[corner] + (steps ? radius * Vec2(std::cos(angle), std::sin(angle)) : Vec2());
            outline.push_back({point, z});
        }
    return outline;
}

/// Where a panel's portal stands: in front of the panel's middle, about where what it holds stands, so that a panel
/// seen at a slant cuts little of that off at its edge.
float portalPlaneOf(const zgui::DrawItem& panel) {
    const float radius = std::clamp(panel.look.cornerRadius, 0.0f, minComponent(sizeOf(panel.borderBox)) / 2);
    return panel.depth + radius * kPortalLiftPerRadius + kPortalLift;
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
    m_clips.clear();
    // A panel opens its portal, and what stands on it comes later in the list.
    struct OpenPanel {
        Rect2f box;
        /// 0 where the panel got no portal.
        uint16_t portalId = 0;
    };
    std::vector<std::optional<OpenPanel>> panels(size_t(std::max(list.portalCount, 0)));
    for (const zgui::DrawItem& item : list.items) {
        if (!item.space || size_t(*item.space) >= rugFromSurface.size() || size_t(*item.space) >= list.spaces.size())
            continue;
        const zgui::SpatialPlacement& space = list.spaces[size_t(*item.space)];
        const Pose& frame = rugFromSurface[size_t(*item.space)];
        const Pose surface = frame * Pose::fromPosition({-space.origin, 0});
        const float z = planeOf(item);
        const bool onPanel = item.portal && size_t(*item.portal) < panels.size();
        const bool opensPortal = item.look.kind == zgui::LookKind::Panel && onPanel && !panels[size_t(*item.portal)];
        if (opensPortal) panels[size_t(*item.portal)] = OpenPanel{item.borderBox, openPortal(item, surface)};
        const OpenPanel* panel = onPanel && panels[size_t(*item.portal)] ? &*panels[size_t(*item.portal)] : nullptr;

        // The box that the item is cut off at: its scrolled box's, within its panel's. Where the panel is a portal, the
        // portal cuts at the panel's edge.
        std::optional<Rect2f> clip;
        if (item.clip && size_t(*item.clip) < list.clipBoxes.size()) clip = list.clipBoxes[size_t(*item.clip)];
        std::optional<Rect2f> cut = clip;
        if (!opensPortal && panel)
            cut = clip ? Rect2f{max(clip->min, panel->box.min), min(clip->max, panel->box.max)} : panel->box;
        if (cut && !overlaps(*cut, item.borderBox)) continue;
        const std::optional<Rect2f>& clippedTo = panel && panel->portalId ? clip : cut;
        m_draw.clipId =
            clippedTo && !holds(*clippedTo, item.borderBox) ? clipSpaceOf(*clippedTo, space, frame) : kNoClipSpace;
        m_draw.portalId = panel ? panel->portalId : 0;

        ScopedDrawTransform placed(m_draw, surface);

        const zgui::LookKind kind = item.look.kind;
        const bool solidBox =
            m_patches && item.background && (kind == zgui::LookKind::RoundedBox || kind == zgui::LookKind::Pill);
        const bool solidControl = m_patches && (kind == zgui::LookKind::Switch || kind == zgui::LookKind::Slider ||
                                                kind == zgui::LookKind::Progress);
        if (solidBox) {
            drawSolidBox(item, surface, z);
        } else if (kind == zgui::LookKind::Panel && m_draw.portalId) {
            // Its portal fills it.
        } else if (drawsBox(kind)) {
            if (kind == zgui::LookKind::Divider) {
                const float ends = item.look.cornerRadius != 0 ? minComponent(sizeOf(item.contentBox)) / 2 : 0;
                drawBox(item.contentBox, ends, item.background, z);
            } else {
                const float radius = kind == zgui::LookKind::Pill   ? minComponent(sizeOf(item.borderBox)) / 2
                                     : kind == zgui::LookKind::Rect ? 0
                                                                    : item.look.cornerRadius;
                // A rounded box or a pill with a border shows it as a rim in the outline colour, as wide as the
                // border; without a face of its own, the rim is all that it shows.
                const bool rimmed = kind == zgui::LookKind::RoundedBox || kind == zgui::LookKind::Pill;
                const float rim = rimmed && item.outline ? sideBorderOf(item) : 0;
                if (rim > 0 && !item.background) {
                    zgui::drawRoundedOutline(m_draw, item.borderBox, radius, rim, item.outline, z);
                } else if (rim > 0) {
                    drawBox(item.borderBox, radius, item.outline, z);
                    drawBox({item.borderBox.min + Vec2(rim), item.borderBox.max - Vec2(rim)}, radius - rim,
                            item.background, z + kContentLift / 2);
                } else {
                    drawBox(item.borderBox, radius, item.background, z);
                }
            }
        }
        if (kind == zgui::LookKind::Panel) {
            drawPanelBody(item, surface);
            drawTail(item, opensPortal && m_draw.portalId ? portalPlaneOf(item) : z);
        }
        if (solidControl) {
            drawSolidControl(item, surface, z);
        } else {
            if (kind == zgui::LookKind::Switch) drawSwitch(item, z);
            if (kind == zgui::LookKind::Slider) drawSlider(item, z);
            if (kind == zgui::LookKind::Progress) drawProgress(item, z);
        }
        if (kind == zgui::LookKind::Checkbox) {
            if (m_patches)
                drawSolidCheckbox(item, surface, z);
            else
                drawCheckbox(item, z);
        }
        if (kind == zgui::LookKind::Custom) drawPreview(item, surface, z + kContentLift);
        if (isPickerAtom(kind)) drawColorPicker(item, surface, z + kContentLift);
        if (kind == zgui::LookKind::Icon) drawIcon(item, item.background, z + kContentLift);
        if (kind == zgui::LookKind::RoundedBox && item.look.icon != zq::SvgIcon::None)
            drawIcon(item, item.content, z + kContentLift);
        // A picture stands in front of the box that it lies on by the border and padding at its back.
        if (item.look.picture.texture)
            drawPicture(item, z + kContentLift + (item.depthStart == zgui::DepthStart::Front ? 0 : item.contentLift));
        if (*item.text.text.text() != 0) drawText(item, z + kContentLift);
        drawThumbs(list, item, z);
        if (item.dropHighlight) drawDropOutline(item);
    }
    m_draw.clipId = kNoClipSpace;
    m_draw.portalId = 0;
    drawDebugOutlines(list, rugFromSurface);
    // The lines that lead to the surfaces that stand in the room, in the colour of the applicator's tip.
    const color4 leaderColor = zq::ElementStateColors::fromToken(zq::ThemeColorToken::ApplicatorTip);
    for (size_t index = 0; index < list.spaces.size() && index < rugFromSurface.size(); ++index) {
        const zgui::SpatialPlacement& space = list.spaces[index];
        if (space.kind != zgui::SpaceKind::World || !space.leader) continue;
        const Pose& frame = rugFromSurface[index];
        m_draw.addLine(frame.transformPoint(space.leader->start), frame.transformPoint(space.leader->end),
                       Mat4::identity(), leaderColor, leaderColor, DebugDrawPass::Room);
    }
    m_draw.logicalMode = wasLogical;
}

uint16_t SpatialZoneRenderer::openPortal(const zgui::DrawItem& panel, const Pose& surface) {
    if (!m_portals) return 0;
    const Vec2 half = sizeOf(panel.borderBox) / 2;
    const float radius = std::clamp(panel.look.cornerRadius, 0.0f, minComponent(half));
    const Mat4 frame = Mat4::fromTranslation({panel.borderBox.center(), portalPlaneOf(panel)});
    return m_portals->addScenePortal({.transform = surface.toMatrix() * frame,
                                      .innerHalfSize = half - Vec2(radius),
                                      .cornerRadius = radius,
                                      .color = panel.background});
}

uint16_t SpatialZoneRenderer::clipSpaceOf(const Rect2f& box, const zgui::SpatialPlacement& space, const Pose& frame) {
    if (!m_clipping) return kNoClipSpace;
    for (const MadeClip& made : m_clips)
        if (made.box == box && made.frame == frame) return made.id;
    if (m_clipping->clipSpaces.size() >= kNoClipSpace) return kNoClipSpace;
    const Vec2 half = sizeOf(box) / 2;
    const Pose centre = frame * Pose::fromPosition({box.center() - space.origin, 0});
    const float scale = std::abs(frame.scale);
    const auto id = uint16_t(m_clipping->clipSpaces.size());
    m_clipping->clipSpaces.push_back({.axes = centre.rotation.toMatrix(),
                                      .center = centre.position,
                                      .halfExtents = Vec3(half, kClipHalfDepth) * scale});
    m_clips.push_back({box, frame, id});
    return id;
}

void SpatialZoneRenderer::drawBox(const Rect2f& box, float cornerRadius, uint32_t color, float z) {
    const Vec2 size = sizeOf(box);
    if (!color || size.x <= 0 || size.y <= 0) return;
    const color4 fill = unpackColorRGBA8(color);
    const float radius = std::clamp(cornerRadius, 0.0f, minComponent(size) / 2);
    const std::vector<Vec3> outline = roundedOutline(box, radius, radius > 0 ? kCornerSteps : 0, z);
    const Vec3 centre{box.center(), z};
    // Both windings, so that the panel shows from behind too.
    for (size_t index = 0; index < outline.size(); ++index) {
        const Vec3& a = outline[index];
        const Vec3& b = outline[(index + 1) % outline.size()];
        m_draw.addTriangle(centre, a, b, fill, fill, fill, {}, DebugDrawPass::Room);
        m_draw.addTriangle(centre, b, a, fill, fill, fill, {}, DebugDrawPass::Room);
    }
}

} // namespace morvane

namespace zgui {

void drawRoundedOutline(PrimitiveDraw& draw, const Rect2f& box, float cornerRadius, float width, uint32_t color,
                        float z) {
    const Vec2 size = sizeOf(box);
    if (!color || width <= 0 || minComponent(size) <= 2 * width) return;
    const color4 fill = unpackColorRGBA8(color);
    const float radius = std::clamp(cornerRadius, 0.0f, minComponent(size) / 2);
    // The inner edge has as many points as the outer, so that they pair up across the rim.
    const std::vector<Vec3> outer = roundedOutline(box, radius, kCornerSteps, z);
    const std::vector<Vec3> inner =
        roundedOutline({box.min + Vec2(width), box.max - Vec2(width)}, std::max(radius - width, 0.0f), kCornerSteps, z);
    for (size_t index = 0; index < outer.size(); ++index) {
        const size_t next = (index + 1) % outer.size();
        for (const auto& [a, b, c] : {std::tuple(outer[index], outer[next], inner[next]),
                                      std::tuple(outer[index], inner[next], inner[index])}) {
            draw.addTriangle(a, b, c, fill, fill, fill, {}, DebugDrawPass::Room);
            draw.addTriangle(a, c, b, fill, fill, fill, {}, DebugDrawPass::Room);
        }
    }
}

} // namespace zgui

namespace morvane {

void SpatialZoneRenderer::drawPreview(const zgui::DrawItem& item, const Pose& surface, float z) {
    const Rect2f& box = item.contentBox;
    const float half = minComponent(sizeOf(box)) / 2;
    if (half <= 0) return;
    if (item.look.customType == zgui::CustomButtonType::Material) {
        if (!m_materialSpheres) return;
        // A ball as deep as the box is wide, that stands on its face, as on the flat screen.
        const Aabb3f ball{{box.min, z + half}, {box.max, z + 3 * half}};
        m_materialSpheres->addSphere(surface, false, ball, item.look.customReference, m_draw.portalId, m_draw.clipId);
        return;
    }
    drawModelPreview(item, surface, z);
}

void SpatialZoneRenderer::drawModelPreview(const zgui::DrawItem& item, const Pose& surface, float z) {
    if (!m_stamps || !item.background) return;
    const Rect2f& box = item.contentBox;
    const float half = minComponent(sizeOf(box)) / 2;
    // The thumbnail's unit cube fills a cube on the box's centre, seen from the front, and in front of the face.
    const float extent = kPreviewShare * half;
    const Pose preview{quatFromAxisAngle({1, 0, 0}, -kPi / 2), {box.center(), z + extent}, extent};
    m_stamps->thumbnails3d.push_back({.pose = surface * preview * Pose{Quat(), Vec3(-1), 2},
                                      .portalId = m_draw.portalId,
                                      .atlasSlot = uint32_t(item.look.customReference % StampThumbnailAtlas::kSlots)});
    zgui::drawRoundedOutline(m_draw, item.borderBox, item.look.cornerRadius, kPreviewFrameWidth,
                             item.outline ? item.outline : item.background, z);
}

void SpatialZoneRenderer::drawColorPicker(const zgui::DrawItem& item, const Pose& surface, float z) {
    if (!m_colorPicker) return;
    const std::optional<uint32_t> entry = m_colorPicker->takePaletteEntry(item.look.pickedColor);
    if (!entry) return;
    m_colorPicker->onLogicalScreen = false;
    // The picker's quads lie in the local x-z plane, with z up the surface.
    const Mat4 transform = surface.toMatrix() * Mat4::fromTranslation({item.contentBox.center(), z}) *
                           Mat4(Mat3{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, Vec3());
    const Vec2 extents = sizeOf(item.contentBox) / 2;
    switch (item.look.kind) {
        case zgui::LookKind::ColorArea: m_colorPicker->addColorArea(transform, extents, *entry, m_draw.portalId); break;
        case zgui::LookKind::HueBar: m_colorPicker->addHueBar(transform, extents, *entry, m_draw.portalId); break;
        case zgui::LookKind::SatBar: m_colorPicker->addSatBar(transform, extents, *entry, m_draw.portalId); break;
        default: m_colorPicker->addValBar(transform, extents, *entry, m_draw.portalId); break;
    }
}

void SpatialZoneRenderer::drawSolidBox(const zgui::DrawItem& item, const Pose& surface, float z) {
    const Vec2 half = sizeOf(item.borderBox) / 2;
    if (half.x <= 0 || half.y <= 0) return;
    const bool pill = item.look.kind == zgui::LookKind::Pill;
    const float rounding = pill ? minComponent(half) : std::clamp(item.look.cornerRadius, 0.0f, minComponent(half));
    // The face stands a fifth of the rounding in front of the slab's middle, as a pill's does of its half height.
    const float front = rounding / float(kFrontBevel + 1);
    const PatchPlacement at{.pass = RenderPass::Portal,
                            .pose = surface * Pose{Quat(), {item.borderBox.center(), z - front}, 1},
                            .portal = m_draw.portalId,
                            .clipIndex = m_draw.clipId};
    if (pill)
        addPillShape(*m_patches, at, item);
    else
        addRoundedBoxShape(*m_patches, at, item, rounding);
}

void SpatialZoneRenderer::drawSolidControl(const zgui::DrawItem& item, const Pose& surface, float z) {
    const Vec2 half = sizeOf(item.contentBox) / 2;
    if (half.x <= 0 || half.y <= 0) return;
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    // How far each stands out of its middle: a progress bar is a capsule as thick as it is high, a switch's track is a
    // button whose face stands a fifth of its half height out, and a slider's knob, held, is that button over rods.
    const float front = item.look.kind == zgui::LookKind::Progress ? half.y
                        : item.look.kind == zgui::LookKind::Slider ? std::max(half.y / 5, kSliderRodRadius)
                                                                   : half.y / 5;
    const PatchPlacement at{.pass = RenderPass::Portal,
                            .pose = surface * Pose{Quat(), {item.contentBox.center(), z - front}, 1},
                            .portal = m_draw.portalId,
                            .clipIndex = m_draw.clipId};
    const auto orFace = [](uint32_t color, uint32_t face) { return color ? color : face; };
    switch (item.look.kind) {
        case zgui::LookKind::Switch:
            addSwitch(*m_patches, at, half, item.background, orFace(item.outline, item.background), item.content, 0,
                      value);
            break;
        case zgui::LookKind::Slider: {
            const uint32_t knob = item.look.secondContent ? item.look.secondContent : item.content;
            addSlider(*m_patches, at, half, knob, orFace(item.outline, knob), item.background, item.content, value,
                      sliderKnobShrink(item.pressed));
            break;
        }
        default:
            if (!item.background) break;
            addProgressBar(*m_patches, at, half, value, item.background, orFace(item.outline, item.background));
            break;
    }
}

void SpatialZoneRenderer::drawSolidCheckbox(const zgui::DrawItem& item, const Pose& surface, float z) {
    // Its slab stands about the middle of its zone, and its mark on the slab's face, a fifth of the rounding out.
    const Vec2 half = sizeOf(item.borderBox) / 2;
    const float rounding = std::clamp(item.look.cornerRadius, 0.0f, minComponent(half));
    if (half.x > 0 && half.y > 0)
        addCheckboxShape(*m_patches,
                         {.pass = RenderPass::Portal,
                          .pose = surface * Pose{Quat(), {item.borderBox.center(), z}, 1},
                          .portal = m_draw.portalId,
                          .clipIndex = m_draw.clipId},
                         item, rounding);
    drawCheckMark(item, z + rounding / float(kFrontBevel + 1) + kContentLift);
}

void SpatialZoneRenderer::drawCheckMark(const zgui::DrawItem& item, float z) {
    const std::optional<zq::SvgIcon> icon = checkMarkOf(item);
    if (!icon) return;
    zgui::DrawItem mark = item;
    mark.look.icon = *icon;
    drawIcon(mark, item.content, z);
}

void SpatialZoneRenderer::drawPanelBody(const zgui::DrawItem& panel, const Pose& surface) {
    const Vec2 half = sizeOf(panel.borderBox) / 2;
    if (!m_patches || !panel.background || half.x <= 0 || half.y <= 0) return;
    // A slab about the panel's middle whose face stands a third of its rounding out and its back half of it, edged in
    // its outline's colour. It lies in no portal and is cut by no box: its face lies just behind the portal, which
    // shows over it, and its rim and back show round and behind the panel.
    const float rounding = std::clamp(panel.look.cornerRadius, 0.0f, minComponent(half));
    const PatchPlacement at{.pass = RenderPass::Logical,
                            .pose = surface * Pose{Quat(), {panel.borderBox.center(), panel.depth}, 1},
                            .portal = 0,
                            .clipIndex = kNoClipSpace};
    addRoundedBox(*m_patches, at, half, rounding, kPanelFrontBevel, kPanelBackBevel, kSlabMargin, 0, kRoundAll,
                  panel.background, panel.outline ? panel.outline : panel.background, false);
}

void SpatialZoneRenderer::drawTail(const zgui::DrawItem& panel, float z) {
    const std::optional<PanelTail> tail = panelTailOf(panel);
    if (!tail || !panel.background) return;
    // It stands in the room beside its panel, in the panel's plane and colour. Its base reaches a little way onto the
    // panel, so that no seam shows along the edge.
    constexpr float kOverlap = 1;
    const PanelTail reaching{
        .base = tail->base - tail->outward() * kOverlap, .tip = tail->tip, .halfWidth = tail->halfWidth + kOverlap};
    const std::array<Vec2, 3> corners = reaching.corners();
    const std::array<Vec3, 3> at{Vec3(corners[0], z), Vec3(corners[1], z), Vec3(corners[2], z)};
    const color4 fill = unpackColorRGBA8(panel.background);
    const uint16_t portalId = std::exchange(m_draw.portalId, 0);
    const uint16_t clipId = std::exchange(m_draw.clipId, kNoClipSpace);
    // Both windings, so that it shows from behind too, as the panel does.
    m_draw.addTriangle(at[0], at[1], at[2], fill, fill, fill, {}, DebugDrawPass::Room);
    m_draw.addTriangle(at[0], at[2], at[1], fill, fill, fill, {}, DebugDrawPass::Room);
    m_draw.portalId = portalId;
    m_draw.clipId = clipId;
}

void SpatialZoneRenderer::drawSwitch(const zgui::DrawItem& item, float z) {
    // A pill whose round knob slides to the end as the switch turns on.
    const Rect2f& box = item.contentBox;
    const Vec2 size = sizeOf(box);
    const float round = size.y / 2;
    // The trough in the background colour, rimmed in the outline's.
    const float rim = item.outline ? kSwitchRim : 0;
    drawBox(box, round, item.outline, z);
    drawBox({box.min + Vec2(rim), box.max - Vec2(rim)}, round - rim, item.background, z + kContentLift / 2);
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    const float knob = round - kSwitchKnobInset;
    if (knob <= 0) return;
    const Vec2 centre{box.min.x + round + (size.x - size.y) * value, box.center().y};
    drawBox({centre - Vec2(knob), centre + Vec2(knob)}, knob, item.content, z + kContentLift);
}

void SpatialZoneRenderer::drawSlider(const zgui::DrawItem& item, float z) {
    // A rod in the content colour, filled up to the knob in the background colour; the knob is a ring in the outline
    // colour round the second content colour, as high as the slider at rest and a little smaller while it is held.
    const Rect2f& box = item.contentBox;
    const Vec2 size = sizeOf(box);
    const float round = size.y / 2;
    const float rod = std::max(2.0f, std::round(size.y / 4));
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    const Vec2 centre{box.min.x + round + (size.x - size.y) * value, box.center().y};
    const Rect2f line{{box.min.x + round - rod / 2, centre.y - rod / 2},
                      {box.max.x - round + rod / 2, centre.y + rod / 2}};
    drawBox(line, rod / 2, item.content, z);
    drawBox({line.min, {centre.x, line.max.y}}, rod / 2, item.background, z + kContentLift / 2);
    const float knob = sliderKnobSize(round, sliderKnobShrink(item.pressed));
    if (knob <= 0) return;
    const float ring = item.outline ? std::max(kSliderRingMin, knob / 3) : 0;
    drawBox({centre - Vec2(knob), centre + Vec2(knob)}, knob, item.outline, z + kContentLift);
    const float inner = knob - ring;
    const uint32_t face = item.look.secondContent ? item.look.secondContent : item.content;
    if (inner > 0) drawBox({centre - Vec2(inner), centre + Vec2(inner)}, inner, face, z + kContentLift * 1.5f);
}

void SpatialZoneRenderer::drawProgress(const zgui::DrawItem& item, float z) {
    // The track in the outline colour, the done part in the background colour; without that colour nothing shows.
    if (!item.background) return;
    const Rect2f& box = item.contentBox;
    const Vec2 size = sizeOf(box);
    const float round = size.y / 2;
    const float value = std::clamp(item.animatedPosition.x, 0.0f, 1.0f);
    drawBox(box, round, item.outline, z);
    if (value > 0)
        drawBox({box.min, {box.min.x + size.y + (size.x - size.y) * value, box.max.y}}, round, item.background,
                z + kContentLift / 2);
}

void SpatialZoneRenderer::drawCheckbox(const zgui::DrawItem& item, float z) {
    // A box in the background colour, rimmed in the outline's, that holds a check mark once on and a dash between.
    const Rect2f& box = item.contentBox;
    const float rim = item.outline ? kSwitchRim : 0;
    drawBox(box, item.look.cornerRadius, item.outline, z);
    drawBox({box.min + Vec2(rim), box.max - Vec2(rim)}, item.look.cornerRadius - rim, item.background,
            z + kContentLift / 2);
    drawCheckMark(item, z + kContentLift);
}

void SpatialZoneRenderer::drawThumbs(const zgui::DrawList& list, const zgui::DrawItem& item, float z) {
    for (size_t axis = 0; axis < item.thumbs.size(); ++axis) {
        const zgui::DrawItem::Thumb& thumb = item.thumbs[axis];
        const Vec2 half = sizeOf(thumb.box) / 2;
        if (!thumb.color || half.x <= 0 || half.y <= 0) continue;
        // A rod along the thumb, as thick as half the strip, that lies over the rows that it scrolls past, and under
        // a popover that floats over it.
        const float radius = half[1 - axis] / 2;
        float front = z;
        for (const zgui::DrawItem& other : list.items)
            if (other.space == item.space && other.portal == item.portal && overlaps(other.borderBox, thumb.box))
                front = std::max(front, planeOf(other) + kContentLift);
        Vec3 along;
        along[int(axis)] = std::max(half[axis] - radius, 0.0f);
        const Vec3 centre{thumb.box.center(), front + radius};
        m_draw.addCapsule(centre - along, centre + along, radius, radius, Mat4::identity(),
                          unpackColorRGBA8(thumb.color), DebugDrawPass::Room);
    }
}

void SpatialZoneRenderer::drawDropOutline(const zgui::DrawItem& item) {
    // The same blue in every theme, as on the window.
    const color4 blue = unpackColorRGBA8(zgui::colorTableForTheme(zgui::kDarkTheme)[zgui::ColorToken::static_blue]);
    const Rect2f& box = item.borderBox;
    const float z = item.depth + item.thickness / 2 + kDropOutlineLift;
    m_draw.addWireQuad({box.min, z}, {box.max.x, box.min.y, z}, {box.max, z}, {box.min.x, box.max.y, z}, blue,
                       DebugDrawPass::Room);
}

void SpatialZoneRenderer::drawDebugOutlines(const zgui::DrawList& list, std::span<const Pose> rugFromSurface) {
    if (list.outlines.empty()) return;
    // In front of all that each surface shows, as the window draws them over every panel.
    std::vector<float> fronts(list.spaces.size(), -kInfinity);
    for (const zgui::DrawItem& item : list.items)
        if (item.space && size_t(*item.space) < fronts.size())
            fronts[size_t(*item.space)] = std::max(fronts[size_t(*item.space)], planeOf(item) + kContentLift);
    for (const zgui::DebugOutline& outline : list.outlines) {
        if (!outline.space || size_t(*outline.space) >= fronts.size() ||
            size_t(*outline.space) >= rugFromSurface.size())
            continue;
        const size_t index = size_t(*outline.space);
        const Pose surface = rugFromSurface[index] * Pose::fromPosition({-list.spaces[index].origin, 0});
        ScopedDrawTransform placed(m_draw, surface);
        const float z = std::max(fronts[index], 0.0f) + kDebugOutlineLift;
        const Rect2f& box = outline.box;
        const color4 color = unpackColorRGBA8(outline.color);
        m_draw.addWireQuad({box.min, z}, {box.max.x, box.min.y, z}, {box.max, z}, {box.min.x, box.max.y, z}, color,
                           DebugDrawPass::Room);
    }
}

void SpatialZoneRenderer::drawText(const zgui::DrawItem& item, float z) {
    const std::string_view text = item.text.text.text();
    const TextFormat format = textFormatOf(item.text.style);
    const uint32_t color = item.look.kind == zgui::LookKind::Text ? item.background : item.content;
    if (format.size <= 0 || !color) return;
    const float width = sizeOf(item.contentBox).x;
    const TextBlock block = textBlockOf(item.overflow, item.textAlign, width, item.textScroll);
    if (const std::optional<TextMarks> marks = textMarksOf(item, m_draw)) {
        // The selection lies behind the letters and the caret in front of them, in the text's own colour.
        const float top = item.contentBox.max.y, bottom = item.contentBox.min.y;
        if (marks->selectionStart != marks->selectionEnd)
            drawBox({{marks->selectionStart, bottom}, {marks->selectionEnd, top}}, 0, item.content,
                    z - kContentLift / 2);
        if (const std::optional<float> x = marks->caret)
            drawBox({{*x - kCaretWidth / 2, bottom}, {*x + kCaretWidth / 2, top}}, 0, color, z + kContentLift / 2);
    }
    // The capitals of the lines are centred on the content box.
    const Vec2 offset = m_draw.textBlockOrigin(text, format, block);
    ScopedDrawTransform placed(m_draw, Mat4::fromTranslation({textBlockLeft(block, item.contentBox.min.x, width),
                                                              item.contentBox.center().y - offset.y, z}));
    m_draw.addScreenTextBlock(text, format, block, color);
}

void SpatialZoneRenderer::drawPicture(const zgui::DrawItem& item, float z) {
    const Texture& texture = *item.look.picture.texture;
    const Vec2 half = pictureHalfExtents(item);
    const Vec2 centre = item.contentBox.center();
    // A sprite's first row lies at its -y edge; a picture's belongs at the top, which has the larger y.
    m_draw.addSprite(texture, {.matrix = Mat4::fromTranslation({centre, z}) * Mat4::fromScale({1, -1, 1}),
                               .halfExtents = half,
                               .rounding = item.look.cornerRadius});
    if (const std::optional<PictureFrame> frame = pictureFrameOf(item))
        zgui::drawRoundedOutline(m_draw, frame->box, frame->cornerRadius, frame->width, item.outline,
                                 z + kContentLift / 2);
}

void SpatialZoneRenderer::drawIcon(const zgui::DrawItem& item, uint32_t color, float z) {
    const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(item.look.icon);
    if (!slot || !color) return;
    const Rect2f box = item.iconBox();
    const float side = minComponent(sizeOf(box));
    ScopedDrawTransform lifted(m_draw, Mat4::fromTranslation({0, 0, z}));
    m_draw.addIcon(*slot, box.center() - Vec2(side / 2), Vec2(side), color);
}

} // namespace morvane
