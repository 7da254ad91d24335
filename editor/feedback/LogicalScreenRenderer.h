#pragma once

#include <memory>

#include "engine/core/async/Future.h"
#include "engine/entity/System.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Vec.h"

namespace morvane {

class ColorPickerView;
class MaterialSphereRenderer;
class StampRenderer;
class PanelShapes;
class PatchRenderer;
class Portals;
class PrimitiveDraw;
class RenderTarget;
class UiClippingSystem;
struct RenderFrameInfo;
struct SettingsUniforms;

/// What draws on the logical screen.
struct LogicalScreenDrawers {
    PrimitiveDraw& draw;
    Portals& portals;
    PanelShapes& shapes;
    UiClippingSystem& clipping;
    /// Drawn when its pickers are on the logical screen; may be null.
    ColorPickerView* colorPicker = nullptr;
    MaterialSphereRenderer* materialSpheres = nullptr;
    StampRenderer* stamps = nullptr;
    PatchRenderer* patches = nullptr;
};

/// Draws the flat desktop interface, the logical screen, over the picture of the main view and puts it on the window:
/// the panels' portals, their boxes, text, icons and sprites. Units are the target's pixels from its top left corner,
/// with y up. The application calls it once a frame, after the scene views. Main thread.
class LogicalScreenRenderer : public System<LogicalScreenRenderer> {
public:
    LogicalScreenRenderer();
    ~LogicalScreenRenderer() override;

    /// Draws the logical screen into `logicalTarget`, which has the window's size, then copies it onto the window. The
    /// panels write their ids into `portalIdTarget`, the main view's, whose picture is done with them.
    void blitLogicalScreen(const RenderFrameInfo& frame, const RenderTarget& windowTarget,
                           const RenderTarget& logicalTarget, const RenderTarget& portalIdTarget);
    /// Copies a finished logical screen onto a window of its size.
    void resolveOnto(const RenderTarget& windowTarget, const RenderTarget& logicalTarget);
    /// For a window of another size: draws the logical screen straight onto the window, at the window's size, over a
    /// depth of its own.
    void blitLogicalScreenResized(const RenderFrameInfo& frame, const RenderTarget& windowTarget);
    void blitLogicalScreenResized(const RenderFrameInfo& frame, const RenderTarget& windowTarget,
                                  const LogicalScreenDrawers& drawers);
    /// Draws the logical screen over what `target` holds, with the drawers of the running systems or with others. The
    /// panels' ids are written into `portalIdTarget`, of the target's size, and read back from it as they draw.
    void renderLogicalScreenPass(const RenderTarget& target, const RenderTarget& portalIdTarget,
                                 const RenderFrameInfo& frame);
    void renderLogicalScreenPass(const RenderTarget& target, const RenderTarget& portalIdTarget,
                                 const RenderFrameInfo& frame, const LogicalScreenDrawers& drawers);

    /// The view block of the logical screen: one orthographic eye whose units are pixels.
    static SettingsUniforms buildLogicalScreenSettings(const RenderFrameInfo& frame, Vec2 size);

    /// The 1-based ids of the panels in front at each pixel, as the last pass onto a window of another size wrote
    /// them; null before it.
    const RenderTarget* portalIds() const { return m_portalIds.get(); }

    /// Needs only `gRenderDevice`.
    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;

private:
    const RenderTarget& portalIdTarget(uint32_t width, uint32_t height);
    /// The window's colour over the shared depth, which is made at the window's size.
    RenderTarget windowWithDepth(const RenderTarget& windowTarget);

    Future<const ShaderTechnique*> m_pendingResolve;
    const ShaderTechnique* m_resolve = nullptr;
    int m_imageSlot = -1;
    int m_portalIdSlot = -1;
    int m_settingsSlot = -1;
    std::unique_ptr<RenderTarget> m_portalIds;
    /// The depth under the logical screen on a window that has none.
    std::unique_ptr<RenderTarget> m_sharedDepthTarget;
};

} // namespace morvane
