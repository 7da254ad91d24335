#pragma once

#include <cstdint>
#include <span>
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

    /// Adds a clip space for each box of a flat list, reaching `halfDepth` before and behind the plane z = 0. The id
    /// of the first, from which the list's own clip indices count.
    uint16_t updateClipSpaces(std::span<const Rect2f> boxes, float halfDepth);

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
