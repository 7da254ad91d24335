#pragma once

#include <array>

#include "engine/core/Namespaces.h"
#include "engine/core/async/Future.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "engine/render/RenderFrameInfo.h"

namespace morvane {
class RenderDevice;
class ShaderProgram;
} // namespace morvane

namespace zq {

/// Draws the main view's portal ids, depth, object ids or highlight flags over the view, as the render settings'
/// render-target debug mode asks; nothing while it is off. It binds nothing of its own: the view has bound those
/// targets by its alpha pass. Main thread.
class RenderTargetDebugger final : public ISceneGraphPlugin, public Renderable {
public:
    static constexpr std::array<const char*, 4> kTechniques = {"DebugPortalRT", "DebugDepthRT", "DebugObjectRT",
                                                               "DebugMaskObjectRT"};

    /// Starts compiling the four techniques.
    explicit RenderTargetDebugger(RenderDevice& device);

    /// The first call waits for the techniques.
    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

    /// Null for a mode that is off or whose technique did not compile.
    const ShaderProgram* programOf(RenderTargetDebugMode mode) const;

private:
    std::array<Future<const ShaderProgram*>, 4> m_pending;
    std::array<const ShaderProgram*, 4> m_programs{};
    bool m_resolved = false;
};

} // namespace zq
