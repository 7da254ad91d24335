/*
 * Records copies between buffers and textures, with ranges checked on the CPU before a command is
 * written. In lists of regions, the ones that are empty or out of range are left out, and no
 * command is recorded when none remain. Uploads first copy the caller's data into staging memory
 * and then use the same copy methods, so that data need not outlive the call.
 */
#include "engine/gpu/CopyCommandContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/UploadMemory.h"

namespace morvane {
namespace {

// Comparing the offset first keeps the subtraction from wrapping, where offset + size could
// overflow. In a buffer of 256 bytes, 56 bytes at 200 fit and 57 do not; an offset of 300 fails
// before anything is subtracted.
bool holds(const Buffer& buffer, uint64_t offset, uint64_t size) {
    return MORVANE_VERIFY(offset <= buffer.size() && size <= buffer.size() - offset,
                          "{} bytes at {} lie outside a buffer of {}", size, offset, buffer.size());
}

// Regions start at the corner of their level, so comparing extents is enough. The limit is that of
// the chosen level: 128 x 128 texels fit level 1 of a 256 x 256 texture, but not level 2, which is
// 64 x 64.
bool holds(const Texture& texture, const BufferTextureCopyRegion& region) {
    const uint32_t level = region.mipLevel;
    return MORVANE_VERIFY(level < texture.mipCount() && region.layer < texture.faceCount() &&
                              region.width <= mipExtent(texture.width(), level) &&
                              region.height <= mipExtent(texture.height(), level) &&
                              region.depth <= mipExtent(texture.depth(), level),
                          "A copy reaches outside its texture");
}

} // namespace

void CopyCommandContext::copyBuffer(const Buffer& source, const Buffer& destination, uint64_t sourceOffset,
                                    uint64_t destinationOffset, uint64_t size) {
    const BufferCopyRegion region{sourceOffset, destinationOffset, size};
    copyBufferRegions(source, destination, {&region, 1});
}

void CopyCommandContext::copyBufferRegions(const Buffer& source, const Buffer& destination,
                                           std::span<const BufferCopyRegion> regions) {
    std::vector<VkBufferCopy> copies;
    copies.reserve(regions.size());
    for (const auto& [sourceOffset, destinationOffset, size] : regions) {
        // Vulkan rejects regions of size 0. A region that fails is dropped alone, and the others
        // are still copied.
        if (size != 0 && holds(source, sourceOffset, size) && holds(destination, destinationOffset, size)) {
            copies.push_back({sourceOffset, destinationOffset, size});
        }
    }
    if (copies.empty()) return;
    vkCmdCopyBuffer(list().commandsOutsidePass(), list().use(source.platform()), list().use(destination.platform()),
                    static_cast<uint32_t>(copies.size()), copies.data());
}

void CopyCommandContext::updateBuffer(const Buffer& destination, uint64_t offset, const void* data, uint64_t size) {
    if (size == 0 || !holds(destination, offset, size)) return;
    const auto staging = device().uploadMemory().allocateStaging(size);
    // Without staging memory the update is dropped, and the destination keeps its contents.
    if (!staging) return;
    std::memcpy(staging->bytes(), data, size);
    // The GPU reads the staging bytes only when the context runs, so the allocation itself must be
    // held until then, beyond this call.
    keepAlive(staging);
    copyBuffer(*staging->buffer, destination, staging->offset(), offset, size);
}

void CopyCommandContext::fillBuffer(const Buffer& buffer, uint64_t offset, uint64_t size, uint32_t value) {
    // VK_WHOLE_SIZE cannot be used as the size: being the largest 64-bit value, it fails the range
    // check.
    if (size == 0 || !holds(buffer, offset, size)) return;
    vkCmdFillBuffer(list().commandsOutsidePass(), list().use(buffer.platform()), offset, size, value);
}

void CopyCommandContext::copyBufferToTexture(const Buffer& source, const Texture& destination,
                                             std::span<const BufferTextureCopyRegion> regions) {
    if (destination.empty()) return;
    const PlatformTextureVulkan& texture = *destination.platform();
    std::vector<VkBufferImageCopy> copies;
    for (const BufferTextureCopyRegion& region : regions) {
        const uint64_t size = imageByteSize(destination.format(), region.width, region.height, region.depth);
        if (size == 0 || !holds(source, region.bufferOffset, size) || !holds(destination, region)) continue;
        // The row length and image height stay 0, which tells Vulkan that the texels are tightly
        // packed.
        copies.push_back({.bufferOffset = region.bufferOffset,
                          .imageSubresource = texture.subresource(region.mipLevel, region.layer),
                          .imageExtent = {region.width, region.height, region.depth}});
    }
    if (copies.empty()) return;
    // One transition of all levels serves every region, whichever level it names. It comes after
    // the filtering, so a call with nothing to copy leaves the layout alone.
    list().transitionForCopyTo(texture, texture.mips());
    vkCmdCopyBufferToImage(list().commandsOutsidePass(), list().use(source.platform()), texture.imageHandle(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(copies.size()), copies.data());
}

void CopyCommandContext::copyTextureToBuffer(const Texture& source, const Buffer& destination) {
    // Vulkan copies only single-sample images to buffers. The temporary texture is gone when this
    // returns, but the recorded commands keep its memory.
    if (source.samples() > 1) return copyTextureToBuffer(resolved(source), destination);
    const uint64_t size = imageByteSize(source.format(), source.width(), source.height(), source.depth());
    // The buffer must hold the whole first level from offset 0: 64 x 64 texels of 4 bytes need
    // 16384 bytes.
    if (source.empty() || !holds(destination, 0, size)) return;

    const PlatformTextureVulkan& texture = *source.platform();
    const VkBufferImageCopy copy{.imageSubresource = texture.subresource(),
                                 .imageExtent = {source.width(), source.height(), source.depth()}};
    list().transitionImage(texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture.mip(0));
    vkCmdCopyImageToBuffer(list().commandsOutsidePass(), texture.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           list().use(destination.platform()), 1, &copy);
}

void CopyCommandContext::updateTexture(const Texture& texture, const PixelRect& source, uint32_t rowLength,
                                       const void* texels) {
    const PixelFormatInfo& format = pixelFormatInfo(texture.format());
    // A rectangle larger than the texture is cropped at its right and bottom edges.
    const uint32_t width = std::min(source.width(), texture.width());
    const uint32_t height = std::min(source.height(), texture.height());
    // The row arithmetic below counts single texels, which block-compressed formats do not have,
    // and a negative corner would lie before the start of the image.
    if (width == 0 || height == 0 || !MORVANE_VERIFY(!format.isCompressed() && source.x0 >= 0 && source.y0 >= 0))
        return;

    const size_t rowBytes = size_t{width} * format.blockBytes;
    const auto staging = device().uploadMemory().allocateStaging(rowBytes * height);
    if (!staging) return;
    for (size_t row = 0; row < height; ++row) {
        // Picks the rectangle out of the wider image and packs its rows. With x0 = 2, y0 = 1, 10
        // texels a row and 4 bytes a texel, the first row is read from texel 12, at byte 48, and
        // the second from texel 22, at byte 88.
        const size_t firstTexel = (source.y0 + row) * rowLength + source.x0;
        std::memcpy(staging->bytes() + row * rowBytes,
                    static_cast<const std::byte*>(texels) + firstTexel * format.blockBytes, rowBytes);
    }
    keepAlive(staging);
    const BufferTextureCopyRegion region{.width = width, .height = height, .bufferOffset = staging->offset()};
    copyBufferToTexture(*staging->buffer, texture, {&region, 1});
}

void CopyCommandContext::transitionTexture(const Texture& texture, TextureState state) {
    // Vulkan accepts these two layouts only as the one an image leaves, not as the one it enters.
    const bool canBeEntered = state != TextureState::Undefined && state != TextureState::Preinitialized;
    if (texture.empty() || !MORVANE_VERIFY(canBeEntered)) return;
    list().transitionImage(*texture.platform(), layoutOf(state), texture.platform()->mips());
}

Texture CopyCommandContext::resolved(const Texture& source) {
    if (!MORVANE_VERIFY(!pixelFormatInfo(source.format()).isDepth(), "Multisampled depth cannot be resolved"))
        return {};
    // CopyDest is for the resolve below, and CopySource lets copyTextureToBuffer read the result
    // afterwards.
    Texture result(device(), {.width = source.width(),
                              .height = source.height(),
                              .format = source.format(),
                              .usage = TextureUsage::CopySource | TextureUsage::CopyDest});
    if (result.empty()) return result;

    const PlatformTextureVulkan& from = *source.platform();
    const PlatformTextureVulkan& to = *result.platform();
    const VkImageResolve region{.srcSubresource = from.subresource(),
                                .dstSubresource = to.subresource(),
                                .extent = {source.width(), source.height(), 1}};
    // Source and result are separate images, each needing its own layout before the resolve.
    list().transitionImage(from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, from.mips());
    list().transitionImage(to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to.mips());
    vkCmdResolveImage(list().commandsOutsidePass(), from.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      to.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return result;
}

} // namespace morvane
