#pragma once

#include "engine/render/view/SceneView.h"

namespace morvane {

/// Renders what casts shadows into the depth of one light's target, before the main view that samples it. Its depth is
/// not reversed: 0 at the light's near plane.
class ShadowSceneView : public SceneView {
    MORVANE_RTTI_OBJECT(ShadowSceneView, SceneView);

    ShadowSceneView();

    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override;
};

} // namespace morvane
