#pragma once

#include <memory>

#include "engine/entity/System.h"

namespace morvane {

class ColorPickerView;
class GizmoRenderer;
class GridRenderer;
class MaterialSphereRenderer;
class OutlineRenderer;
class PrimitiveDraw;
class PrimitivePreview;
class PanelShapes;
class PatchRenderer;
class SkyRenderer;
class StampRenderer;
class Portals;
class ToolVisual;

/// Owns the renderers of the editor's overlays, and registers them with the scene graph. Other code reaches them
/// through `instance()` and feeds them during the frame's update; the application calls `clearFrame` after every
/// rendered frame. Main thread.
class GuiRenderingSystem : public System<GuiRenderingSystem> {
public:
    GuiRenderingSystem();
    ~GuiRenderingSystem() override;

    // Null until the system is added to the scene. They are declared in the order they are made, so that the system
    // lets go of them in the reverse order.
    std::shared_ptr<Portals> portals;
    std::shared_ptr<ToolVisual> toolVisual;
    std::shared_ptr<GizmoRenderer> gizmoRenderer;
    std::shared_ptr<ColorPickerView> colorPickerView;
    std::shared_ptr<OutlineRenderer> outlineRenderer;
    std::shared_ptr<StampRenderer> stampRenderer;
    std::shared_ptr<SkyRenderer> skyRenderer;
    std::shared_ptr<GridRenderer> gridRenderer;
    /// The widgets' boxes on the logical screen.
    std::shared_ptr<PanelShapes> panelShapes;
    /// The solid shapes of the interface, with its library of patches.
    std::shared_ptr<PatchRenderer> patchRenderer;
    std::shared_ptr<MaterialSphereRenderer> materialSphereRenderer;
    std::shared_ptr<PrimitivePreview> primitivePreview;

    /// Empties every list that lives for one frame, and the frame's clip spaces.
    void clearFrame();
    /// The same, for a frame that is drawn again while the next is being built: what the interface being built has
    /// registered with the overlays stays, for its own drawing.
    void clearDrawn();
    /// A hash of what the frame has given the overlays, the interface and `draw` so far: a frame with the hash of the
    /// last one drawn draws the same overlays and interface.
    uint64_t frameFingerprint(const PrimitiveDraw& draw) const;

    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;
};

} // namespace morvane
