#pragma once

#include <memory>

#include "engine/entity/System.h"
#include "engine/gpu/Texture.h"

namespace morvane {

class RenderTarget;
class SceneView;

/// Hands out render targets by description and takes them back, so that views that need targets for a frame reuse
/// them instead of creating them. The tables are the process's; the system frees the targets that nobody holds when
/// it stops. Main thread.
class RenderTargetPoolSystem : public System<RenderTargetPoolSystem> {
public:
    struct RenderTargetDesc {
        uint32_t width = 0;
        uint32_t height = 0;
        /// `None` for no attachment.
        PixelFormat colorFormat = PixelFormat::None;
        PixelFormat depthFormat = PixelFormat::None;
        /// What the textures must allow besides being attachments; a free target that allows more serves too.
        TextureUsage usage = TextureUsage::Sampled;
        uint32_t samples = 1;
    };

    RenderTargetPoolSystem();
    ~RenderTargetPoolSystem() override;

    /// Frees the targets that are not in use.
    void _onRemovedFromScene() override;

    /// A free target of the description, or a new one. The view holds it until `releaseView`.
    static std::shared_ptr<RenderTarget> acquire(const RenderTargetDesc& desc, const SceneView& view);
    /// Makes the target free for the next `acquire`. A target that the pool did not hand out is ignored.
    static void release(std::shared_ptr<RenderTarget> target);
    /// Frees the targets that only this view held and that are not in use.
    static void releaseView(const SceneView& view);

    /// Targets that are free, and in use.
    static size_t freeCount();
    static size_t inUseCount();
};

} // namespace morvane
