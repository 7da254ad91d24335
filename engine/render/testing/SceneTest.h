#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainSceneView.h"

namespace morvane {
class ResMan;
}

namespace morvane::test {

/// A scene graph and a main view that renders off screen, on the shared device, with the shipped studio lighting.
/// Register a plug-in with `graph`, adjust `frame`, and call `render`. The camera starts at (0, -3, 0), looking along
/// +Y at the origin with 45 degrees from top to bottom.
class SceneTest : public GpuTest {
    /// Declared first, so that the systems outlive the members below.
    class Services {
    public:
        Services();
        ~Services();

        void start(std::unique_ptr<BaseSystem> system);

    private:
        std::unique_ptr<ResMan> m_resources;
        std::vector<std::unique_ptr<BaseSystem>> m_systems;
    } m_services;

protected:
    SceneTest();

    /// Starts a system at once, and stops it at the end of the test. There is no `RenderDeviceSystem`: the device is
    /// `gRenderDevice`.
    template <class T, class... Args>
    T& startSystem(Args&&... args) {
        auto system = std::make_unique<T>(std::forward<Args>(args)...);
        T& started = *system;
        m_services.start(std::move(system));
        return started;
    }

    /// The image starts as 128 by 128. The camera keeps its place and takes the new aspect.
    void resize(uint32_t width, uint32_t height);
    void lookAt(Vec3 eye, Vec3 target = {});
    /// Ambient light alone on black, without tone mapping, so that each surface shows its own colour.
    void lightByAmbientAlone();
    /// Where a point of the world appears, in pixels from the top-left corner.
    Vec2 pixelOf(Vec3 point) const;

    /// Draws one whole frame into `output`.
    void drawFrame();
    /// The same, and reads the image back as linear colours.
    PixelImage render();

    SceneGraph& graph;
    /// The scene graph's live record.
    RenderFrameInfo& frame;
    std::shared_ptr<MainSceneView> view;
    std::unique_ptr<RenderTarget> output;
};

/// The pixel under a position that `pixelOf` gave.
const PixelImage::Pixel& pixelAt(const PixelImage& image, Vec2 position);

/// A headset's image: both eyes side by side, each `eyeSize` pixels square and seeing as `camera` does.
struct HeadsetImage {
    RenderTarget target;
    std::array<ViewEye, 2> eyes;
};
HeadsetImage makeHeadsetImage(uint32_t eyeSize, const ViewCamera& camera);

} // namespace morvane::test
