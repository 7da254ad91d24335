#pragma once

#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Mat.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;
class RenderTarget;
struct SettingsUniforms;

/// A rounded panel in the x-y plane of its frame, centred on the frame's origin.
struct PortalInstance {
    Mat4 transform;
    /// The panel's half size less its corner radius.
    Vec2 innerHalfSize;
    float cornerRadius = 0;
    /// Packed sRGB.
    uint32_t color = 0;
};
static_assert(sizeof(PortalInstance) == 80);

/// The panels through which the interface's content is seen. The pre-pass writes each panel's 1-based id into the
/// view's portal-id target, so that content, which carries the id of its panel, shows only where that panel is in
/// front; the background fills each panel before its content, and the varnish lies over it. On the logical screen
/// the panels' order tells which is in front; in the scene, their distance from the eyes, and all three are hidden
/// where something nearer stands before them. Main thread.
class Portals : public ISceneGraphPlugin, public Renderable {
public:
    /// The ids fit the 8 bits of the portal-id target.
    static constexpr size_t kMaxPortals = 255;

    explicit Portals(RenderDevice& device);

    /// The panels in the scene, and those on the logical screen; a panel's id is its place in its list, plus 1.
    std::vector<PortalInstance> portals3d;
    std::vector<PortalInstance> portalsLogical;

    /// Add a panel of the logical screen or of the scene and answer its id, or 0 when no more fit.
    uint16_t addLogicalPortal(const PortalInstance& portal);
    uint16_t addScenePortal(const PortalInstance& portal);
    void clearFrame();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void beginPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                   RenderPass pass) override;
    void endPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                 RenderPass pass) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

    /// Clears the logical screen's portal-id target and writes the ids of its panels, with the logical screen's view
    /// block; no pass may be open.
    void renderLogicalScreenPrePass(RenderCommandContext& context, int settingsSlot, const SettingsUniforms& settings,
                                    const RenderTarget& portalIdTarget);
    /// Inside the logical screen's pass, before and after the content of the panels.
    void drawLogicalBackgrounds(RenderCommandContext& context);
    void drawLogicalVarnish(RenderCommandContext& context);

private:
    /// The last writes only the depth of the backgrounds.
    enum class Step { PrePass, Background, Varnish, PanelDepth };

    void resolve();
    /// Whether the step's program is ready, made current with `buffer`.
    bool bind(RenderCommandContext& context, Step step, const Buffer& buffer);
    void drawLogical(RenderCommandContext& context, Step step);
    void drawInScene(RenderCommandContext& context, Step step, const SceneView& view);

    RenderDevice& m_device;
    std::vector<Future<const ShaderTechnique*>> m_pending;
    std::vector<const ShaderTechnique*> m_techniques;
    int m_instancesSlot;
    Buffer m_buffer3d;
    Buffer m_bufferLogical;
};

} // namespace morvane
