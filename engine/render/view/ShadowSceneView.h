#pragma once

#include "engine/render/view/SceneView.h"

namespace morvane {

/// Renders what casts shadows into the depth of one light's target, before the main view that samples it. Its depth is
/// not reversed: 0 at the light's near plane.
class ShadowSceneView : public SceneView {
    MORVANE_RTTI_OBJECT(ShadowSceneView, SceneView);

    ShadowSceneView();

    /// The target holds this frame's map already, drawn in an earlier frame: the view draws nothing.
    void keepDrawnMap(bool keep) { m_keepDrawnMap = keep; }
    /// Of the target's pixels, those that this frame draws again; the rest holds the map of an earlier frame. Empty
    /// for all of them.
    void redrawOnly(const PixelRect& area) { m_redrawn = area; }
    bool drawsNothing() const override;

    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override;

private:
    bool m_keepDrawnMap = false;
    PixelRect m_redrawn;
};

} // namespace morvane
