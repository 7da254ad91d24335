/*
 * Runs the scale operator, which yields a · alpha and a + b, on the CPU or by recording Vulkan
 * compute dispatches. initHardwareResources must complete once before runOnHardware can do
 * anything, since it builds the pipeline that m_kernel owns. Each hardware run then splits the
 * elements into ranges the device can bind and records one dispatch per range into the caller's
 * command buffer, which it does not submit. Both run methods write what they were given into one
 * static Seen, shared by all instances, and the static inferredOutputs and inferredDimension steer
 * shape inference from outside.
 */
#include "libs/ml/runtime/testing/ScaleOperator.h"

#include <algorithm>
#include <stdexcept>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "ScaleKernel.spv.h"

namespace OrvelQuorra::test {

using CustomOperators::HardwareOperators::HardwareType;
using CustomOperators::HardwareOperators::VulkanPipeline;

namespace {

/// Elements per invocation group, as the shader declares.
constexpr uint64_t kGroupSize = 64;
// Bindings 0 and 1 are the inputs a and b, 2 and 3 the outputs y and z; the set layout, the pool
// size and the descriptor writes all rely on this count.
constexpr uint32_t kBindings = 4;

// Pushed to the shader byte for byte, count at offset 0 and alpha at offset 4, so the order and
// types of the fields are part of the shader's interface.
struct PushRange {
    uint32_t count;
    float alpha;
};

// Turns a failed result into an exception; `what` completes the sentence, as in "Vulkan failed to
// create the set layout".
void check(VkResult result, const char* what) {
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string("Vulkan failed to ") + what);
    }
}

} // namespace

/// The compute pipeline of the kernel and a descriptor pool for the ranges of one run, on the device that
/// `initHardwareResources` received.
struct ScaleOperator::VulkanKernel {
    // Borrowed from the pipeline: the destructor uses it but does not destroy it, so it must
    // outlive the kernel.
    VkDevice device = VK_NULL_HANDLE;
    PFN_vkDestroyShaderModule vkDestroyShaderModule = nullptr;
    PFN_vkDestroyDescriptorSetLayout vkDestroyDescriptorSetLayout = nullptr;
    PFN_vkDestroyPipelineLayout vkDestroyPipelineLayout = nullptr;
    PFN_vkDestroyPipeline vkDestroyPipeline = nullptr;
    PFN_vkCreateDescriptorPool vkCreateDescriptorPool = nullptr;
    PFN_vkDestroyDescriptorPool vkDestroyDescriptorPool = nullptr;
    PFN_vkResetDescriptorPool vkResetDescriptorPool = nullptr;
    PFN_vkAllocateDescriptorSets vkAllocateDescriptorSets = nullptr;
    PFN_vkUpdateDescriptorSets vkUpdateDescriptorSets = nullptr;
    PFN_vkCmdBindPipeline vkCmdBindPipeline = nullptr;
    PFN_vkCmdBindDescriptorSets vkCmdBindDescriptorSets = nullptr;
    PFN_vkCmdPushConstants vkCmdPushConstants = nullptr;
    PFN_vkCmdDispatch vkCmdDispatch = nullptr;

    VkShaderModule shader = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    uint32_t poolSets = 0;

    // Each null check lets a kernel that was only partly built be released when
    // initHardwareResources throws midway. The destroy functions are loaded before any object is
    // created, so a non-null handle implies that its function is there.
    ~VulkanKernel() {
        if (pool) {
            vkDestroyDescriptorPool(device, pool, nullptr);
        }
        if (pipeline) {
            vkDestroyPipeline(device, pipeline, nullptr);
        }
        if (layout) {
            vkDestroyPipelineLayout(device, layout, nullptr);
        }
        if (setLayout) {
            vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
        }
        if (shader) {
            vkDestroyShaderModule(device, shader, nullptr);
        }
    }

    /// A pool with room for `sets` descriptor sets, emptied; the previous run has finished when the next records.
    void reservePool(uint32_t sets) {
        // A pool made for 3 sets serves a run of 2 by being reset, while a run of 4 gets a new
        // pool. The reset frees every set of the previous run at once, which is why that run must
        // no longer be executing.
        if (pool && poolSets >= sets) {
            check(vkResetDescriptorPool(device, pool, 0), "reset the descriptor pool");
            return;
        }
        if (pool) {
            vkDestroyDescriptorPool(device, pool, nullptr);
            // Cleared before the new pool is made, so that a throw in between does not lead the
            // destructor to destroy the old pool a second time.
            pool = VK_NULL_HANDLE;
        }
        // The pool size counts descriptors, not sets: 3 sets need 12. The caller bounds `sets` so
        // that this product stays within 32 bits.
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets * kBindings};
        VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        info.maxSets = sets;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        check(vkCreateDescriptorPool(device, &info, nullptr, &pool), "create a descriptor pool");
        poolSets = sets;
    }
};

