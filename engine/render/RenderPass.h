#pragma once

#include <concepts>
#include <cstdint>

namespace morvane {

/// The passes of the main view, in the order in which they are drawn. A shadow view draws only `Opaque`.
enum class RenderPass : uint32_t {
    Opaque,        ///< Writes colour, the object-id word and depth.
    OpaqueAfterAo, ///< The same, untouched by ambient occlusion.
    DepthRead,     ///< Colour and object id; depth is read-only and bound as `scene_depth`.
    ObjectIdRead,  ///< Colour; `scene_depth` and `object_id` are bound.
    Overlay,       ///< Colour and depth. The desktop leaves it out.
    Gizmo,         ///< Colour and depth.
    PortalMask,    ///< Writes portal ids and depth. Every other pass finds them bound as `portal_id`.
    Portal,        ///< Colour and depth, as in the next two.
    Logical,
    Transparent, ///< This and all later passes are sorted from far to near.
    Alpha,       ///< Colour; with `app.alphaCanSampleDepth`, depth is read-only and bound as `scene_depth`.
    AfterAlpha,  ///< Like `Alpha`.
    Screen,      ///< After tone mapping. No render pass is open: a renderable opens its own on the output target.
};

inline constexpr uint32_t kRenderPassCount = static_cast<uint32_t>(RenderPass::Screen) + 1;

/// Bit p stands for pass p.
using PassMask = uint32_t;
inline constexpr PassMask kAllPasses = ~PassMask{0};

constexpr PassMask passBits(std::same_as<RenderPass> auto... passes) {
    return (PassMask{0} | ... | (PassMask{1} << static_cast<uint32_t>(passes)));
}

} // namespace morvane
