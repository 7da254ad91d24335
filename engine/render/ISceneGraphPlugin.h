#pragma once

#include <vector>

#include "engine/render/Renderable.h"

namespace morvane {

class SceneGraph;

/// A renderer, once `SceneGraph::addPlugin` has registered it. A frame calls the hooks in this order. Main thread.
class ISceneGraphPlugin {
public:
    ISceneGraphPlugin() = default;
    ISceneGraphPlugin(const ISceneGraphPlugin&) = delete;
    ISceneGraphPlugin& operator=(const ISceneGraphPlugin&) = delete;
    /// Unregisters.
    virtual ~ISceneGraphPlugin();

    virtual void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) = 0;
    /// Before any view.
    virtual void upload(RenderCommandContext& context, const RenderFrameInfo& frame) {}
    virtual void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {}
    /// These two enclose the draws of a pass, whoever's they are.
    virtual void beginPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                           RenderPass pass) {}
    virtual void endPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                         RenderPass pass) {}
    virtual void finishView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {}
    virtual void onViewsRendered(RenderCommandContext& context) {}
    /// After the off-screen copies and the interface too: the time to drop what lived for the frame.
    virtual void onFrameEnd(RenderCommandContext& context) {}

    /// Null while it is not registered.
    SceneGraph* graph() const { return m_graph; }

private:
    friend class SceneGraph;

    SceneGraph* m_graph = nullptr;
};

} // namespace morvane
