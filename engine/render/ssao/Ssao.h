#pragma once

#include <memory>

#include "engine/entity/System.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/math/Aabb.h"
#include "engine/render/ssao/SsaoUniforms.h"

namespace morvane {

class RenderCommandContext;
class SceneView;
struct RenderFrameInfo;

/// The tunables of the occlusion, one set for the process. The defaults are the shipped look.
struct SsaoTuning {
    /// Sixteen quarter-size slices with a jitter each, instead of one jitter pattern at full size.
    bool slices = true;
    /// Works in view space even for a perspective eye.
    bool viewSpace = false;
    bool blur = true;
    /// Shows the occlusion alone.
    bool showJustAo = false;
    float powExponent = 1.27f;
    float nDotVBias = 0;
    float smallScaleAmount = 0.783f;
    float largeScaleAmount = 0.72f;
    float maxScreenSpacePixelRadius = 200;
    float brightnessBias = 0.1f;
    float blurSharpness = 200;
};

/// Loads the occlusion's techniques, binding slots and jitter texture when it starts.
class Ssao : public System<Ssao> {
public:
    Ssao();
    ~Ssao() override;

    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;

    static SsaoTuning& tuning();
};

/// The resources of one view's occlusion, for its size.
struct SsaoBuffers {
    /// Pixels of the view along each side of a texel of the buffers: 1, or 2 for an occlusion at half the view's
    /// resolution, which the blend brings back to full size by the distances of its pixels.
    uint32_t scale = 1;
    /// RG16F: the occlusion, and the distance that the blur compares.
    RenderTarget occlusion;
    RenderTarget blurred;
    /// R32F distances and view-space normals, of every texel.
    Texture linearDepth;
    Texture normals;
    /// Sixteen layers of a quarter of the size, one for each offset within four by four pixels.
    Texture occlusionSlices;
    Texture depthSlices;
};

/// For a view of `width` by `height` pixels, with `scale` pixels along each side of a texel.
std::unique_ptr<SsaoBuffers> createSsaoBuffers(RenderDevice& device, uint32_t width, uint32_t height,
                                               uint32_t scale = 1);

/// The block "SsaoSettings" of a frame for the view, from its first eye, the frame's radius in the document's scale and
/// the tuning.
SsaoSettingsUniforms makeSsaoSettings(const RenderFrameInfo& frame, const SceneView& view, const SsaoBuffers& buffers);

/// Ends the open render pass, darkens the colour of `scene` by the occlusion, and leaves a pass open on `scene`. The
/// normals are the main view's object-id words. Only the pixels that show `objectBounds`, in the world, are darkened:
/// elsewhere nothing has an object word, and so nothing takes the occlusion. Needs the `Ssao` system, or draws
/// nothing.
void renderAmbientOcclusion(RenderCommandContext& context, const RenderFrameInfo& frame, const SceneView& view,
                            const RenderTarget& scene, const Texture& objectWords, SsaoBuffers& buffers,
                            const Aabb3f& objectBounds);

} // namespace morvane
