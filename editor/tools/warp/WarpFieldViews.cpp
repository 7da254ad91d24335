#include "editor/tools/warp/WarpFieldViews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/PoseLog.h"
#include "sculpt/ops/warp/WarpField.h"

namespace morvane::warp {
namespace {

constexpr color4 kWhite{1, 1, 1, 1};
/// A point that moves less than this is drawn as not moving.
constexpr float kLeastMove = 1e-4f;
/// Views evaluate the field at the tolerance that the state names, in world units.
constexpr float kUnitTolerance = 1;
/// The pathlines are integrated far more finely, so that their steps show the field and not the integration.
constexpr float kPathlineTolerance = 0x1p-20f;

/// The marker of the screw curve walks in steps of this much time.
constexpr float kMarkerStep = 1e-4f;
constexpr float kMarkerRadius = 0.001f, kCurvePointRadius = 1e-4f;
constexpr float kMarkerArrowLength = 0.2f;
/// The marker's time goes on by this much each frame.
constexpr float kScrewCurveTimeStep = 0.01f;
constexpr int kScrewCurvePoints = 101;
constexpr float kAxesLength = 0.05f;

/// The hedgehogs' lattice: 8 points each way, a quarter of the outer radius apart.
constexpr int kHedgehogFirst = -4, kHedgehogEnd = 4;
constexpr float kHedgehogSpacing = 0.25f, kHedgehogLength = 0.01f;
/// The displacement field's: 16 each way over twice the outer radius on either side.
constexpr int kFieldFirst = -8, kFieldEnd = 8;
constexpr float kFieldSpacing = 0.125f;
constexpr float kDiscPerDistance = 0.01f;

/// 50 × 50 seeds over four outer radii on either side of the centre.
constexpr int kPathlineHalfCount = 25;
constexpr float kPathlineReach = 4;
/// A path that ends nearer its seed than this is not drawn.
constexpr float kLeastPathLength = 0.01f;
/// The pathlines see the first two deformers only.
constexpr int kPathlineDeformers = 2;
/// The smallest falloff band of a pathline's weights.
constexpr float kLeastBand = 1e-5f;

float screwTime = 0;

uint32_t allDeformers(size_t count) {
    return count >= 32 ? ~0u : (1u << count) - 1;
}

template <class Visit>
void forEachLatticePoint(const WorldSpaceToolTransforms& field, int first, int end, float spacing, Visit&& visit) {
    for (const WorldSpaceToolTransforms::Deformer& deformer : field.deformers())
        for (int k = first; k < end; ++k)
            for (int j = first; j < end; ++j)
                for (int l = first; l < end; ++l)
                    visit(deformer.start.position + Vec3(float(k), float(j), float(l)) * spacing);
}

Vec3 absolute(Vec3 v) {
    return {std::abs(v.x), std::abs(v.y), std::abs(v.z)};
}

color4 opaque(Vec3 rgb) {
    return {rgb.x, rgb.y, rgb.z, 1};
}

/// What every pathline of a frame shares: the warp that carries the seeds, the deformers that it follows, the falloff
/// band that weighs them by distance to where each began, and a path to fill.
struct PathlineContext {
    const WorldSpaceToolTransforms& field;
    size_t traced;
    uint32_t mask;
    float inner, band;
    FalloffCurve curve;
    PrimitiveDraw& draw;
    std::vector<Vec3> path;
};

/// Integrates the path of one seed through the warp and draws it, from dark blue at the seed to white at the end. A
/// path that hardly leaves its seed is not drawn.
void drawPathline(Vec3 seed, PathlineContext& context) {
    const std::vector<WorldSpaceToolTransforms::Deformer>& deformers = context.field.deformers();
    // By distance to where each deformer began, whatever its shape and strength.
    std::array<float, kPathlineDeformers> weights{};
    for (size_t d = 0; d < context.traced; ++d)
        weights[d] = 1 - context.curve(std::clamp(
                             (length(seed - deformers[d].start.position) - context.inner) / context.band, 0.f, 1.f));
    std::vector<Vec3>& path = context.path;
    path.assign(1, seed);
    const Vec3 end = context.field.trace(seed, context.mask, weights, path);
    if (!(length(end - seed) > kLeastPathLength) || path.size() < 2) return;
    const auto count = float(path.size());
    for (size_t k = 1; k < path.size(); ++k) {
        const float s = std::pow(float(k) / count, 4.f);
        const color4 color{s, s, 0.925f * s + 0.075f, 1};
        context.draw.addLine(path[k - 1], path[k], Mat4::identity(), color, color);
    }
}

} // namespace

float screwCurveTime() {
    return screwTime;
}

void resetScrewCurveTime() {
    screwTime = 0;
}

void drawScrewCurve(const Pose& start, const Pose& end, PrimitiveDraw& draw) {
    Pose from = start, to = end;
    from.scale = to.scale = 1;
    const Screw screw = dualQuatToScrew(to * from.inverse());
    const auto velocityAt = [&](Vec3 point) {
        return cross(screw.axis, point - screw.point) * screw.angle + screw.axis * screw.pitch;
    };

    // The marker is pushed along the screw's velocity field, in small steps, up to the animation's time.
    Vec3 marker = from.position, velocity;
    float t = 0;
    do {
        velocity = velocityAt(marker);
        marker += velocity * kMarkerStep;
        t += kMarkerStep;
    } while (t <= screwTime);
    const Mat4 world = Mat4::identity();
    draw.addSphere(marker, kMarkerRadius, world, kWhite, DebugDrawPass::Opaque);
    draw.addArrow(marker, marker + velocity * kMarkerArrowLength, world, kWhite);
    screwTime += kScrewCurveTimeStep;
    if (screwTime > 1) screwTime = 0;

    for (int point = 0; point < kScrewCurvePoints; ++point) {
        const float time = float(point) / float(kScrewCurvePoints - 1);
        const Vec3 at = screwMotion(from.position, time, screw.point, screw.axis, screw.angle, screw.pitch).position;
        draw.addSphere(at, kCurvePointRadius, world, kWhite, DebugDrawPass::Opaque);
    }
    draw.addAxes(from, kAxesLength, 1);
    draw.addAxes(to, kAxesLength, 1);
}

void drawHedgehogs(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw) {
    const WorldSpaceToolTransforms field = makeWorldSpaceToolTransforms(frame, state, kUnitTolerance);
    const uint32_t mask = allDeformers(field.deformers().size());
    const float spacing = kHedgehogSpacing * field.outerRadius();
    forEachLatticePoint(field, kHedgehogFirst, kHedgehogEnd, spacing, [&](Vec3 point) {
        const Vec3 moved = field.movePoint(point, mask);
        const float distance = length(moved - point);
        if (!(distance > kLeastMove)) return;
        const Vec3 direction = (moved - point) / distance;
        draw.addArrow(point, point + direction * kHedgehogLength, Mat4::identity(), opaque(absolute(direction)));
    });
}

void drawDisplacementField(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw) {
    const WorldSpaceToolTransforms field = makeWorldSpaceToolTransforms(frame, state, kUnitTolerance);
    const uint32_t mask = allDeformers(field.deformers().size());
    const float spacing = kFieldSpacing * 2 * field.outerRadius();
    forEachLatticePoint(field, kFieldFirst, kFieldEnd, spacing, [&](Vec3 point) {
        const Vec3 moved = field.movePoint(point, mask);
        const float distance = length(moved - point);
        if (!(distance > kLeastMove)) return;
        const Vec3 direction = absolute(moved - point) / distance;
        const color4 color = opaque(direction);
        draw.addLine(point, moved, Mat4::identity(), color, color);
        draw.addDisc(moved, direction, distance * kDiscPerDistance, color, DebugDrawPass::Opaque);
    });
}

void drawPathlines(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw) {
    const WorldSpaceToolTransforms field = makeWorldSpaceToolTransforms(frame, state, kPathlineTolerance);
    const std::vector<WorldSpaceToolTransforms::Deformer>& deformers = field.deformers();
    if (deformers.empty()) return;
    const size_t traced = std::min<size_t>(deformers.size(), kPathlineDeformers);
    const float outer = field.outerRadius();
    const float inner = std::clamp(field.innerRadius(), 0.0f, outer - kLeastBand);
    PathlineContext context{.field = field,
                            .traced = traced,
                            .mask = allDeformers(traced),
                            .inner = inner,
                            .band = outer - inner,
                            .curve = falloffCurve(state.ToolFalloffCurve),
                            .draw = draw,
                            .path = {}};

    const Pose& first = deformers[0].start;
    const Vec3 centre = traced == 1 ? first.position : (first.position + deformers[1].start.position) * 0.5f;
    const Vec3 across = first.xAxis() * (kPathlineReach * outer), up = first.zAxis() * (kPathlineReach * outer);
    for (int i = -kPathlineHalfCount; i < kPathlineHalfCount; ++i)
        for (int j = -kPathlineHalfCount; j < kPathlineHalfCount; ++j)
            drawPathline(centre + across * (float(j) / kPathlineHalfCount) + up * (float(i) / kPathlineHalfCount),
                         context);
}

} // namespace morvane::warp
