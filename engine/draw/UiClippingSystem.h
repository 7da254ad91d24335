#pragma once

#include <vector>

#include "engine/entity/System.h"
#include "engine/gpu/Buffer.h"
#include "engine/math/OrientedBox3.h"

namespace morvane {

class RenderCommandContext;

/// The boxes that cut off the scrolled content of panels, for one frame. Shaders test against them through
/// "draw/UiClipping.inl".
class UiClippingSystem : public System<UiClippingSystem> {
public:
    /// By clip id, in the world or on the logical screen. A box without volume clips nothing.
    std::vector<OrientedBox3> clipSpaces;

    /// Creates the frame's buffer, unless it exists. Later changes to the boxes do not reach it.
    void uploadClipSpaces(RenderCommandContext& context);
    /// Uploads if need be, and binds "Buffer_UiClipSpaces".
    void bindClipSpaces(RenderCommandContext& context);
    /// After each rendered frame.
    void clear();

    void _onRemovedFromScene() override { clear(); }

private:
    Buffer m_buffer;
};

} // namespace morvane