ScaleOperator::ScaleOperator() = default;
// Defined here, where VulkanKernel is a complete type, because the unique_ptr in the header cannot
// delete an incomplete one.
ScaleOperator::~ScaleOperator() = default;

// Being static, the record can be written from the const run methods and outlives the operator
// instances that filled it.
ScaleOperator::Seen& ScaleOperator::seen() {
    static Seen observations;
    return observations;
}

// Returned by reference so that a test can assign to it; the value stays in force for later loads
// until it is set back.
int& ScaleOperator::inferredOutputs() {
    static int count = 2;
    return count;
}

int64_t& ScaleOperator::inferredDimension() {
    static int64_t dimension = 0;
    return dimension;
}

std::unordered_map<std::string, ScaleOperator::ParameterTypes> ScaleOperator::getExpectedParameters() const {
    return {{"alpha", ParameterTypes::Float}, {"mode", ParameterTypes::Int}};
}

// Records its observations first and checks the buffers afterwards, so a refused run also replaces
// the record and counts in cpuRuns.
bool ScaleOperator::runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                             const CustomOperators::Definitions::Weights& weights,
                             const CustomOperators::Definitions::Parameters& parameters) const {
    Seen& observed = seen();
    observed.alpha = parameters.getFloatParameter("alpha");
    observed.mode = parameters.getIntParameter("mode");
    // "beta", "count" and "label" are not among getExpectedParameters, so these fields show what
    // the lookup gives for undeclared names.
    observed.undeclaredFloat = parameters.getFloatParameter("beta");
    observed.undeclaredInt = parameters.getIntParameter("count");
    observed.label = parameters.getStringParameter("label");
    observed.weights = weights.getNumOfWeights();
    observed.shapes.clear();
    observed.strides.clear();
    observed.allHostData = true;
    // The cast adds const so that both pointers in the list have one type. Inputs come first,
    // hence shapes 0 and 1 belong to a and b, and 2 and 3 to y and z.
    for (const auto* list : {&inInputs, static_cast<const std::vector<TensorBuffer>*>(&ioOutputs)}) {
        for (const TensorBuffer& buffer : *list) {
            observed.shapes.push_back(buffer.bufferShape);
            observed.strides.push_back(buffer.bufferStrides);
            observed.allHostData &= buffer.bufferData != nullptr;
        }
    }
    ++observed.cpuRuns;
    if (inInputs.size() != 2 || ioOutputs.size() != 2 ||
        inInputs[0].bufferPrecision != CustomOperators::Definitions::OperatorPrecision::Float32) {
        return false;
    }
    const auto count = static_cast<size_t>(inInputs[0].bufferShape.size());
    const auto* a = static_cast<const float*>(inInputs[0].bufferData);
    const auto* b = static_cast<const float*>(inInputs[1].bufferData);
    auto* y = static_cast<float*>(ioOutputs[0].bufferData);
    auto* z = static_cast<float*>(ioOutputs[1].bufferData);
    const float alpha = observed.alpha;
    // Elements are taken as contiguous floats, with the count of input 0 applied to all four
    // buffers. With alpha 2, a = 3 and b = 4 give y = 6 and z = 7. Since y is written before a is
    // read again, y must not share storage with a.
    for (size_t i = 0; i < count; ++i) {
        y[i] = a[i] * alpha;
        z[i] = a[i] + b[i];
    }
    return true;
}

