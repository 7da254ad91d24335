#pragma once

#include <memory>
#include <vector>

#include "engine/gpu/RenderTarget.h"
#include "engine/render/view/DepthPyramid.h"
#include "engine/render/view/PostProcessing.h"

namespace morvane {

struct SsaoBuffers;

/// What the main view renders into, all of the view's size. It is built whole and replaced whole.
struct MainViewTargets {
    /// Colour 0 is the scene, colour 1 the object-id word.
    std::unique_ptr<RenderTarget> msaaTarget;
    /// Colour 0 and depth of `msaaTarget`.
    std::unique_ptr<RenderTarget> colorDepthTarget;
    std::unique_ptr<RenderTarget> portalIdTarget;
    /// The colour of `portalIdTarget` over the depth of `msaaTarget`.
    std::unique_ptr<RenderTarget> portalTarget;
    /// The resolved scene, before tone mapping.
    std::unique_ptr<RenderTarget> postTarget;
    std::unique_ptr<BloomChain> bloomTargets;
    std::unique_ptr<SsaoBuffers> ssao;
    std::vector<DepthPyramid> depthPyramids;

    ~MainViewTargets();
};

} // namespace morvane
