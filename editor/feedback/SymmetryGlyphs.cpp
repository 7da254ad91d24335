#include "editor/feedback/SymmetryGlyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/draw/PrimitiveDraw.h"
#include "ui/theme/SvgIcon.h"
#include "ui/theme/Theme.h"

namespace morvane {
namespace {

/// In the gizmo's scale: a frame never shrinks below this half extent, nor do its rounded corners grow past this.
constexpr float kLeastFrameHalfExtent = 0.085f, kGreatestCornerRadius = 0.075f;
/// Of the smaller half extent: the rounded corners, and the arms of the brackets.
constexpr float kCornerShare = 0.25f, kArmShare = 0.3f;
constexpr float kFrameLineRadius = 0.0005f;
/// The arrow's length unit, in the gizmo's scale; its extended form adds this share of it at both ends.
constexpr float kArrowUnit = 0.25f, kArrowExtension = 0.1f;
/// The theme gives the arrow's thickness in thousandths of the gizmo's scale.
constexpr float kThicknessUnit = 0.001f;
constexpr int kArcSegments = 6;

struct Basis {
    Vec3 centre, along, u, v;
    /// Half extents of the box along `u` and `v`, in the scene.
    float halfU = 0, halfV = 0;
};

/// The box's middle and the frame's axes, in the scene: `along` is the chosen axis, `u` and `v` the two after it.
Basis basisOf(const GlyphRecord& record, int32_t axis) {
    const Vec3 axes[] = {record.pose.xAxis(), record.pose.yAxis(), record.pose.zAxis()};
    const int32_t a = std::clamp(axis, 0, 2);
    const Vec3 centre = record.box.isEmpty() ? Vec3() : record.box.center();
    const Vec3 half = record.box.halfExtents() * std::abs(record.pose.scale);
    return {.centre = record.pose.transformPoint(centre),
            .along = normalize(axes[a]),
            .u = normalize(axes[(a + 1) % 3]),
            .v = normalize(axes[(a + 2) % 3]),
            .halfU = half[(a + 1) % 3],
            .halfV = half[(a + 2) % 3]};
}

/// An icon of `side` at `centre`, in the plane of `right` and `up`.
void drawIconAt(PrimitiveDraw& draw, const Pose& worldFromScene, zq::SvgIcon icon, Vec3 centre, Vec3 right, Vec3 up,
                float side, color4 colour) {
    const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(icon);
    if (!slot) return;
    const Mat4 iconFrame(Vec4(right * side, 0), Vec4(up * side, 0), Vec4(cross(right, up) * side, 0), Vec4(centre, 1));
    const ScopedDrawTransform placed(draw, worldFromScene.toMatrix() * iconFrame);
    draw.addIcon(*slot, {-0.5f, -0.5f}, {1, 1}, packColorRGBA8(colour), GlyphPass::AlwaysOnScene);
}

} // namespace

color4 glyphColour(int32_t style) {
    constexpr float kGrey = 160 / 255.f;
    switch (style) {
        case 0:
        case 2: return {1, 1, 1, 1};
        case 1: return {kGrey, kGrey, kGrey, 1};
        case 3: return {140 / 255.f, 175 / 255.f, 246 / 255.f, 1};
        default: return {0, 0, 0, 1};
    }
}

void drawMirrorGlyph(PrimitiveDraw& draw, const Pose& worldFromScene, const GlyphRecord& record,
                     const GlyphLook& look) {
    const Basis basis = basisOf(record, record.mirrorAxis);
    const float scale = look.gizmoScale;
    const float halfU = std::max(basis.halfU, kLeastFrameHalfExtent * scale);
    const float halfV = std::max(basis.halfV, kLeastFrameHalfExtent * scale);
    const float smaller = std::min(halfU, halfV);
    const float corner =
        look.style == kRoundedGlyphStyle ? std::min(kGreatestCornerRadius * scale, kCornerShare * smaller) : 0;
    const float arm = kArmShare * smaller;
    const float radius = kFrameLineRadius * look.fade * scale;
    const color4 colour = glyphColour(look.style);
    const Mat4 world = worldFromScene.toMatrix();
    const auto at = [&](float u, float v) { return basis.centre + basis.u * u + basis.v * v; };
    const auto line = [&](Vec3 a, Vec3 b) {
        draw.addCapsule(a, b, radius, radius, world, colour, DebugDrawPass::Gizmo);
    };

    // A bracket at each corner: an arm along each edge, joined by a quarter turn.
    for (const float signU : {-1.f, 1.f}) {
        for (const float signV : {-1.f, 1.f}) {
            const float cornerU = signU * (halfU - corner), cornerV = signV * (halfV - corner);
            line(at(signU * halfU, cornerV), at(signU * halfU, cornerV - signV * arm));
            line(at(cornerU, signV * halfV), at(cornerU - signU * arm, signV * halfV));
            if (corner <= 0) continue;
            Vec3 previous = at(signU * halfU, cornerV);
            for (int step = 1; step <= kArcSegments; ++step) {
                const float angle = 0.5f * std::numbers::pi_v<float> * float(step) / kArcSegments;
                const Vec3 next =
                    at(cornerU + signU * corner * std::cos(angle), cornerV + signV * corner * std::sin(angle));
                line(previous, next);
                previous = next;
            }
        }
    }
    drawIconAt(draw, worldFromScene, zq::SvgIcon::SymmetryMirror, basis.centre, basis.u, basis.v,
               zq::themeSize(zq::ThemeSizeToken::SymmetryPlanarIconSize) * scale, colour);
}

void drawRadialGlyph(PrimitiveDraw& draw, const Pose& worldFromScene, const GlyphRecord& record, const GlyphLook& look,
                     bool extended) {
    const Basis basis = basisOf(record, record.radialAxis);
    const float unit = kArrowUnit * look.gizmoScale;
    const float radius =
        zq::themeSize(zq::ThemeSizeToken::SymmetryRadialThickness) * look.fade * kThicknessUnit * look.gizmoScale;
    const float head = zq::themeSize(zq::ThemeSizeToken::SymmetryRadialIconSize) * unit;
    const float reach = std::numbers::sqrt2_v<float> * unit + (extended ? kArrowExtension * unit : 0);
    const color4 colour = glyphColour(look.style);
    const Mat4 world = worldFromScene.toMatrix();
    const auto line = [&](Vec3 a, Vec3 b) {
        draw.addCapsule(a, b, radius, radius, world, colour, DebugDrawPass::Gizmo);
    };

    // The barbs open across the line of sight, so that they show from wherever the arrow is seen.
    const Vec3 toEye = look.eye.position - basis.centre;
    Vec3 across = cross(basis.along, toEye);
    across = length(across) > 0 ? normalize(across) : basis.u;
    const Vec3 tip = basis.centre + basis.along * reach, tail = basis.centre - basis.along * reach;
    line(tail, tip);
    for (const float side : {-1.f, 1.f}) {
        line(tip, tip - basis.along * head + across * (side * head));
        line(tail, tail + basis.along * head + across * (side * head));
    }

    // The icon lies in the screen's plane, upright along the arrow as the screen shows it.
    const Vec3 eyeForward = look.eye.yAxis();
    Vec3 up = basis.along - eyeForward * dot(basis.along, eyeForward);
    up = length(up) > 0 ? normalize(up) : normalize(look.eye.zAxis());
    const Vec3 right = normalize(cross(up, -eyeForward));
    // It stands just past the tip, as large as the barbs.
    drawIconAt(draw, worldFromScene, zq::SvgIcon::SymmetryRadial, tip + up * head, right, up, head, colour);
}

} // namespace morvane
