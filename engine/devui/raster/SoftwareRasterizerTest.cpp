/*
 * Draws a turning four-coloured square with the software rasteriser and shows it in an ImGui
 * window. Each drawn frame clears the CPU image, advances the frame counter, runs both stages as
 * callbacks and then uploads the image into a new texture. The vertex stage derives the rotation
 * from the counter alone, so setting the counter reproduces a given frame.
 */
#include "engine/devui/raster/SoftwareRasterizerTest.h"

#include <cmath>
#include <numbers>

#include <imgui.h>

#include "engine/gpu/RenderDevice.h"

namespace morvane {
namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr float kDepth = 0.5f;
constexpr std::array<SoftwareRasterizerTest::Vertex, 4> kVertices{{{{128, 128, kDepth}, 0xFFFF0000},
                                                                   {{128, 384, kDepth}, 0xFF00FF00},
                                                                   {{384, 128, kDepth}, 0xFF0000FF},
                                                                   {{384, 384, kDepth}, 0xFF00FFFF}}};
// Both triangles wind the same way and share the diagonal between vertices 1 and 2. The first has
// the signed double area 0 * -256 - 256 * 256 = -65536 square pixels, so the rasteriser treats
// them as back-facing.
constexpr std::array<std::array<int, 3>, 2> kTriangles{{{0, 1, 2}, {2, 1, 3}}};

} // namespace

std::array<Vec3, 3> SoftwareRasterizerTest::vertexStage(int triangle) const {
    // At frame 180 the angle is a quarter turn, which takes the corner (128, 128) to (384, 128).
    const double angle = double(m_frameCounter) / kFramesPerTurn * 2 * std::numbers::pi;
    const double cosine = std::cos(angle), sine = std::sin(angle);
    const double centre = kImageSize / 2.0;
    std::array<Vec3, 3> corners;
    for (int corner = 0; corner < 3; ++corner) {
        const Vec3& position = kVertices[kTriangles[triangle][corner]].position;
        const double x = position.x - centre, y = position.y - centre;
        corners[corner] = {float(cosine * x - sine * y + centre), float(sine * x + cosine * y + centre), position.z};
    }
    return corners;
}

void SoftwareRasterizerTest::fragmentStage(std::span<const RasterFragment> fragments) {
    for (const RasterFragment& fragment : fragments) {
        uint32_t packed = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            float blend = 0;
            for (int corner = 0; corner < 3; ++corner) {
                const uint32_t color = kVertices[kTriangles[fragment.triangle][corner]].color;
                blend += fragment.weights[corner] * float((color >> shift) & 0xFF) / 255;
            }
            // Rounds to nearest: half of a full channel is 127.5 and becomes 128. As the weights
            // add up to 1, no channel spills into the next.
            packed |= uint32_t(blend * 255 + 0.5f) << shift;
        }
        // Adding instead of storing makes a pixel that both triangles cover stand out along the
        // diagonal.
        m_image[size_t(fragment.y) * kImageSize + size_t(fragment.x)] += packed;
    }
}

void SoftwareRasterizerTest::rasterize() {
    // The fragment stage adds to what is there, so the last frame must be cleared first.
    m_image.assign(size_t{kImageSize} * kImageSize, kOpaqueBlack);
    ++m_frameCounter;
    rasterizeTriangles(
        int(kTriangles.size()), {0, 0, kImageSize, kImageSize}, [this](int triangle) { return vertexStage(triangle); },
        [this](std::span<const RasterFragment> fragments) { fragmentStage(fragments); });
}

// Needs an earlier `rasterize`, which gives the image its size.
Texture& SoftwareRasterizerTest::uploadImage() {
    auto context = m_device.beginRenderContext("ShowTexture");
    m_texture = Texture(m_device,
                        {.width = kImageSize,
                         .height = kImageSize,
                         .format = PixelFormat::SRGB8A8,
                         .usage = TextureUsage::Sampled | TextureUsage::CopySource},
                        m_image.data(), context.get());
    m_device.submit(std::move(context));
    return m_texture;
}

void drawSoftwareRasterizerTest(SoftwareRasterizerTest& test) {
    test.rasterize();
    constexpr float kShownSize = SoftwareRasterizerTest::kImageSize;
    // ImGui keeps the texture pointer until its draw data is rendered, so the test object must
    // live that long.
    ImGui::ImageButton(&test.uploadImage(), {kShownSize, kShownSize});
}

} // namespace morvane
