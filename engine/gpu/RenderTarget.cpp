/*
 * Builds a render target either from a description or from existing textures. Both ways end in
 * `createPlatformRenderTarget`, which drops null textures, checks that the rest fit together and
 * makes the platform object. `empty()` tests for that object, so a target that fails a check stays
 * empty. Only textures made here from a description are also moved into their attachment states.
 */
#include "engine/gpu/RenderTarget.h"

#include <algorithm>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformRenderTargetVulkan.h"
#include "engine/shader/RenderStates.h"

namespace morvane {
namespace {

TextureDesc textureDescOf(const RenderTargetDesc& target, const RenderTargetAttachmentDesc& attachment,
                          uint32_t samples) {
    // A full mip chain needs a single sample, because Vulkan allows a multisampled image just one
    // level.
    return {.width = target.width,
            .height = target.height,
            .mipCount = attachment.generateMips && samples == 1 ? fullMipCount(target.width, target.height) : 1,
            .format = storedPixelFormat(attachment.format),
            .usage = attachment.usageFlags | TextureUsage::Attachment | TextureUsage::Sampled,
            .samples = samples};
}

// Finds one count for the whole target, since its attachments must agree. An attachment without a
// format has no say.
uint32_t commonSampleCount(RenderDevice& device, const RenderTargetDesc& desc) {
    const auto allHave = [&](uint32_t samples) {
        const auto has = [&](const RenderTargetAttachmentDesc& attachment) {
            return attachment.format == PixelFormat::None ||
                   PlatformImageVulkan::supportedSamples(device.platform(), textureDescOf(desc, attachment, samples),
                                                         samples) == samples;
        };
        return has(desc.depth) && std::ranges::all_of(desc.colors, has);
    };
    uint32_t samples = msaaSampleCount(desc.samples);
    // With a request for 8, colour that has 8 and depth that stops at 4, the first pass fails on
    // depth, and the loop settles on 4 for both.
    while (!allHave(samples))
        samples /= 2;
    return samples;
}

} // namespace

RenderTarget::RenderTarget(RenderDevice& device, const RenderTargetDesc& desc) {
    createAttachments(device, desc);
}

void RenderTarget::createAttachments(RenderDevice& device, const RenderTargetDesc& desc) {
    const uint32_t samples = commonSampleCount(device, desc);
    const auto create = [&](const RenderTargetAttachmentDesc& attachment) -> std::shared_ptr<Texture> {
        if (attachment.format == PixelFormat::None) return nullptr;
        return std::make_shared<Texture>(device, textureDescOf(desc, attachment, samples));
    };
    for (const RenderTargetAttachmentDesc& color : desc.colors)
        m_colorTextures.push_back(create(color));
    // `generateMips` is not carried over, so the depth texture has a single level.
    m_depthTexture = create({.format = desc.depth.format, .usageFlags = desc.depth.usageFlags});
    // Must precede the loop below, which dereferences each colour texture: this call removes the
    // null ones.
    createPlatformRenderTarget(device);
    if (empty()) return;

    // The attachments start in the layouts that the render passes begin in.
    auto context = device.beginRenderContext("RenderTargetState");
    for (const std::shared_ptr<Texture>& color : m_colorTextures)
        context->transitionTexture(*color, TextureState::ColorAttachment);
    if (m_depthTexture) context->transitionTexture(*m_depthTexture, TextureState::DepthStencilAttachment);
    device.submit(std::move(context));
}

RenderTarget::RenderTarget(RenderDevice& device, uint32_t width, uint32_t height, PixelFormat colorFormat,
                           PixelFormat depthFormat, uint32_t msaaMode)
    : RenderTarget(
          device,
          {.width = width, .height = height, .colors = {{colorFormat}}, .depth = {depthFormat}, .samples = msaaMode}) {}

// Records no transitions: the textures stay in the states they arrive in.
RenderTarget::RenderTarget(RenderDevice& device, std::vector<std::shared_ptr<Texture>> colorTextures,
                           std::shared_ptr<Texture> depthTexture)
    : m_colorTextures(std::move(colorTextures)), m_depthTexture(std::move(depthTexture)) {
    createPlatformRenderTarget(device);
}

// The first colour texture answers for the target; one with only depth is not sRGB.
bool RenderTarget::isSrgb() const {
    return !m_colorTextures.empty() && pixelFormatInfo(m_colorTextures.front()->format()).isSrgb();
}

void RenderTarget::createPlatformRenderTarget(RenderDevice& device) {
    // Later textures move down: with no texture at index 0 and one at index 1, the latter becomes
    // `colorTexture(0)`.
    std::erase(m_colorTextures, nullptr);
    std::vector<std::shared_ptr<Texture>> textures = m_colorTextures;
    if (m_depthTexture) textures.push_back(m_depthTexture);
    if (textures.empty() || std::ranges::any_of(textures, &Texture::empty)) return;

    // The first colour texture sets the size and sample count, or the depth texture when there is
    // no colour.
    m_width = textures.front()->width();
    m_height = textures.front()->height();
    m_samples = textures.front()->samples();
    // Other textures may be larger but not smaller: after a 1920x1080 first texture, a 2048x2048
    // depth texture fits, while the reverse order does not. Sample counts must be equal.
    const auto fits = [this](const std::shared_ptr<Texture>& texture) {
        return hasAny(texture->usageFlags(), TextureUsage::Attachment) && texture->width() >= m_width &&
               texture->height() >= m_height && texture->samples() == m_samples;
    };
    if (MORVANE_VERIFY(m_colorTextures.size() <= BlendState::kAttachmentCount && std::ranges::all_of(textures, fits),
                       "These textures do not make a render target")) {
        // Made last because it receives `*this`, whose textures, size and samples are set by now.
        m_platform = std::make_shared<PlatformRenderTargetVulkan>(device.platform(), *this);
    }
}

} // namespace morvane
