#include "editor/tools/VisualManager.h"

#include "editor/feedback/GizmoRenderer.h"

#include "engine/draw/PrimitiveDraw.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace zq {

namespace {
/// How much of the surface's colour the lines of a voxel grid cover.
constexpr float kVoxelGridStrength = 0.6f;
} // namespace

void VisualManager::publish(ToolVisual* visual, PrimitiveDraw* lines, GizmoRenderer* gizmos,
                            SculptSurfaceRenderer* surfaces, const Pose& roomFromScene) const {
    // The desktop shows the scene where it lies, so scene and room coincide there.
    if (surfaces && mergedVoxels) {
        surfaces->voxelGrid.cellFrame = roomFromScene * *mergedVoxels;
        surfaces->voxelGrid.strength = kVoxelGridStrength;
    }
    if (visual && mode != ToolVisualMode::None) {
        visual->mode = mode;
        // The tools are its only source, so a frame that is not rendered leaves no shapes behind.
        visual->shapes = shapes;
        for (ToolVisualInstance& shape : visual->shapes)
            shape.pose = roomFromScene * shape.pose;
        visual->voxelGrids = voxelGrids;
        for (ToolVisualVoxelInstance& grid : visual->voxelGrids)
            grid.pose = roomFromScene * grid.pose;
        ToolVisualUniforms& uniforms = visual->uniforms;
        uniforms.removeColor = removeColor;
        uniforms.secondRemoveColor = secondRemoveColor;
        uniforms.formColor = formColor;
        uniforms.secondIsoOffset = secondIsoOffset;
        uniforms.gridFromWorld = gridFromWorld * roomFromScene.inverse().toMatrix();
        uniforms.outlineColor = outlineColor;
        uniforms.secondOutlineColor = secondOutlineColor;
        uniforms.showResolution = showResolution;
        visual->material = material;
    }
    if (lines && showShapeBounds)
        for (const ToolVisualInstance& shape : shapes)
            lines->addWireAabb((shape.boundMin + shape.boundMax) / 2, (shape.boundMax - shape.boundMin) / 2,
                               shape.pose.toMatrix(), kBrushBoundsColor, DebugDrawPass::Opaque);
    if (lines)
        for (const WireBox& box : wireBoxes)
            lines->addWireAabb(box.box.center(), box.box.halfExtents(), box.frame, box.color, DebugDrawPass::Opaque);
    if (lines) {
        constexpr float kAxesLength = 0.5f;
        for (const Pose& frame : axes)
            lines->addAxes(frame, kAxesLength, 1);
        for (const Pose& frame : originCrosses)
            for (const Vec3 axis : Mat3().columns) {
                const color4 color{color3::fromVec(axis), 1};
                lines->addLine(-axis * kAxesLength, axis * kAxesLength, frame.toMatrix(), color, color);
            }
    }
    if (lines)
        for (const FlatDisc& disc : discs)
            lines->addDisc(disc.center, disc.normal, disc.radius, disc.color, DebugDrawPass::Alpha);
    if (!gizmos) return;
    // As with the shapes, the tools are the handles' only source: what they drew replaces what was there.
    gizmos->clearFrame();
    for (const GizmoVisual& handle : gizmo)
        gizmos->addInstance(roomFromScene * handle.pose, int32_t(handle.shape.func), handle.shape.params,
                            handle.shape.bound(), handle.mainColor, handle.altColor);
}

} // namespace zq
