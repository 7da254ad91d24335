/*
 * Makes the Vulkan pipeline that a program and a key describe, and hashes keys so that they can
 * index maps and sets. createPipeline takes the compute path or the graphics path by the program's
 * modules. On the graphics path, small helpers each translate one part of the key into the
 * create-info struct that Vulkan wants for it. Those structs hold pointers to one another and into
 * the helper objects, so createGraphicsPipeline gathers them as locals that live until the driver
 * call returns. Nothing is remembered here between calls, and the handle is left to the caller to
 * keep and destroy.
 */
#include "engine/gpu/vulkan/PipelineKey.h"

#include <vector>

#include "engine/core/Hash.h"
#include "engine/formats/VertexFormat.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/VulkanCompareOp.h"
#include "engine/gpu/vulkan/VulkanFormats.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

// These tables are indexed by the engine's enumerations.
constexpr VkPrimitiveTopology kTopologies[] = {
    VK_PRIMITIVE_TOPOLOGY_POINT_LIST,    VK_PRIMITIVE_TOPOLOGY_LINE_LIST,      VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN};
constexpr VkPolygonMode kPolygonModes[] = {VK_POLYGON_MODE_LINE, VK_POLYGON_MODE_POINT, VK_POLYGON_MODE_FILL};
constexpr VkCullModeFlags kCullModes[] = {VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_FRONT_AND_BACK,
                                          VK_CULL_MODE_NONE};
constexpr VkFrontFace kFrontFaces[] = {VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_FRONT_FACE_CLOCKWISE};
// None of these factors reads the blend constants, so the constants that ColorBlend::info sets
// have no effect on the result.
constexpr VkBlendFactor kBlendFactors[] = {VK_BLEND_FACTOR_ZERO,
                                           VK_BLEND_FACTOR_ONE,
                                           VK_BLEND_FACTOR_SRC_COLOR,
                                           VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                           VK_BLEND_FACTOR_SRC_ALPHA,
                                           VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                           VK_BLEND_FACTOR_DST_ALPHA,
                                           VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                           VK_BLEND_FACTOR_DST_COLOR,
                                           VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                           VK_BLEND_FACTOR_SRC_ALPHA_SATURATE};
/// The last two stand for the logic operations, which take the place of blending.
constexpr VkBlendOp kBlendOperations[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                          VK_BLEND_OP_MIN, VK_BLEND_OP_MAX,      VK_BLEND_OP_ADD,
                                          VK_BLEND_OP_ADD};

// The enumerator's value is the index, and it is not checked: each table needs an entry for every
// enumerator, in the order of the enumeration. A topology of value 3, for example, picks the
// triangle list. Inserting an enumerator without moving the entries after it would silently shift
// the meaning of the rest.
template <class Value, size_t Count, class Enum>
Value lookUp(const Value (&table)[Count], Enum value) {
    return table[static_cast<size_t>(value)];
}

// The entry point has to be called "main" in every module. A null module is passed through as it
// is; graphicsStages relies on that and drops such stages afterwards.
VkPipelineShaderStageCreateInfo stageInfo(VkShaderStageFlagBits stage, VkShaderModule module) {
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = stage,
            .module = module,
            .pName = "main"};
}

/// Whether the fragment stage would change nothing: there are no colours to write, and coverage does not follow alpha.
bool fragmentStageIdle(const PlatformProgramVulkan& program, const PipelineKey& key) {
    // All three conditions are needed. A fragment stage that does more than write colours still
    // matters in a pass without colours, and alpha to coverage takes its alpha from the fragment
    // stage even when no colour is kept.
    return program.fragmentWritesOnlyColors && key.colorAttachmentMask == 0 && !key.blend.alphaToCoverage;
}

