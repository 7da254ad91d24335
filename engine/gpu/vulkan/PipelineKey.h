#pragma once

#include <cstddef>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// Everything that a pipeline is made from. A compute pipeline has only the program.
struct PipelineKey {
    uint64_t programId = 0;
    const VertexFormat* vertexFormat = nullptr;
    PrimitiveTopology topology = PrimitiveTopology::PointList;
    uint32_t viewportCount = 1;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    /// Bit i for colour attachment i of the pass: the attachments that get a blend state.
    uint32_t colorAttachmentMask = 0;
    uint32_t sampleCount = 1;
    RasterState raster;
    DepthState depth;
    BlendState blend;

    bool operator==(const PipelineKey&) const = default;

    struct Hash {
        size_t operator()(const PipelineKey& key) const;
    };
};

class PlatformProgramVulkan;

/// Null, after a report, when the driver refuses it.
VkPipeline createPipeline(const PlatformProgramVulkan& program, const PipelineKey& key);

} // namespace morvane
