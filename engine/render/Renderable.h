#pragma once

#include <memory>
#include <optional>

#include "engine/core/EnumFlags.h"
#include "engine/math/Aabb.h"
#include "engine/render/RenderPass.h"

namespace morvane {

class RenderCommandContext;
class SceneView;
struct RenderFrameInfo;
struct ViewCamera;

enum class RenderableFlags : uint32_t {
    None = 0,
    Visible = 0x1,     ///< Every view asks for it.
    CastsShadow = 0x2, ///< Shadow views ask for it too.
    NeverCulled = 0x20,

    AlwaysVisible = Visible | NeverCulled,
};
MORVANE_ENUM_FLAGS(RenderableFlags);

/// Bounds for what may lie anywhere on the screen.
inline constexpr Aabb3f kAnywhere{Vec3(-kInfinity), Vec3(kInfinity)};

/// What a renderable drew into a shadow map, as it keeps it to tell later what has changed since. Each kind of
/// renderable derives its own.
struct ShadowCast {
    virtual ~ShadowCast() = default;
};

/// One thing to draw. Its plug-in owns it, and keeps it until the frame ends.
class Renderable {
public:
    Renderable() = default;
    Renderable(RenderableFlags flags, PassMask passes) : flags(flags), passes(passes) {}
    virtual ~Renderable() = default;

    /// The pass is open, and `Uniform_Settings` and the lighting's textures are bound.
    virtual void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                        RenderPass pass) = 0;
    /// A shadow view calls this instead. Its target has only depth.
    virtual void renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                              RenderPass pass) {}

    /// Changes whenever what `renderShadow` draws changes for the same view: a shadow map that it drew in an earlier
    /// frame under the same key stands as it is. 0 when it cannot tell, which draws its maps again every frame.
    virtual uint64_t shadowKey() const { return 0; }
    /// What `renderShadow` draws now, for `shadowChangeSince` in a later frame; null when it cannot tell more than
    /// its key does.
    virtual std::shared_ptr<const ShadowCast> shadowCast() const { return nullptr; }
    /// The box of the world outside which `renderShadow` draws what it drew when `earlier` was taken: empty for no
    /// change, none when it cannot tell. Main thread.
    virtual std::optional<Aabb3f> shadowChangeSince(const ShadowCast& earlier) const { return std::nullopt; }

    /// From 0 to 1; the smaller is drawn first. Empty bounds give 1.
    virtual float sortDepth(RenderPass pass, const ViewCamera& camera) const;

    RenderableFlags flags = RenderableFlags::None;
    PassMask passes = 0;
    /// In world space.
    Aabb3f bounds;
    /// In world space: what it draws with an object word, which takes ambient occlusion, or empty for nothing, or
    /// `kAnywhere`.
    Aabb3f objectBounds;
    /// The part of `objectBounds` that it draws with the highlight flags that take an outline.
    Aabb3f outlinedBounds;
};

/// One draw of a renderable in one pass. Ascending keys order by pass, and within a pass by depth.
struct DrawEntry {
    static DrawEntry make(Renderable& renderable, RenderPass pass, const ViewCamera& camera);

    RenderPass pass() const;

    Renderable* renderable = nullptr;
    uint32_t key = 0;
};

} // namespace morvane