// Lists every stage that a graphics program could have and then drops those without a module, so
// that one path serves both vertex programs and mesh programs. A program with a mesh module and a
// fragment module, but no task or vertex module, ends with two stages.
std::vector<VkPipelineShaderStageCreateInfo> graphicsStages(const PlatformProgramVulkan& program,
                                                            const PipelineKey& key) {
    // A software rasteriser runs every stage that it is given, even one whose outputs go nowhere.
    const VkShaderModule fragment = fragmentStageIdle(program, key) ? VK_NULL_HANDLE : program.fragmentModule;
    std::vector stages{stageInfo(VK_SHADER_STAGE_VERTEX_BIT, program.vertexModule),
                       stageInfo(VK_SHADER_STAGE_TASK_BIT_EXT, program.taskModule),
                       stageInfo(VK_SHADER_STAGE_MESH_BIT_EXT, program.meshModule),
                       stageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, fragment)};
    // Vulkan takes no stage with a null module here, so these have to go before the stages are
    // counted for the create info.
    std::erase_if(stages, [](const auto& stage) { return !stage.module; });
    return stages;
}

// Holds the binding and attribute descriptions that the struct from info() points at. The object
// must therefore outlive every use of that struct, and must not be moved or changed in between.
class VertexInput {
public:
    explicit VertexInput(const VertexFormat* format) {
        // Without a format, or with one that has no attributes, both lists stay empty. That suits
        // shaders that fetch or generate their vertices themselves.
        if (!format || format->attributes().empty()) return;
        m_binding.stride = format->stride();
        for (const VertexAttribute& attribute : format->attributes()) {
            // All attributes read from binding 0, so the vertices are interleaved in one buffer:
            // the stride leads from one vertex to the next, and the offset to the attribute within
            // it.
            m_attributes.push_back({attribute.location, m_binding.binding, toVkFormat(attribute), attribute.offset});
        }
    }

    VkPipelineVertexInputStateCreateInfo info() const {
        // The binding is counted only if an attribute uses it. With a count of 0 Vulkan ignores
        // the pointer, so it may be set regardless.
        return {.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                .vertexBindingDescriptionCount = m_attributes.empty() ? 0u : 1u,
                .pVertexBindingDescriptions = &m_binding,
                .vertexAttributeDescriptionCount = static_cast<uint32_t>(m_attributes.size()),
                .pVertexAttributeDescriptions = m_attributes.data()};
    }

private:
    VkVertexInputBindingDescription m_binding{.inputRate = VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> m_attributes;
};

/// Only the first attachment ever blends: the others hold ids.
class ColorBlend {
public:
    // The logic operation must be settled before the loop, because usesLogic() decides there
    // whether the first attachment may blend.
    ColorBlend(const BlendState& state, uint32_t colorAttachmentMask) {
        // Vulkan has a single logic operation for the whole pipeline, so the first attachment's
        // colour operation speaks for all of them.
        const BlendOperation operation = state.attachments[0].colorOperation;
        if (operation == BlendOperation::kLogicalAnd) m_logicOperation = VK_LOGIC_OP_AND;
        if (operation == BlendOperation::kLogicalXor) m_logicOperation = VK_LOGIC_OP_XOR;

        for (uint32_t index = 0; index < BlendState::kAttachmentCount; ++index) {
            if (!(colorAttachmentMask & (1u << index))) continue;
            const BlendAttachment& attachment = state.attachments[index];
            // With a mask of 3 and both low bits of blendEnable set, two entries are made, and
            // only the first blends. If the first attachment's operation is a logical one, neither
            // does. The factors are filled in either way, but Vulkan ignores them while blending
            // is off; the write mask counts in both cases and is passed on unchanged, so its bits
            // must lie as Vulkan's do.
            m_attachments.push_back({.blendEnable = index == 0 && (state.blendEnable & 1) && !usesLogic(),
                                     .srcColorBlendFactor = lookUp(kBlendFactors, attachment.srcColor),
                                     .dstColorBlendFactor = lookUp(kBlendFactors, attachment.dstColor),
                                     .colorBlendOp = lookUp(kBlendOperations, attachment.colorOperation),
                                     .srcAlphaBlendFactor = lookUp(kBlendFactors, attachment.srcAlpha),
                                     .dstAlphaBlendFactor = lookUp(kBlendFactors, attachment.dstAlpha),
                                     .alphaBlendOp = lookUp(kBlendOperations, attachment.alphaOperation),
                                     .colorWriteMask = attachment.colorMask});
        }
    }

