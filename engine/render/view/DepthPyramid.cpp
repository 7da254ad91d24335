/*
 * Allocates one depth pyramid and clears its levels in a render context of its own, which is
 * submitted before the constructor returns.
 */
#include "engine/render/view/DepthPyramid.h"

#include "engine/gpu/RenderDevice.h"

namespace morvane {

DepthPyramid::DepthPyramid(RenderDevice& device, uint32_t width, uint32_t height, const Mat4& viewProjection)
    : texture(device, {.width = width,
                       .height = height,
                       .mipCount = fullMipCount(width, height),
                       .format = PixelFormat::R32F,
                       .usage = TextureUsage::Storage | TextureUsage::Sampled}),
      viewProjection(viewProjection) {
    // An empty texture gets no level views, so code that picks a level has to check first that
    // `levels` is not empty.
    if (texture.empty()) return;
    auto context = device.beginRenderContext("clearDepthPyramid");
    for (uint32_t level = 0; level < texture.mipCount(); ++level)
        context->clearTexture(levels.emplace_back(texture, texture.format(), level, 1), {});
    device.submit(std::move(context));
}

} // namespace morvane