// Builds the kernel in a local pointer and moves it to m_kernel only once everything succeeded, so
// a throw releases the partial kernel and leaves m_kernel as it was. The pipeline type reported as
// DirectX is the one handled as a VulkanPipeline; for others nothing is built.
void ScaleOperator::initHardwareResources(CustomOperators::HardwareOperators::HardwarePipeline& given) {
    if (given.getHardwareType() != HardwareType::DirectX) {
        return;
    }
    auto& pipeline = static_cast<VulkanPipeline&>(given);
    auto kernel = std::make_unique<VulkanKernel>();
    kernel->device = static_cast<VkDevice>(pipeline.device);
    const auto load = [&](const char* name) {
        const VulkanPipeline::DeviceFunction function = pipeline.getDeviceProcAddr(pipeline.device, name);
        if (!function) {
            throw std::runtime_error(std::string("the device lacks ") + name);
        }
        return function;
    };
// One name supplies the member, its PFN_ type and the string looked up. These loads must stay
// ahead of the first create call, because the destructor needs the destroy functions.
#define LOAD(name) kernel->name = reinterpret_cast<PFN_##name>(load(#name))
    LOAD(vkDestroyShaderModule);
    LOAD(vkDestroyDescriptorSetLayout);
    LOAD(vkDestroyPipelineLayout);
    LOAD(vkDestroyPipeline);
    LOAD(vkCreateDescriptorPool);
    LOAD(vkDestroyDescriptorPool);
    LOAD(vkResetDescriptorPool);
    LOAD(vkAllocateDescriptorSets);
    LOAD(vkUpdateDescriptorSets);
    LOAD(vkCmdBindPipeline);
    LOAD(vkCmdBindDescriptorSets);
    LOAD(vkCmdPushConstants);
    LOAD(vkCmdDispatch);
#undef LOAD
    // The create functions are used only during this call, so they stay local instead of joining
    // the kernel.
    const auto createShaderModule = reinterpret_cast<PFN_vkCreateShaderModule>(load("vkCreateShaderModule"));
    const auto createSetLayout = reinterpret_cast<PFN_vkCreateDescriptorSetLayout>(load("vkCreateDescriptorSetLayout"));
    const auto createLayout = reinterpret_cast<PFN_vkCreatePipelineLayout>(load("vkCreatePipelineLayout"));
    const auto createPipelines = reinterpret_cast<PFN_vkCreateComputePipelines>(load("vkCreateComputePipelines"));

    VkShaderModuleCreateInfo shaderInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    shaderInfo.codeSize = sizeof(kScaleKernelSpirv);
    shaderInfo.pCode = kScaleKernelSpirv;
    check(createShaderModule(kernel->device, &shaderInfo, nullptr, &kernel->shader), "create the shader module");

    // The binding numbers must agree with the descriptor writes in runOnHardware, which fill the
    // same four slots for each range.
    VkDescriptorSetLayoutBinding bindings[kBindings]{};
    for (uint32_t i = 0; i < kBindings; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = kBindings;
    setInfo.pBindings = bindings;
    check(createSetLayout(kernel->device, &setInfo, nullptr, &kernel->setLayout), "create the set layout");

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushRange)};
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &kernel->setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    check(createLayout(kernel->device, &layoutInfo, nullptr, &kernel->layout), "create the pipeline layout");

    VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = kernel->shader;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = kernel->layout;
    check(createPipelines(kernel->device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &kernel->pipeline),
          "create the compute pipeline");
    m_kernel = std::move(kernel);
    ++seen().hardwareInits;
}

