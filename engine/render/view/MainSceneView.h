#pragma once

#include <memory>

#include "engine/gpu/Texture.h"
#include "engine/render/view/PostProcessing.h"
#include "engine/render/view/SceneView.h"

namespace morvane {

class BitmapFont;
class ViewLights;
struct MainViewTargets;

struct MainSceneViewSettings {
    PixelFormat colorFormat = PixelFormat::RGBA16F;
    PixelFormat depthFormat = PixelFormat::D32F;
    /// Added to every attachment.
    TextureUsage usage = TextureUsage::None;
    ResolveFilter resolveFilter = ResolveFilter::Box;
    /// Without it no frame blooms, and no frame is tone mapped.
    bool bloom = true;
};

/// The view through which the user sees the scene: thirteen passes into targets of the device's `viewSamples`, then
/// tone mapping into the output target, which should have an sRGB format.
class MainSceneView : public SceneView {
    MORVANE_RTTI_OBJECT(MainSceneView, SceneView);

    explicit MainSceneView(const MainSceneViewSettings& settings = {});
    ~MainSceneView() override;

    const MainSceneViewSettings& settings() const { return m_settings; }
    const ViewLights& lights() const { return *m_lights; }

    // These are null until the view has a size, and are replaced when that changes.
    /// Colour, the object-id word and depth.
    const RenderTarget* mainTarget() const;
    /// R8UI, without depth.
    const RenderTarget* portalIdTarget() const;
    /// The 3d texture of the lights' masks.
    const Texture* lightGridTexture() const;

    std::span<DepthPyramid> depthPyramids() override;
    BranchMask shadingBranches(const RenderFrameInfo& frame) const override;
    /// Creates or drops the occlusion's buffers at once.
    void setAmbientOcclusion(bool enabled) override;
    bool ambientOcclusion() const { return m_ambientOcclusion; }
    /// On, the view holds ray-trace textures of its size from now on, made again at every new size, in which the ray
    /// tracer renders it while the frame's render mode is Trace; off, it drops them at once.
    void setRayTraced(bool rayTraced);
    bool rayTraced() const { return m_rayTraced; }

    void collectSubViews(std::vector<std::shared_ptr<SceneView>>& views, const RenderFrameInfo& frame,
                         const SceneGraph& graph) override;
    /// Fits the studio lights' shadow maps around what their views are to draw.
    void beginFrame(const RenderFrameInfo& frame) override;
    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override;
    void releaseFrameResources() override;

    /// Uploads `Uniform_Settings` with this frame's lights, binds the environment and sets the eyes' viewports. Every
    /// pass that opens a render pass calls it.
    void bindView(RenderCommandContext& context, const RenderFrameInfo& frame);

    /// The end of the frame of a view with samples: resolves them, into the target of the tone mapping where the view
    /// blooms and into the output otherwise, tones that into the output, and resolves the depth beside it.
    void resolveAndPost(RenderCommandContext& context, const RenderFrameInfo& frame);
    /// Draws `technique` from `sourceRect` of `source`, bound as `image_src`, into `destinationRect` of `target`, as
    /// every copy of the view's frame end does; leaves `target` closed and returns it.
    const RenderTarget& blit(RenderCommandContext& context, const ShaderProgram* technique, const Texture& source,
                             const RenderTarget& target, TextureRect sourceRect = {},
                             TextureRect destinationRect = {}) const;
    /// Draws `technique` over the whole of `target` with the colour of `source` as `image_src` and its depth as
    /// `depth_src`; leaves `target` closed.
    void resolveDepth(RenderCommandContext& context, const ShaderProgram* technique, const RenderTarget& source,
                      const RenderTarget& target);

private:
    struct Slots;

    void onResize() override;
    void rebuildTargets();
    void releaseTargets();

    void setUpPass(RenderCommandContext& context, const RenderFrameInfo& frame, RenderPass pass);
    void drawDepthPyramid(RenderCommandContext& context, const RenderFrameInfo& frame) const;

    MainSceneViewSettings m_settings;
    PostProcessing m_post;
    std::unique_ptr<Slots> m_slots;
    std::unique_ptr<ViewLights> m_lights;
    std::unique_ptr<MainViewTargets> m_targets;
    std::shared_ptr<BitmapFont> m_iconFont;
    bool m_ambientOcclusion = false;
    bool m_rayTraced = false;
};

} // namespace morvane
