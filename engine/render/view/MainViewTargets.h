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
    std::unique_ptr<RenderTarget> msaa;
    /// Colour 0 and depth of `msaa`.
    std::unique_ptr<RenderTarget> colorDepth;
    std::unique_ptr<RenderTarget> portalId;
    /// The colour of `portalId` over the depth of `msaa`.
    std::unique_ptr<RenderTarget> portal;
    /// The resolved scene, before tone mapping.
    std::unique_ptr<RenderTarget> post;
    std::unique_ptr<BloomChain> bloom;
    std::unique_ptr<SsaoBuffers> ssao;
    std::vector<DepthPyramid> depthPyramids;

    ~MainViewTargets();
};

} // namespace morvane
