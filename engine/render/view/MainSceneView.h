#pragma once

#include <memory>

#include "engine/gpu/Texture.h"
#include "engine/render/view/SceneView.h"

namespace morvane {

enum class ResolveFilter : uint32_t { Box, Lanczos, BSpline, Gaussian };

struct MainSceneViewSettings {
    PixelFormat colorFormat = PixelFormat::RGBA16F;
    PixelFormat depthFormat = PixelFormat::D32F;
    /// Added to every attachment.
    TextureUsage usage = TextureUsage::None;
    ResolveFilter resolveFilter = ResolveFilter::Box;
    /// Without it no frame blooms.
    bool bloom = true;
};

/// The view through which the user sees the scene: thirteen passes into multisampled targets, then tone mapping into
/// the output target, which should have an sRGB format.
class MainSceneView : public SceneView {
    MORVANE_RTTI_OBJECT(MainSceneView, SceneView);

    /// The scene's shaders count on it.
    static constexpr uint32_t kSampleCount = 4;

    explicit MainSceneView(const MainSceneViewSettings& settings = {});
    ~MainSceneView() override;

    const MainSceneViewSettings& settings() const { return m_settings; }

    // These are null until the view has a size, and are replaced when that changes.
    /// Colour, the object-id word and depth.
    const RenderTarget* mainTarget() const;
    /// The same without the object-id word.
    const RenderTarget* colorDepthTarget() const;
    /// R8UI, without depth.
    const RenderTarget* portalIdTarget() const;

    std::span<DepthPyramid> depthPyramids() override;
    BranchMask shadingBranches(const RenderFrameInfo& frame) const override;
    void setAmbientOcclusion(bool enabled) override;

    void collectSubViews(std::vector<std::shared_ptr<SceneView>>& views, const RenderFrameInfo& frame,
                         const SceneGraph& graph) override;
    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override;
    void releaseFrameResources() override;

private:
    class PassSequence;
    struct Resources;

    void onResize() override;

    MainSceneViewSettings m_settings;
    std::unique_ptr<Resources> m_resources;
};

} // namespace morvane