    // Points into m_attachments, so this object must stay alive and unchanged until the pipeline
    // is made. A mask of 0 gives no entries, which is what a pass with depth alone needs.
    VkPipelineColorBlendStateCreateInfo info() const {
        return {.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                .logicOpEnable = usesLogic(),
                .logicOp = m_logicOperation,
                .attachmentCount = static_cast<uint32_t>(m_attachments.size()),
                .pAttachments = m_attachments.data(),
                .blendConstants = {1, 1, 1, 1}};
    }

private:
    // VK_LOGIC_OP_NO_OP serves as the mark for "none", so it cannot itself be asked for as an
    // operation.
    bool usesLogic() const { return m_logicOperation != VK_LOGIC_OP_NO_OP; }

    VkLogicOp m_logicOperation = VK_LOGIC_OP_NO_OP;
    std::vector<VkPipelineColorBlendAttachmentState> m_attachments;
};

VkPipelineRasterizationStateCreateInfo rasterInfo(const RasterState& state) {
    // The line width is not a dynamic state here, so it must be given; 1 is the one width that
    // needs no device feature.
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
            .polygonMode = lookUp(kPolygonModes, state.fillMode),
            .cullMode = lookUp(kCullModes, state.cullMode),
            .frontFace = lookUp(kFrontFaces, state.frontFace),
            .lineWidth = 1.0f};
}

VkPipelineMultisampleStateCreateInfo multisampleInfo(const PipelineKey& key) {
    // Vulkan's sample count bits have the value of the count they stand for, so a count of 4 is
    // VK_SAMPLE_COUNT_4_BIT and the cast is enough. This holds for powers of two only.
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
            .rasterizationSamples = static_cast<VkSampleCountFlagBits>(key.sampleCount),
            .alphaToCoverageEnable = key.blend.alphaToCoverage,
            .alphaToOneEnable = key.blend.alphaToOne};
}

VkPipelineDepthStencilStateCreateInfo depthInfo(const DepthState& state) {
    // The fields that are not named are zero, which leaves the stencil test and the depth bounds
    // test off.
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
            .depthTestEnable = state.depthTestEnable,
            .depthWriteEnable = state.depthWriteEnable,
            .depthCompareOp = vulkanCompareOp(state.depthCompare)};
}

/// Lets a shader's rate for a primitive count, where the device allows that with several viewports.
VkPipelineFragmentShadingRateStateCreateInfoKHR shadingRateInfo(const GpuCapabilities& capabilities) {
    constexpr auto kKeep = VK_FRAGMENT_SHADING_RATE_COMBINER_OP_KEEP_KHR;
    constexpr auto kMax = VK_FRAGMENT_SHADING_RATE_COMBINER_OP_MAX_KHR;
    // The first combiner joins the pipeline's rate with the primitive's, the second joins the
    // outcome with the attachment's. From a pipeline rate of 1x1 and a primitive rate of 2x2, the
    // maximum is 2x2, while keeping gives 1x1. The second one always keeps, so a rate attachment
    // has no say.
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_FRAGMENT_SHADING_RATE_STATE_CREATE_INFO_KHR,
            .fragmentSize = {1, 1},
            .combinerOps = {capabilities.supportsFsrWithMultipleViewports ? kMax : kKeep, kKeep}};
}

