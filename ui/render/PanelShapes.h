#pragma once

#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Mat.h"

namespace morvane {

class RenderCommandContext;
class RenderDevice;

/// A rounded box in the x-y plane of its frame, centred on the frame's origin: a fill inside a border.
struct PanelShape {
    Mat4 transform;
    /// The box's half size less its corner radius.
    Vec2 innerHalfSize;
    float cornerRadius = 0;
    float borderWidth = 0;
    /// Packed sRGB; 0 leaves either out.
    uint32_t fillColor = 0;
    uint32_t borderColor = 0;
    /// Of the panel and the clip space that the box lies in.
    uint32_t portalWord = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(PanelShape) == 96);

/// Draws the boxes, pills, bars and tracks of the widgets on the logical screen, in one instanced draw, edges smoothed.
/// The lists last one frame. Main thread.
class PanelShapes {
public:
    explicit PanelShapes(RenderDevice& device);

    /// In the order in which they are drawn: those under the solid boxes and controls of their panel, those that come
    /// after one of those and lie over it, both before the panels' text, and those over that.
    std::vector<PanelShape> early;
    std::vector<PanelShape> overSolids;
    std::vector<PanelShape> late;

    void clearFrame();
    /// In a pass on the logical screen, with its view block, its portal ids and the clip spaces bound.
    void draw(RenderCommandContext& context, const std::vector<PanelShape>& shapes);

private:
    RenderDevice& m_device;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
    int m_instancesSlot;
};

} // namespace morvane
