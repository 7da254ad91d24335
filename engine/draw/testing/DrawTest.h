#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/SceneView.h"

namespace morvane::test {

/// Draws every pass into one single-sampled target with reversed depth, and nothing else: the renderers of this module
/// and their neighbours see the passes that they would see in the main view.
class PassView : public SceneView {
public:
    PassView() : SceneView(RenderableFlags::Visible, kAllPasses) {}

    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override;

    /// Bound as "portal_id" in every pass.
    const Texture* portalIds = nullptr;
};

/// A scene graph with the primitive drawer on the shared device, a 16:10 view from (0, -4, 1.5) onto the origin, and
/// a logical screen of the same size. Everything renders into RGBA16F, so pixels read back as linear values.
class DrawTest : public GpuTest {
protected:
    DrawTest();
    ~DrawTest() override;

    void resize(uint32_t width, uint32_t height);
    void lookAt(Vec3 eye, Vec3 target = {});
    /// As a headset's frame draws its eyes: side by side in one view, each `eyeSize` pixels, all looking at `target`,
    /// and reached by one draw per pass. The first eye's camera is the frame's. One eye is a window's view.
    void lookWithEyes(std::span<const Vec3> eyes, Vec3 target, Vec2u eyeSize);
    /// The pixels of an eye of the last `lookWithEyes` that something covers in `image`: their alpha is above a half.
    size_t coveredInEye(const PixelImage& image, uint32_t eye) const;
    /// What the left eye covers alone, and then each eye of the pair.
    struct EyeCoverage {
        size_t alone = 0;
        std::array<size_t, 2> both{};
    };
    /// Renders what `add` adds for a frame, looking at `target`, once with the `left` eye alone and once with both
    /// eyes, and counts what each eye covers. The frame with both is kept as the screenshot `screenshot`. `clear`, when
    /// given, empties the renderer's lists after each frame.
    EyeCoverage coverageOfEyes(Vec3 left, Vec3 right, Vec3 target, Vec2u eyeSize, const std::function<void()>& add,
                               const std::function<void()>& clear, const std::string& screenshot);
    /// Where a point of the world appears, in pixels from the top left corner.
    Vec2 pixelOf(Vec3 point) const;

    /// One frame of the scene view, as the application renders it; the lists are emptied afterwards.
    PixelImage renderScene();
    /// One frame of the logical screen, over black.
    PixelImage renderLogicalScreen();

    FontSystem fonts;
    UiClippingSystem clipping;
    SceneGraph graph;
    PrimitiveDraw draw{fonts, &clipping, &device};
    RenderFrameInfo frame;
    std::shared_ptr<PassView> view = std::make_shared<PassView>();
    std::unique_ptr<RenderTarget> target;
    /// Cleared to 0 every frame, and bound as "portal_id": nothing lies in a panel.
    std::unique_ptr<RenderTarget> portalIds;
    /// Kept from the last render, for a screenshot.
    const Texture& image() const { return *target->colorTexture(); }

private:
    void aim();
    void clearPortalIds();

    Vec3 m_eye{0, -4, 1.5f};
    Vec2u m_eyeSize;
    Vec3 m_target{};
};

} // namespace morvane::test