// Returns true once the commands are recorded, not once they have run. Every refusal comes before
// the first command, so a false return leaves the command buffer untouched.
bool ScaleOperator::runOnHardware(CustomOperators::HardwareOperators::HardwarePipeline& given,
                                  const CustomOperators::Definitions::Weights&,
                                  const CustomOperators::Definitions::Parameters& parameters) const {
    if (given.getHardwareType() != HardwareType::DirectX || !m_kernel) {
        return false;
    }
    const auto& pipeline = static_cast<const VulkanPipeline&>(given);
    if (pipeline.inputResources.size() != 2 || pipeline.outputResources.size() != 2 ||
        pipeline.inputBuffers.size() != 2 || pipeline.maxComputeWorkGroupSizeX < kGroupSize) {
        return false;
    }
    Seen& observed = seen();
    observed.noHostData = true;
    for (const auto* list : {&pipeline.inputBuffers, &pipeline.outputBuffers}) {
        for (const TensorBuffer& buffer : *list) {
            observed.noHostData &= buffer.bufferData == nullptr;
        }
    }
    observed.inputResources = pipeline.inputResources.size();
    observed.outputResources = pipeline.outputResources.size();

    const auto count = static_cast<uint64_t>(pipeline.inputBuffers[0].bufferShape.size());
    for (const auto* list : {&pipeline.inputResources, &pipeline.outputResources}) {
        for (const auto& resource : *list) {
            // All four resources are bound over the same ranges, so each must hold every element:
            // 1000 elements need 4000 bytes.
            if (resource.size < count * sizeof(float)) {
                return false;
            }
        }
    }
    // One dispatch covers at most as many groups as the device takes along x, and one binding at most the
    // device's storage range; each range starts at an offset that the device can bind.
    const uint64_t alignment = std::max<uint64_t>(pipeline.minStorageBufferOffsetAlignment / sizeof(float), 1);
    // Vulkan offset alignments are powers of two, as is the group size, so the larger is a
    // multiple of the smaller. An alignment of 256 bytes is 64 floats and gives a step of 64; 1024
    // bytes give 256.
    const uint64_t step = std::max(kGroupSize, alignment);
    // The product is taken in 64 bits because a large group count times 64 can exceed 32. With
    // 65535 groups it is 4,194,240 elements.
    uint64_t perRange = std::min<uint64_t>(uint64_t{pipeline.maxComputeWorkGroupCount[0]} * kGroupSize,
                                           pipeline.maxStorageBufferRange / sizeof(float));
    // The cap keeps a range's length within the 32-bit count of PushRange, and rounding down to
    // the step keeps later offsets aligned: 1000 elements with a step of 64 become 960.
    perRange = std::min<uint64_t>(perRange, UINT32_MAX) / step * step;
    // Happens when the device's limits fall short of one step; going on would divide by zero
    // below.
    if (perRange == 0) {
        return false;
    }
    // Rounds up: 5,000,000 elements at 4,194,240 per range take 2 ranges, the second with 805,760.
    const uint64_t ranges = (count + perRange - 1) / perRange;
    if (ranges > UINT32_MAX / kBindings) {
        return false;
    }
    // The method's constness covers the pointer but not the kernel behind it, which is how
    // reservePool can still change the pool.
    VulkanKernel& kernel = *m_kernel;
    kernel.reservePool(static_cast<uint32_t>(ranges));
    auto* commands = static_cast<VkCommandBuffer>(pipeline.commandBuffer);
    kernel.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.pipeline);
    const float alpha = parameters.getFloatParameter("alpha");
    observed.dispatches = 0;
    for (uint64_t first = 0; first < count; first += perRange) {
        const uint64_t length = std::min(perRange, count - first);
        // Each range gets its own set, since a set already bound by a recorded dispatch must not
        // be rewritten before that dispatch has run.
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = kernel.pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &kernel.setLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        check(kernel.vkAllocateDescriptorSets(kernel.device, &allocate, &set), "allocate a descriptor set");
        VkDescriptorBufferInfo infos[kBindings];
        VkWriteDescriptorSet writes[kBindings];
        for (uint32_t i = 0; i < kBindings; ++i) {
            const auto& resource = i < 2 ? pipeline.inputResources[i] : pipeline.outputResources[i - 2];
            // Offsets and sizes are in bytes, and all four bindings cover the same slice, so the
            // shader indexes from zero in every range and no two dispatches touch the same
            // elements of a buffer.
            infos[i] = {reinterpret_cast<VkBuffer>(resource.buffer), first * sizeof(float), length * sizeof(float)};
            writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = &infos[i];
        }
        kernel.vkUpdateDescriptorSets(kernel.device, kBindings, writes, 0, nullptr);
        kernel.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.layout, 0, 1, &set, 0, nullptr);
        const PushRange range{static_cast<uint32_t>(length), alpha};
        kernel.vkCmdPushConstants(commands, kernel.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(range), &range);
        // Rounds up to whole groups: 100 elements need 2 groups, whose 128 invocations exceed the
        // count pushed above.
        kernel.vkCmdDispatch(commands, static_cast<uint32_t>((length + kGroupSize - 1) / kGroupSize), 1, 1);
        ++observed.dispatches;
    }
    ++observed.hardwareRuns;
    return true;
}

bool ScaleOperator::canRunOnHardware(CustomOperators::HardwareOperators::HardwareType type) const {
    return type == HardwareType::CPU || type == HardwareType::DirectX;
}

// Copies the first input's shape for every output and ignores the second input. For an input of
// {1, 8}, with inferredOutputs 3 and inferredDimension 5, the result is {1, 5}, {1, 8}, {1, 8}.
std::tuple<bool, std::vector<TensorShape>> ScaleOperator::inferOutputShapesFromInputShapes(
    const std::vector<TensorShape>& inputShapes, const CustomOperators::Definitions::Parameters&) const {
    if (inputShapes.empty()) {
        return {false, {}};
    }
    std::vector<TensorShape> shapes(static_cast<size_t>(inferredOutputs()), inputShapes[0]);
    if (inferredDimension() != 0) {
        // Needs at least one output and an input with at least one dimension, as it replaces the
        // last dimension of shape 0.
        shapes[0].dims.back() = inferredDimension();
    }
    return {true, shapes};
}

} // namespace OrvelQuorra::test
