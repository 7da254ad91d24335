#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/devui/raster/SoftwareRasterizer.h"
#include "engine/gpu/Texture.h"

namespace morvane {

class RenderDevice;

/// The "Test Software Rasterizer" window: a square of two triangles in four colours, turned about the image's centre by
/// one full turn every 720 drawn frames, rasterised on the CPU and shown as a texture. Main thread.
class SoftwareRasterizerTest {
public:
    static constexpr int kImageSize = 512;
    static constexpr uint32_t kFramesPerTurn = 720;

    struct Vertex {
        Vec3 position;
        uint32_t color;
    };

    explicit SoftwareRasterizerTest(RenderDevice& device) : m_device(device) {}

    /// Rasterises the next frame into `image`.
    void rasterize();

    /// The corners of a triangle after the turn of the current frame.
    std::array<Vec3, 3> vertexStage(int triangle) const;
    /// Adds each fragment's blend of its triangle's colours to its pixel.
    void fragmentStage(std::span<const RasterFragment> fragments);

    uint32_t frameCounter() const { return m_frameCounter; }
    void setFrameCounter(uint32_t frame) { m_frameCounter = frame; }
    /// Row by row, red in the lowest byte.
    const std::vector<uint32_t>& image() const { return m_image; }
    const Texture& texture() const { return m_texture; }
    /// Replaces the texture by one made from `image` on the device, and returns it.
    Texture& uploadImage();

private:
    RenderDevice& m_device;
    uint32_t m_frameCounter = 0;
    std::vector<uint32_t> m_image;
    Texture m_texture;
};

/// The window's contents: rasterises the next frame and shows it.
void drawSoftwareRasterizerTest(SoftwareRasterizerTest& test);

} // namespace morvane
