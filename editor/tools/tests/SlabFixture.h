#pragma once

#include "editor/tools/tests/ToolsFixture.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {

/// A slab under the camera, far wider than the brush. Its face that looks at the camera lies at y = -kFace.
struct SlabFixture : ToolsFixture {
    static constexpr float kFace = 0.125f;
    /// The surface tools' brush at its default size, of this half extent.
    static constexpr float kRadius = 0.0625f;
    /// A voxel of the active layer, in its units.
    static constexpr float kVoxel = 1.0f / 512;

    SlabFixture() { addToActiveLayer("Slab", SdFunction::makeCuboid(Vec3(0.5f, kFace, 0.5f) * voxelsPerUnit())); }

    /// Full strength at any pressure.
    void selectAtFullStrength(zq::ToolName tool) {
        zgui::g_signals.raise({zq::Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
        // Paint has no strength: it never moves the surface.
        if (tool != zq::ToolName::Paint) coordinator->strength.setForTool(tool, 1.0f);
        coordinator->pressureMin.setForTool(tool, 1.0f);
    }

    /// Of the active layer's surface, in its own units.
    Aabb3f surfaceBounds() const {
        const SculptState& state = stateOf(activeLayer());
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }
    uint64_t blocksFingerprint() const { return fingerprint(stateOf(activeLayer()).blocks); }

    /// A press on the face and one move along +x just past the dab spacing: one dab, at the press point.
    void oneDab() { drag({0, -kFace, 0}, {0.012f, -kFace, 0}, 1); }
};

} // namespace morvane::test
