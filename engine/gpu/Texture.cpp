/*
 * Creates textures, fills them with initial data and makes views onto existing ones. A description
 * is first turned into what the device will store, and the image is made from that. Initial data
 * stays in the format that was asked for until `recordUpload` copies it through staging memory,
 * adding an alpha channel where the stored format differs. The upload goes into the caller's
 * context, or into one that is submitted here. An image or upload that fails leaves the texture
 * empty.
 */
#include "engine/gpu/Texture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/UploadMemory.h"
#include "engine/math/Scalar.h"

namespace morvane {
namespace {

/// A multiple of every stored texel block's size.
constexpr uint64_t kSubresourceAlignment = 16;
// Sign 0, biased exponent 15 and mantissa 0: 15 shifted left by 10 bits.
constexpr uint32_t kHalfFloatOne = 0x3C00;

/// What the device will really make of a description.
TextureDesc storedDescription(RenderDevice& device, TextureDesc desc) {
    // Set before the sample query below, which has to ask about the format that is really stored.
    desc.format = storedPixelFormat(desc.format);
    const uint32_t longestChain = std::min(fullMipCount(std::max(desc.width, desc.depth), desc.height), kMaxMipCount);
    // A request for 0 levels becomes 1, and one beyond the longest chain is cut to it.
    desc.mipCount = std::clamp(desc.mipCount, 1u, longestChain);
    // Mip levels win over samples: a request for 4 levels and 4 samples keeps the levels and gets
    // 1 sample.
    desc.samples = desc.mipCount > 1
                       ? 1
                       : PlatformImageVulkan::supportedSamples(device.platform(), desc, msaaSampleCount(desc.samples));
    return desc;
}

/// The bits of the channel value that a shader reads as 1.
uint32_t opaqueAlpha(const PixelFormatInfo& format) {
    if (format.isInteger()) return 1;
    if (format.isFloat()) return format.elementType == DataType::kFloat ? std::bit_cast<uint32_t>(1.0f) : kHalfFloatOne;
    // In these formats the flag marks the signed ones.
    const bool isSigned = format.flags & PixelFormatFlags::Normalized;
    // The largest value of the channel: 255 for 8 unsigned bits, and 127 for 8 signed bits, whose
    // top bit is the sign.
    return (1u << (format.bytesPerChannel * 8 - (isSigned ? 1 : 0))) - 1;
}

// Widens each texel by one last channel. With 4-byte texels of 1-byte channels, 3 bytes are copied
// and 1 byte of alpha follows, so 6 source bytes fill 8. The destination's size drives the loop,
// so the source must hold a matching number of texels.
void copyAddingAlpha(const std::byte* source, std::span<std::byte> destination, const PixelFormatInfo& stored) {
    // The alpha copy takes the first bytes of a `uint32_t`, which are its low ones only on a
    // little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    const uint32_t alpha = opaqueAlpha(stored);
    const size_t colorBytes = stored.blockBytes - stored.bytesPerChannel;
    for (size_t offset = 0; offset < destination.size(); offset += stored.blockBytes, source += colorBytes) {
        std::memcpy(&destination[offset], source, colorBytes);
        std::memcpy(&destination[offset + colorBytes], &alpha, stored.bytesPerChannel);
    }
}

// `bufferOffset` is left for `recordUpload` to fill in.
BufferTextureCopyRegion regionOf(const TextureDesc& desc, const TextureSubresource& subresource) {
    return {.mipLevel = subresource.mipLevel,
            .layer = subresource.layer,
            .width = mipExtent(desc.width, subresource.mipLevel),
            .height = mipExtent(desc.height, subresource.mipLevel),
            .depth = mipExtent(desc.depth, subresource.mipLevel)};
}

uint64_t byteSize(PixelFormat format, const BufferTextureCopyRegion& region) {
    return imageByteSize(format, region.width, region.height, region.depth);
}

// Measures the caller's data in the format it came in, which can be smaller than the stored one.
// Extra bytes are accepted and ignored. The level is checked against the stored mip count, so data
// for a level that was clamped away is refused.
bool fits(const TextureDesc& desc, PixelFormat dataFormat, const TextureSubresource& subresource) {
    return subresource.data && subresource.mipLevel < desc.mipCount && subresource.layer < desc.faceCount &&
           subresource.size >= byteSize(dataFormat, regionOf(desc, subresource));
}

// Lays out all the regions first, so that one staging allocation serves them all. Both failures
// return before anything is recorded, which leaves the context without a partial upload.
bool recordUpload(CopyCommandContext& context, const Texture& texture, PixelFormat dataFormat,
                  std::span<const TextureSubresource> subresources) {
    std::vector<BufferTextureCopyRegion> regions;
    uint64_t totalSize = 0;
    for (const TextureSubresource& subresource : subresources) {
        if (!MORVANE_VERIFY(fits(texture.desc(), dataFormat, subresource), "Initial data does not fit its texture"))
            return false;
        BufferTextureCopyRegion& region = regions.emplace_back(regionOf(texture.desc(), subresource));
        region.bufferOffset = totalSize;
        // Space is counted in the stored format. A 2x2 level with 3-byte texels stored as 4 brings
        // 12 bytes and takes 16; a 1x1 level brings 3, needs 4 and is rounded up to 16.
        totalSize += alignUp(byteSize(texture.format(), region), kSubresourceAlignment);
    }
    const auto staging = context.device().uploadMemory().allocateStaging(totalSize);
    if (!staging) return false;

    for (size_t index = 0; index < regions.size(); ++index) {
        const auto* source = static_cast<const std::byte*>(subresources[index].data);
        const std::span destination(staging->bytes() + regions[index].bufferOffset,
                                    byteSize(texture.format(), regions[index]));
        // Formats that differ are taken to differ only by the added alpha channel.
        if (dataFormat == texture.format()) {
            std::memcpy(destination.data(), source, destination.size());
        } else {
            copyAddingAlpha(source, destination, pixelFormatInfo(texture.format()));
        }
        // Until here the offset counted from the start of this allocation, as the writes above
        // need. The copy command gets the whole buffer, so the allocation's own offset is added
        // now.
        regions[index].bufferOffset += staging->offset();
    }
    // The GPU reads the staging memory after this function has returned, so the context has to
    // hold it.
    context.keepAlive(staging);
    context.copyBufferToTexture(*staging->buffer, texture, regions);
    if (hasAny(texture.usageFlags(), TextureUsage::Sampled))
        context.transitionTexture(texture, TextureState::ShaderReadOnly);
    return true;
}

// Null texels give an empty list, which means no upload. Layers follow one another without
// padding: at 16 bytes each, layer 5 starts at byte 80.
std::vector<TextureSubresource> firstLevel(const TextureDesc& desc, const void* texels) {
    std::vector<TextureSubresource> layers;
    const uint64_t size = imageByteSize(desc.format, desc.width, desc.height, desc.depth);
    for (uint32_t layer = 0; texels && layer < desc.faceCount; ++layer) {
        layers.push_back({.layer = layer, .data = static_cast<const std::byte*>(texels) + layer * size, .size = size});
    }
    return layers;
}

} // namespace

uint32_t msaaSampleCount(uint32_t msaaMode) {
    switch (msaaMode) {
        case 2:
        case 4:
        case 8: return msaaMode;
        // The combined modes have the colour samples in their high half and coverage samples in their low half.
        case 0x4'0008:
        case 0x4'0010:
        case 0x8'0008:
        // The high half is the colour count: 0x4'0010 gives 4.
        case 0x8'0010: return msaaMode >> 16;
        // Any other value, 0 included, means no multisampling.
        default: return 1;
    }
}

Texture::Texture(RenderDevice& device, const TextureDesc& desc, std::span<const TextureSubresource> initialData,
                 CopyCommandContext* context) {
    _create(device, desc, initialData, context);
}

void Texture::_create(RenderDevice& device, const TextureDesc& desc, std::span<const TextureSubresource> initialData,
                      CopyCommandContext* context) {
    const TextureDesc stored = storedDescription(device, desc);
    auto image = PlatformImageVulkan::create(device.platform(), stored, !initialData.empty());
    if (!image) return;
    // Both members are set before the upload, because `recordUpload` reads the description and
    // format through `*this`.
    m_platform = std::make_shared<PlatformTextureVulkan>(std::move(image), stored);
    m_desc = stored;

    if (initialData.empty()) return;
    auto ownContext = context ? nullptr : device.beginComputeContext("TextureUpload");
    // Passes the format asked for, not the stored one, since that is how the caller's bytes are
    // laid out.
    if (!recordUpload(context ? *context : *ownContext, *this, desc.format, initialData)) {
        *this = {};
    } else if (ownContext) {
        device.submit(std::move(ownContext));
    }
}

Texture::Texture(RenderDevice& device, const TextureDesc& desc, const void* texels, CopyCommandContext* context)
    : Texture(device, desc, firstLevel(desc, texels), context) {}

// The view inherits usage, samples and layers from its source, while size and level count are
// worked out from `baseMip`. An empty source or a level out of range leaves it empty.
Texture::Texture(const Texture& source, PixelFormat format, uint32_t baseMip, uint32_t levelCount) {
    if (source.empty() || !MORVANE_VERIFY(baseMip < source.mipCount() && levelCount > 0)) return;
    m_desc = source.m_desc;
    m_desc.width = mipExtent(source.width(), baseMip);
    m_desc.height = mipExtent(source.height(), baseMip);
    m_desc.depth = mipExtent(source.depth(), baseMip);
    // Cut to the levels that remain: with 10 in the source, base 3 and 20 asked for, the view has
    // 7.
    m_desc.mipCount = std::min(levelCount, source.mipCount() - baseMip);
    m_desc.format = format;
    m_platform = std::make_shared<PlatformTextureVulkan>(source.m_platform->image(), m_desc,
                                                         source.m_platform->mip(baseMip).first);
}

Texture::Texture(std::shared_ptr<PlatformTextureVulkan> platform, const TextureDesc& desc)
    : m_platform(std::move(platform)), m_desc(desc) {}

// An empty texture has no image to ask and reports 2d.
TextureType Texture::type() const {
    return m_platform ? m_platform->image()->type() : TextureType::k2d;
}

} // namespace morvane
