#include "editor/tools/shared/GridSnap.h"

#include <cmath>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Snapping.h"

namespace zq {
namespace {

/// The grid drawn reaches this many steps each way from the frame's origin.
constexpr int kGridReach = 16;
/// Turns snap to quarter turns.
constexpr int kQuarterTurnSteps = 4;
/// How far past the last accepted place the pose must move before it jumps, in steps.
constexpr float kHysteresis = 0.25f;
constexpr color4 kMajorLine{1, 1, 1, 1}, kMinorLine{0.5f, 0.5f, 0.5f, 1};

void drawGrid(PrimitiveDraw& draw, const Pose& frame, float step) {
    const ScopedDrawTransform inFrame(draw, frame);
    const Mat4 identity = Mat4::identity();
    const float reach = kGridReach * step;
    for (int line = -kGridReach; line <= kGridReach; ++line) {
        const color4 color = line % 2 ? kMinorLine : kMajorLine;
        draw.addLine({line * step, -reach, 0}, {line * step, reach, 0}, identity, color, color);
    }
    for (int line = -kGridReach; line <= kGridReach; ++line) {
        const color4 color = line % 2 ? kMinorLine : kMajorLine;
        draw.addLine({-reach, line * step, 0}, {reach, line * step, 0}, identity, color, color);
    }
}

} // namespace

Pose GridSnap::apply(const Pose& source, const Pose& frame, float cellFactor, PrimitiveDraw* draw) {
    const Pose local = frame.inverse() * source;
    const float size = local.scale * cellFactor;
    // The nearest power of two, halves rounded away from zero; a grid step is half of it.
    const float exponent = std::log2(std::abs(size));
    const float power = std::trunc(exponent >= 0 ? exponent + 0.5f : exponent - 0.5f);
    const float step = std::copysign(1.f, size) * std::exp2(power) * 0.5f;
    if (!std::isfinite(step) || step == 0) return source;

    Vec3 snapped;
    for (int axis = 0; axis < 3; ++axis)
        snapped[axis] = std::floor(local.position[axis] / step + 0.5f) * step;
    const Quat turned = snapRotation(local.rotation, kQuarterTurnSteps);
    if (draw) drawGrid(*draw, frame, step);

    if (restart) {
        pose = {turned, local.position, local.scale};
        restart = false;
    }
    const Vec3 away = abs(local.position - pose.position);
    if (std::max({away.x, away.y, away.z}) >= kHysteresis * std::abs(step)) pose.position = snapped;
    pose.rotation = turned;
    pose.scale = local.scale;
    cellSize = step * frame.scale;
    return frame * pose;
}

} // namespace zq
