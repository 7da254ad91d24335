/*
 * Draws a coordinate frame's axes for developers when its switch is on. Both entry points read the
 * same switches, and the shorter one fetches the process's drawer and passes it on.
 */
#include "editor/feedback/DebugSpaces.h"

#include <algorithm>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/TurboColormap.h"

namespace zq {
namespace {

constexpr float kAxisLength = 0.25f;
constexpr float kOpacity = 1;

color4 turboAt(float t) {
    const auto [r, g, b] = morvane::turboColor(t);
    return {r, g, b, 1};
}

} // namespace

// Indexed by the value of `DebugSpace`, so the entries must keep the order of the enum.
const std::array<color4, kDebugSpaceCount> debugSpaceColors = {
    color4{1, 1, 1, 1}, turboAt(0),     turboAt(0.1f),      turboAt(0.25f),     turboAt(0.5f),
    turboAt(0.65f),     turboAt(0.75f), color4{0, 0, 1, 1}, color4{1, 1, 1, 1}, color4{0.5f, 0.5f, 0.5f, 1},
    color4{1, 0, 0, 1},
};

SpacesToggles debugSpaceSwitches;

void drawDebugSpace(DebugSpace space, const Pose& pose, PrimitiveDraw& draw) {
    const auto index = static_cast<size_t>(space);
    if (!debugSpaceSwitches.on[index]) return;
    // Counts the switched-on spaces before this one: with only Pointer (2) and Gizmo (5) on,
    // Pointer gets slot 0 and Gizmo slot 1.
    const auto slot =
        static_cast<int>(std::count(debugSpaceSwitches.on.begin(), debugSpaceSwitches.on.begin() + index, true));
    draw.addTickedAxes(pose, debugSpaceColors[index], slot, kAxisLength, kOpacity);
}

void drawDebugSpace(DebugSpace space, const Pose& pose) {
    if (!debugSpaceSwitches[space]) return;
    if (PrimitiveDraw* draw = morvane::g_primitiveDraw) drawDebugSpace(space, pose, *draw);
}

} // namespace zq