VkPipeline createGraphicsPipeline(const PlatformProgramVulkan& program, const PipelineKey& key) {
    const GpuCapabilities& capabilities = program.device().capabilities();
    const VertexInput vertexInput(key.vertexFormat);
    const ColorBlend colorBlend(key.blend, key.colorAttachmentMask);
    // Viewport and scissor rectangles are set while recording, so a change of size needs no new
    // pipeline. Their number is still fixed in the pipeline, which is why the key has
    // viewportCount.
    constexpr VkDynamicState kDynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};

    // Each result needs a name: the create info below takes their addresses, and a temporary would
    // be gone before the driver reads it.
    const auto stages = graphicsStages(program, key);
    const auto vertices = vertexInput.info();
    const auto raster = rasterInfo(key.raster);
    const auto multisample = multisampleInfo(key);
    const auto depth = depthInfo(key.depth);
    const auto blend = colorBlend.info();
    const auto shadingRate = shadingRateInfo(capabilities);
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = lookUp(kTopologies, key.topology)};
    const VkPipelineViewportStateCreateInfo viewports{.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                                      .viewportCount = key.viewportCount,
                                                      .scissorCount = key.viewportCount};
    const VkPipelineDynamicStateCreateInfo dynamic{.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
                                                   .dynamicStateCount = std::size(kDynamicStates),
                                                   .pDynamicStates = kDynamicStates};
    // The shading rate struct is chained only where the device supports it, as Vulkan forbids
    // structs of extensions that are not enabled. The subpass is left at zero, so the pipeline is
    // for the first subpass of the key's render pass.
    const VkGraphicsPipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                            .pNext = capabilities.supportsFragmentShadingRate ? &shadingRate : nullptr,
                                            .stageCount = static_cast<uint32_t>(stages.size()),
                                            .pStages = stages.data(),
                                            .pVertexInputState = &vertices,
                                            .pInputAssemblyState = &assembly,
                                            .pViewportState = &viewports,
                                            .pRasterizationState = &raster,
                                            .pMultisampleState = &multisample,
                                            .pDepthStencilState = &depth,
                                            .pColorBlendState = &blend,
                                            .pDynamicState = &dynamic,
                                            .layout = program.pipelineLayout,
                                            .renderPass = key.renderPass};
    // Starts as null so that a refused creation returns null to the caller. The device's pipeline
    // cache lets the driver reuse earlier compilation.
    VkPipeline pipeline = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateGraphicsPipelines(program.device().handle(), program.device().pipelineCache(), 1, &info,
                                            nullptr, &pipeline));
    return pipeline;
}

// Takes no key: the module and the layout, both from the program, are all that a compute pipeline
// depends on.
VkPipeline createComputePipeline(const PlatformProgramVulkan& program) {
    const VkComputePipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                           .stage = stageInfo(VK_SHADER_STAGE_COMPUTE_BIT, program.computeModule),
                                           .layout = program.pipelineLayout};
    VkPipeline pipeline = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateComputePipelines(program.device().handle(), program.device().pipelineCache(), 1, &info,
                                           nullptr, &pipeline));
    return pipeline;
}

} // namespace

// The vertex format and the render pass count by address or handle, as they do in the comparison,
// so two formats of equal content are different keys. The colour mask and the sample count are
// left out: keys that differ in these alone share a hash and are told apart by operator==.
// Whatever is hashed must also be compared, or equal keys could land in different buckets.
size_t PipelineKey::Hash::operator()(const PipelineKey& key) const {
    uint64_t hash = key.programId;
    for (const uint64_t value :
         {reinterpret_cast<uintptr_t>(key.vertexFormat), reinterpret_cast<uintptr_t>(key.renderPass),
          static_cast<uint64_t>(key.topology), uint64_t{key.viewportCount}, hashState(key.raster), hashState(key.depth),
          hashState(key.blend)}) {
        hash = hashCombine(hash, value);
    }
    return hash;
}

// The compute module decides, not the key: for a program that has one, the key's graphics state is
// ignored.
VkPipeline createPipeline(const PlatformProgramVulkan& program, const PipelineKey& key) {
    return program.computeModule ? createComputePipeline(program) : createGraphicsPipeline(program, key);
}

} // namespace morvane
