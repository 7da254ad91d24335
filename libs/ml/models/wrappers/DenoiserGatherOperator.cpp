/*
 * Sums each pixel's neighbouring radiance, weighted by how close the neighbours' features are, and
 * stores the sum of the weights beside it without dividing. On the CPU the tensors are validated
 * first, then the rows are spread over TBB tasks, with float pixels taken eight at a time where
 * the row has room. On Vulkan, initHardwareResources must have built the kernel before
 * runOnHardware can create views of the five tensors and record one dispatch into the given
 * command buffer. Both paths resolve their parameters through window_of. Vulkan runs share one
 * descriptor pool and one list of views in m_kernel.
 */
#include "libs/ml/models/wrappers/DenoiserGatherOperator.h"

#include <bit>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "DenoiserGather.spv.h"
#include "DenoiserGatherHalf.spv.h"
#include "libs/ml/models/adapters/HalfConversion.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

namespace {

using OrvelQuorra::TensorShape;
using OrvelQuorra::CustomOperators::Definitions::OperatorPrecision;
using OrvelQuorra::CustomOperators::Definitions::Parameters;
using OrvelQuorra::CustomOperators::HardwareOperators::HardwarePipeline;
using OrvelQuorra::CustomOperators::HardwareOperators::HardwareType;
using OrvelQuorra::CustomOperators::HardwareOperators::VulkanPipeline;
using TensorBuffer = OrvelQuorra::CustomOperators::Operator::TensorBuffer;

// Channels that the gather uses for each role. Inputs may carry more, and the extra ones are not
// read on the CPU; check_tensors and runOnHardware refuse fewer.
constexpr int64_t kRadianceChannels = 4;
constexpr int64_t kParameterChannels = 2;
constexpr int64_t kFeatureChannels = 8;
constexpr int64_t kWeightChannels = 1;
// Pixels along each side of a compute workgroup; runOnHardware divides the plane by it to count
// groups.
constexpr uint32_t kGroupSide = 8;
// Three inputs followed by two outputs. The set layout, the pool and the descriptor writes all
// depend on this count and order.
constexpr uint32_t kViews = 5;

/// Kernel size and dilation of a node with their defaults; refuses windows whose cost or reach is unbounded.
struct Window {
    int64_t size = DenoiserGatherOperator::kDefaultKernelSize;
    int64_t dilation = 1;
    /// Negative for a negative size: then no neighbour is visited.
    int64_t reach = size / 2;
};

// A value of 0 for either parameter selects the default. Sizes have an upper limit only, while the
// dilation is limited in both directions, since a negative one just walks the same positions the
// other way round. Used by both the CPU and the Vulkan path, so they refuse the same values.
Window window_of(const Parameters& parameters) {
    Window window;
    const int64_t kernel_size = parameters.getIntParameter("kernel_size");
    const int64_t kernel_dilation = parameters.getIntParameter("kernel_dilation");
    ML_CONDITION(kernel_size <= DenoiserGatherOperator::kMaxKernelSize,
                 "custom_gather: kernel_size above " + std::to_string(DenoiserGatherOperator::kMaxKernelSize));
    ML_CONDITION(kernel_dilation >= -DenoiserGatherOperator::kMaxKernelDilation &&
                     kernel_dilation <= DenoiserGatherOperator::kMaxKernelDilation,
                 "custom_gather: kernel_dilation beyond " + std::to_string(DenoiserGatherOperator::kMaxKernelDilation));
    if (kernel_size != 0) window.size = kernel_size;
    if (kernel_dilation != 0) window.dilation = kernel_dilation;
    // Must be derived again after the size is replaced. The division truncates, so sizes 4 and 5
    // both give a reach of 2 and visit five positions along each axis.
    window.reach = window.size / 2;
    return window;
}

/// The plane of a planar tensor: its last two dimensions, and its channels, the one before them (1 when absent).
struct Planes {
    int64_t width = 0;
    int64_t height = 0;
    int64_t channels = 1;
    int64_t elements = 0;
};

// Needs at least two dimensions, which callers check first, because the indices count back from
// the last one. For {1, 8, 600, 1000} it gives width 1000, height 600 and 8 channels; the leading
// 1 counts only towards the elements.
Planes planes_of(const TensorShape& shape) {
    Planes planes;
    const size_t dims = shape.dimension();
    planes.width = shape[dims - 1];
    planes.height = shape[dims - 2];
    if (dims >= 3) planes.channels = shape[dims - 3];
    planes.elements = shape.size();
    return planes;
}

/// Refuses tensors that the gather would read or write past: every input with the radiance's plane and at least
/// its role's channels, every output at least as large as the role needs, all of one precision.
void check_tensors(const std::vector<TensorBuffer>& inInputs, const std::vector<TensorBuffer>& ioOutputs,
                   const Planes& radiance) {
    // Indexed by the input's position, so the caller must have made sure that there are at most
    // three inputs and, for the table further down, two outputs.
    const int64_t minimum_channels[] = {kRadianceChannels, kParameterChannels, kFeatureChannels};
    for (size_t i = 0; i < inInputs.size(); ++i) {
        const TensorShape& shape = inInputs[i].bufferShape;
        ML_CONDITION(shape.dimension() >= 2 && inInputs[i].bufferPrecision == inInputs[0].bufferPrecision,
                     "custom_gather: every input needs a plane and the radiance's precision");
        const Planes planes = planes_of(shape);
        ML_CONDITION(planes.width == radiance.width && planes.height == radiance.height &&
                         planes.channels >= minimum_channels[i] && inInputs[i].bufferData != nullptr,
                     "custom_gather: input " + std::to_string(i) + " needs the radiance's plane and " +
                         std::to_string(minimum_channels[i]) + " channels");
    }
    // Outputs are checked by element count alone, not by the layout of their dimensions. A plane
    // of 100 by 50 needs 20000 elements for the first and 5000 for the second.
    const int64_t plane = radiance.width * radiance.height;
    const int64_t output_elements[] = {kRadianceChannels * plane, kWeightChannels * plane};
    for (size_t i = 0; i < ioOutputs.size(); ++i) {
        ML_CONDITION(ioOutputs[i].bufferPrecision == inInputs[0].bufferPrecision &&
                         ioOutputs[i].bufferShape.size() >= output_elements[i] && ioOutputs[i].bufferData != nullptr,
                     "custom_gather: output " + std::to_string(i) + " is too small or of another precision");
    }
}

// These overloads and narrowed let gather_pixel be written once: it computes in float and converts
// only where it loads and stores.
float widened(float value) {
    return value;
}
float widened(half_float value) {
    return half_to_float(value);
}
// The general template has no body, so a use with a type other than the two below fails to link
// instead of converting silently.
template <typename T>
T narrowed(float value);
template <>
float narrowed<float>(float value) {
    return value;
}
template <>
half_float narrowed<half_float>(float value) {
    return float_to_half(value);
}

/// e^x in single precision to within two units in the last place, from operations that a loop over lanes turns into
/// vector instructions: x = n ln 2 + r with |r| at most ln 2 / 2, and e^r by its polynomial. Beyond the range of
/// normal results it gives the nearest of them; NaN stays NaN.
float lane_exp(float x) {
    constexpr float kLowest = -87.33654f, kHighest = 88.72283f;
    constexpr float kLog2E = 1.44269504088896341f;
    // ln 2 in two parts, the first exact in few bits, so that n ln 2 is subtracted without rounding.
    constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
    const float clamped = x < kLowest ? kLowest : (x > kHighest ? kHighest : x);
    const float scaled = clamped * kLog2E;
    // The cast truncates towards zero, so adding half with the matching sign rounds to the nearest
    // integer: 1.44 becomes 1, and -1.6 becomes -2. This is what keeps r small enough for the
    // polynomial.
    const int32_t n = static_cast<int32_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
    // The high part has to go first and on its own. Joining both parts into one constant would
    // round it to a single float and lose the precision that the split provides.
    const float r = clamped - static_cast<float>(n) * kLn2High - static_cast<float>(n) * kLn2Low;
    // Evaluated from the highest power down. The coefficients lie close to 1/7!, 1/6! and so on to
    // 1/2!, and the last step adds the terms r and 1.
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float er = p * r * r + r + 1.0f;
    // Builds 2^n by writing n plus the bias of 127 into a float's exponent bits. For x = 1, n is 1
    // and r about 0.30685, so er is about 1.35914 and the product with 2 gives 2.71828.
    const float power = std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
    return x == x ? er * power : x;
}

/// The gather of one pixel, computed in single precision and stored once in `T`.
template <typename T>
void gather_pixel(const T* radiance, const T* kernel_parameters, const T* features, T* weighted, T* weight_sum,
                  int64_t width, int64_t height, const Window& window, int64_t x, int64_t y) {
    // Tensors are planar: channel c of pixel (x, y) lies at c * plane + y * width + x. With width
    // 10 and height 4, channel 2 of pixel (3, 1) is element 2 * 40 + 13 = 93.
    const int64_t plane = width * height;
    const int64_t centre = y * width + x;
    float f0[kFeatureChannels];
    for (int64_t k = 0; k < kFeatureChannels; ++k)
        f0[k] = widened(features[k * plane + centre]);
    // The first parameter plane holds the factor on the feature distance, the second the weight of
    // the pixel itself.
    const float scale = widened(kernel_parameters[centre]);
    const float centre_weight = widened(kernel_parameters[plane + centre]);
    float sum[kRadianceChannels] = {};
    float weights = 0;
    for (int64_t dy = -window.reach; dy <= window.reach; ++dy) {
        const int64_t ny = y + window.dilation * dy;
        // Neighbours outside the image are left out, not mirrored or clamped. In a 3 by 3 window
        // with dilation 1, a corner pixel of a larger image gathers four positions, and its weight
        // sum covers just those.
        if (ny < 0 || ny >= height) continue;
        for (int64_t dx = -window.reach; dx <= window.reach; ++dx) {
            const int64_t nx = x + window.dilation * dx;
            if (nx < 0 || nx >= width) continue;
            const int64_t neighbour = ny * width + nx;
            // The centre keeps its own weight from the parameters. The formula below would give it
            // e^0 = 1 whatever the parameters say.
            float weight = centre_weight;
            if (dx != 0 || dy != 0) {
                float d2 = 0;
                for (int64_t k = 0; k < kFeatureChannels; ++k) {
                    const float d = f0[k] - widened(features[k * plane + neighbour]);
                    d2 += d * d;
                }
                // Grows smaller with the squared distance over all eight features when the scale
                // is positive: a scale of 0.5 and a d2 of 2 give e^-1, about 0.368.
                weight = lane_exp(-(scale * d2));
            }
            weights += weight;
            for (int64_t c = 0; c < kRadianceChannels; ++c)
                sum[c] += weight * widened(radiance[c * plane + neighbour]);
        }
    }
    // Narrowing happens once, after the sums are complete, so half precision rounds the result and
    // not each addition.
    for (int64_t c = 0; c < kRadianceChannels; ++c)
        weighted[c * plane + centre] = narrowed<T>(sum[c]);
    weight_sum[centre] = narrowed<T>(weights);
}

/// Neighbouring pixels of a row that are gathered side by side.
constexpr int64_t kLanes = 8;

/// `gather_pixel` of the `kLanes` float pixels of a row from x on, side by side: each lane adds what that pixel adds,
/// in the same order. A neighbour beyond the row's ends is read at the end and adds nothing.
void gather_lanes(const float* radiance, const float* kernel_parameters, const float* features, float* weighted,
                  float* weight_sum, int64_t width, int64_t height, const Window& window, int64_t x, int64_t y) {
    // The caller must guarantee x + kLanes <= width, since the centre values below are read
    // without a bounds check. Arrays have the lane as their last index so that the inner loops run
    // over adjacent values.
    const int64_t plane = width * height;
    const int64_t row = y * width;
    float f0[kFeatureChannels][kLanes], scale[kLanes], centre_weight[kLanes];
    for (int64_t l = 0; l < kLanes; ++l) {
        for (int64_t k = 0; k < kFeatureChannels; ++k)
            f0[k][l] = features[k * plane + row + x + l];
        scale[l] = kernel_parameters[row + x + l];
        centre_weight[l] = kernel_parameters[plane + row + x + l];
    }
    float sum[kRadianceChannels][kLanes] = {};
    float weights[kLanes] = {};
    for (int64_t dy = -window.reach; dy <= window.reach; ++dy) {
        const int64_t ny = y + window.dilation * dy;
        if (ny < 0 || ny >= height) continue;
        for (int64_t dx = -window.reach; dx <= window.reach; ++dx) {
            const int64_t offset = window.dilation * dx;
            int64_t neighbours[kLanes];
            bool inside[kLanes];
            for (int64_t l = 0; l < kLanes; ++l) {
                const int64_t nx = x + l + offset;
                // Each lane has its own test, because near an edge only some of them leave the
                // row. With x = 0 and an offset of -2, lanes 0 and 1 fall outside; both read
                // column 0, which keeps the load within the tensor, and are masked out below.
                inside[l] = nx >= 0 && nx < width;
                neighbours[l] = ny * width + (nx < 0 ? 0 : (nx >= width ? width - 1 : nx));
            }
            float weight[kLanes];
            // The offset is 0 here, so all lanes are inside the row and take their own centre
            // weight.
            if (dx == 0 && dy == 0) {
                for (int64_t l = 0; l < kLanes; ++l)
                    weight[l] = centre_weight[l];
            } else {
                float d2[kLanes] = {};
                for (int64_t k = 0; k < kFeatureChannels; ++k)
                    for (int64_t l = 0; l < kLanes; ++l) {
                        const float d = f0[k][l] - features[k * plane + neighbours[l]];
                        d2[l] += d * d;
                    }
                for (int64_t l = 0; l < kLanes; ++l)
                    weight[l] = lane_exp(-(scale[l] * d2[l]));
            }
            // Selects 0 instead of multiplying by a 0 or 1 mask. The clamped read may have met an
            // infinity or NaN at the edge, and multiplying that by 0 would put a NaN into the sum.
            for (int64_t l = 0; l < kLanes; ++l)
                weights[l] += inside[l] ? weight[l] : 0.0f;
            for (int64_t c = 0; c < kRadianceChannels; ++c)
                for (int64_t l = 0; l < kLanes; ++l)
                    sum[c][l] += inside[l] ? weight[l] * radiance[c * plane + neighbours[l]] : 0.0f;
        }
    }
    for (int64_t l = 0; l < kLanes; ++l) {
        for (int64_t c = 0; c < kRadianceChannels; ++c)
            weighted[c * plane + row + x + l] = sum[c][l];
        weight_sum[row + x + l] = weights[l];
    }
}

// Each pixel writes only its own elements and the inputs are just read, so rows can run in any
// order without locks. This relies on the outputs not overlapping the inputs in memory.
template <typename T>
void gather(const std::vector<TensorBuffer>& inputs, std::vector<TensorBuffer>& outputs, const Planes& planes,
            const Window& window) {
    const auto* radiance = static_cast<const T*>(inputs[0].bufferData);
    const auto* kernel_parameters = static_cast<const T*>(inputs[1].bufferData);
    const auto* features = static_cast<const T*>(inputs[2].bufferData);
    auto* weighted = static_cast<T*>(outputs[0].bufferData);
    auto* weight_sum = static_cast<T*>(outputs[1].bufferData);
    const int64_t width = planes.width;
    const int64_t height = planes.height;
    tbb::parallel_for(
        tbb::blocked_range<int64_t>(0, height, 1),
        [&](const tbb::blocked_range<int64_t>& rows) {
            for (int64_t y = rows.begin(); y != rows.end(); ++y) {
                int64_t x = 0;
                // Only float rows use the lanes; half precision goes through gather_pixel
                // throughout. In a row 20 wide, lanes cover x = 0 to 15 and the loop after them
                // the last four pixels, so a row narrower than 8 uses gather_pixel alone.
                if constexpr (std::is_same_v<T, float>)
                    for (; x + kLanes <= width; x += kLanes)
                        gather_lanes(radiance, kernel_parameters, features, weighted, weight_sum, width, height, window,
                                     x, y);
                for (; x < width; ++x)
                    gather_pixel(radiance, kernel_parameters, features, weighted, weight_sum, width, height, window, x,
                                 y);
            }
        },
        tbb::auto_partitioner());
}

// Used while recording a run, where a Vulkan error becomes a std::runtime_error that names the
// step. Creating the kernel goes through require instead.
void check(VkResult result, const char* what) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string("custom_gather: Vulkan failed to ") + what);
}

/// Making the kernel's objects: a refusal is a failed precondition of the operator, like every failure of its own.
void require(VkResult result) {
    ML_CONDITION(result == VK_SUCCESS);
}

// vkCmdPushConstants passes these bytes as they lie in memory, so the order and width of the
// members are part of the contract with both shaders. Recording lists the values in the same
// order.
struct PushConstants {
    int32_t width;
    int32_t height;
    int32_t kernel_size;
    int32_t kernel_dilation;
};
static_assert(sizeof(PushConstants) == 16, "the shader's constant block holds four 32-bit integers");

} // namespace

/// The kernel's Vulkan objects on the device that `initHardwareResources` received: one pipeline for float32 views
/// and one for float16 views, a set layout of five texel buffers and a pool for one set. The views of a run live
/// until the next run or the kernel's end; the runtime waits for each run before it records the next.
struct DenoiserGatherOperator::VulkanKernel {
    // Stays null until all functions are loaded. The destructor takes a null device to mean that
    // there is nothing to destroy.
    VkDevice device = VK_NULL_HANDLE;
    PFN_vkDestroyShaderModule vkDestroyShaderModule = nullptr;
    PFN_vkDestroyDescriptorSetLayout vkDestroyDescriptorSetLayout = nullptr;
    PFN_vkDestroyPipelineLayout vkDestroyPipelineLayout = nullptr;
    PFN_vkDestroyPipeline vkDestroyPipeline = nullptr;
    PFN_vkDestroyDescriptorPool vkDestroyDescriptorPool = nullptr;
    PFN_vkResetDescriptorPool vkResetDescriptorPool = nullptr;
    PFN_vkAllocateDescriptorSets vkAllocateDescriptorSets = nullptr;
    PFN_vkUpdateDescriptorSets vkUpdateDescriptorSets = nullptr;
    PFN_vkCreateBufferView vkCreateBufferView = nullptr;
    PFN_vkDestroyBufferView vkDestroyBufferView = nullptr;
    PFN_vkCmdBindPipeline vkCmdBindPipeline = nullptr;
    PFN_vkCmdBindDescriptorSets vkCmdBindDescriptorSets = nullptr;
    PFN_vkCmdPushConstants vkCmdPushConstants = nullptr;
    PFN_vkCmdDispatch vkCmdDispatch = nullptr;

    VkShaderModule shaders[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    /// Float32 views, then Float16 views.
    VkPipeline pipelines[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<VkBufferView> views;
    // What the last completed recording bound and dispatched, as returned by last_recording.
    Recording recording;

    // Must run only when no pending command buffer still uses the views. Calling it with an empty
    // list does nothing, and clearing prevents a second destruction.
    void release_views() {
        for (VkBufferView view : views)
            vkDestroyBufferView(device, view, nullptr);
        views.clear();
    }

    // Also handles a kernel whose construction stopped halfway: handles that were never created
    // are still null and are skipped. Destroying the pool frees its descriptor set too.
    ~VulkanKernel() {
        if (!device) return;
        release_views();
        if (pool) vkDestroyDescriptorPool(device, pool, nullptr);
        for (VkPipeline pipeline : pipelines) {
            if (pipeline) vkDestroyPipeline(device, pipeline, nullptr);
        }
        if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
        if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
        for (VkShaderModule shader : shaders) {
            if (shader) vkDestroyShaderModule(device, shader, nullptr);
        }
    }
};

// Defined here, below VulkanKernel, because a std::unique_ptr needs the complete type in order to
// delete it.
DenoiserGatherOperator::DenoiserGatherOperator() = default;
DenoiserGatherOperator::~DenoiserGatherOperator() = default;

// The names must match those that window_of reads.
std::unordered_map<std::string, DenoiserGatherOperator::ParameterTypes> DenoiserGatherOperator::getExpectedParameters()
    const {
    return {{"kernel_size", ParameterTypes::Int}, {"kernel_dilation", ParameterTypes::Int}};
}

bool DenoiserGatherOperator::runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                                      const OrvelQuorra::CustomOperators::Definitions::Weights&,
                                      const Parameters& parameters) const {
    // The counts come first, because everything after them indexes the tensors by position.
    ML_CONDITION(inInputs.size() == 3 && ioOutputs.size() == 2);
    ML_CONDITION(inInputs[0].bufferPrecision == OrvelQuorra::CustomOperators::Definitions::OperatorPrecision::Float16 ||
                 inInputs[0].bufferPrecision == OrvelQuorra::CustomOperators::Definitions::OperatorPrecision::Float32);
    const TensorBuffer& buffer_input_radiance = inInputs[0];
    ML_CONDITION(buffer_input_radiance.bufferShape.dimension() >= 2);
    const Window window = window_of(parameters);
    const Planes planes = planes_of(buffer_input_radiance.bufferShape);
    // An empty plane succeeds without touching the tensors, so their data pointers and sizes are
    // not looked at. Parameters beyond their limits have already been refused by then.
    if (planes.width * planes.height <= 0) return true;
    check_tensors(inInputs, ioOutputs, planes);
    if (buffer_input_radiance.bufferPrecision == OperatorPrecision::Float16) {
        gather<half_float>(inInputs, ioOutputs, planes, window);
    } else {
        gather<float>(inInputs, ioOutputs, planes, window);
    }
    return true;
}

bool DenoiserGatherOperator::canRunOnHardware(HardwareType type) const {
    // The accelerated kinds: Vulkan's, and the further kind between it and the CPU that nothing here passes. The CPU
    // path is always there and is no hardware.
    const auto kind = static_cast<int32_t>(type);
    // Compares the numeric values of the kinds and so depends on their order in the enum.
    // Acceptance here does not mean that a kernel exists: initHardwareResources builds one for
    // DirectX alone.
    return kind > static_cast<int32_t>(HardwareType::CPU) && kind <= static_cast<int32_t>(HardwareType::DirectX);
}

// The bit positions are the enum's values. The answer is the same for each hardware type.
std::bitset<64> DenoiserGatherOperator::getSupportedOperatorPrecision(HardwareType) const {
    std::bitset<64> precisions;
    precisions.set(static_cast<size_t>(OperatorPrecision::Float32));
    precisions.set(static_cast<size_t>(OperatorPrecision::Float16));
    return precisions;
}

// The first output takes the radiance's shape, the second the same shape with a single channel:
// {1, 4, 600, 1000} gives {1, 1, 600, 1000}. At least three dimensions are needed, because the
// channel entry is overwritten.
std::tuple<bool, std::vector<TensorShape>> DenoiserGatherOperator::inferOutputShapesFromInputShapes(
    const std::vector<TensorShape>& inputShapes, const Parameters&) const {
    ML_CONDITION(!inputShapes.empty());
    const TensorShape& weights_dims = inputShapes[0];
    ML_CONDITION(weights_dims.dimension() >= 3);
    TensorShape weight_sum = weights_dims;
    weight_sum[weight_sum.dimension() - 3] = kWeightChannels;
    return {true, {weights_dims, weight_sum}};
}

void DenoiserGatherOperator::initHardwareResources(HardwarePipeline& given) {
    // Vulkan pipelines report themselves as DirectX in this interface, and the cast below depends
    // on that. For other kinds this does nothing and keeps an existing kernel.
    if (given.getHardwareType() != HardwareType::DirectX) return;
    auto& pipeline = static_cast<VulkanPipeline&>(given);
    // The old kernel goes before the new one is built. If a later step throws, m_kernel stays
    // empty and runOnHardware returns false.
    m_kernel.reset();
    auto kernel = std::make_unique<VulkanKernel>();
    // Throws on a missing function. The new kernel's device is still null at that point, so its
    // destructor does not call pointers that were not loaded.
    const auto load = [&](const char* name) {
        const VulkanPipeline::DeviceFunction function = pipeline.getDeviceProcAddr(pipeline.device, name);
        if (!function) throw std::runtime_error(std::string("custom_gather: the device lacks ") + name);
        return function;
    };
// Takes the member, its PFN type and the looked-up string from one name, so the three cannot
// disagree.
#define LOAD(name) kernel->name = reinterpret_cast<PFN_##name>(load(#name))
    LOAD(vkDestroyShaderModule);
    LOAD(vkDestroyDescriptorSetLayout);
    LOAD(vkDestroyPipelineLayout);
    LOAD(vkDestroyPipeline);
    LOAD(vkDestroyDescriptorPool);
    LOAD(vkResetDescriptorPool);
    LOAD(vkAllocateDescriptorSets);
    LOAD(vkUpdateDescriptorSets);
    LOAD(vkCreateBufferView);
    LOAD(vkDestroyBufferView);
    LOAD(vkCmdBindPipeline);
    LOAD(vkCmdBindDescriptorSets);
    LOAD(vkCmdPushConstants);
    LOAD(vkCmdDispatch);
#undef LOAD
    // Creation functions are needed only here and stay local, unlike those above, which the
    // destructor or a run calls later.
    const auto create_shader = reinterpret_cast<PFN_vkCreateShaderModule>(load("vkCreateShaderModule"));
    const auto create_set_layout =
        reinterpret_cast<PFN_vkCreateDescriptorSetLayout>(load("vkCreateDescriptorSetLayout"));
    const auto create_layout = reinterpret_cast<PFN_vkCreatePipelineLayout>(load("vkCreatePipelineLayout"));
    const auto create_pipelines = reinterpret_cast<PFN_vkCreateComputePipelines>(load("vkCreateComputePipelines"));
    const auto create_pool = reinterpret_cast<PFN_vkCreateDescriptorPool>(load("vkCreateDescriptorPool"));
    // Destruction from here on needs the device.
    kernel->device = static_cast<VkDevice>(pipeline.device);

    // Index 0 is the float32 shader and index 1 the float16 one, the order by which runOnHardware
    // picks the pipeline. sizeof gives the length in bytes, as codeSize expects, and works because
    // both are arrays and not pointers.
    const std::pair<const uint32_t*, size_t> code[2] = {{kDenoiserGatherSpirv, sizeof(kDenoiserGatherSpirv)},
                                                        {kDenoiserGatherHalfSpirv, sizeof(kDenoiserGatherHalfSpirv)}};
    for (int variant = 0; variant < 2; ++variant) {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code[variant].second;
        info.pCode = code[variant].first;
        require(create_shader(kernel->device, &info, nullptr, &kernel->shaders[variant]));
    }

    // Bindings 0 to 2 are the inputs and 3 and 4 the outputs. All five are storage texel buffers,
    // including those that are only inputs.
    VkDescriptorSetLayoutBinding bindings[kViews]{};
    for (uint32_t i = 0; i < kViews; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = kViews;
    set_info.pBindings = bindings;
    require(create_set_layout(kernel->device, &set_info, nullptr, &kernel->set_layout));

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants)};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &kernel->set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    require(create_layout(kernel->device, &layout_info, nullptr, &kernel->layout));

    // Both pipelines share one layout, so binding the set and pushing the constants is the same
    // whichever precision is chosen.
    for (int variant = 0; variant < 2; ++variant) {
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = kernel->shaders[variant];
        info.stage.pName = "main";
        info.layout = kernel->layout;
        require(create_pipelines(kernel->device, VK_NULL_HANDLE, 1, &info, nullptr, &kernel->pipelines[variant]));
    }

    // Room for exactly one set of five views. Each run therefore has to reset the pool before it
    // allocates.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, kViews};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    require(create_pool(kernel->device, &pool_info, nullptr, &kernel->pool));
    // Handed over last, so m_kernel never holds a kernel that is only partly built.
    m_kernel = std::move(kernel);
}

bool DenoiserGatherOperator::runOnHardware(HardwarePipeline& given,
                                           const OrvelQuorra::CustomOperators::Definitions::Weights&,
                                           const Parameters& parameters) const {
    // A return of false means that no command was recorded. Parameters beyond their limits and
    // failing Vulkan calls throw instead. Although the method is const, it changes the views, pool
    // and recording behind m_kernel, so two runs of one operator must not overlap.
    if (given.getHardwareType() != HardwareType::DirectX || !m_kernel) return false;
    const auto& pipeline = static_cast<const VulkanPipeline&>(given);
    if (pipeline.inputResources.size() != 3 || pipeline.outputResources.size() != 2 ||
        pipeline.inputBuffers.size() != 3 || pipeline.outputBuffers.size() != 2) {
        return false;
    }
    const TensorBuffer& radiance = pipeline.inputBuffers[0];
    const OperatorPrecision precision = radiance.bufferPrecision;
    if ((precision != OperatorPrecision::Float32 && precision != OperatorPrecision::Float16) ||
        radiance.bufferShape.dimension() < 2) {
        return false;
    }
    const Window window = window_of(parameters);
    const Planes planes = planes_of(radiance.bufferShape);
    // Keeps the index of the last feature channel within 32 bits. The limit is 268435455 pixels,
    // so 16384 by 16384, which is one more, is refused. Testing each side first keeps the 64-bit
    // product from overflowing.
    if (planes.width <= 0 || planes.height <= 0 || planes.width > INT32_MAX || planes.height > INT32_MAX ||
        planes.width * planes.height > INT32_MAX / kFeatureChannels) {
        return false;
    }
    // The same shapes that the CPU path demands, checked on the buffers' shapes, and resources that hold them.
    const int64_t minimum_channels[] = {kRadianceChannels, kParameterChannels, kFeatureChannels};
    const int64_t plane = planes.width * planes.height;
    const int64_t minimum_elements[] = {kRadianceChannels * plane, kWeightChannels * plane};
    const size_t element_size = precision == OperatorPrecision::Float16 ? sizeof(uint16_t) : sizeof(float);
    // The element count is tested for being positive before it is cast to unsigned. A radiance of
    // 4 by 600 by 1000 has 2400000 elements and needs 4800000 bytes in half precision, twice that
    // in float.
    const auto fits = [&](const TensorBuffer& buffer,
                          const OrvelQuorra::CustomOperators::HardwareOperators::VulkanResource& resource) {
        return buffer.bufferPrecision == precision && buffer.bufferShape.size() > 0 &&
               resource.size >= static_cast<uint64_t>(buffer.bufferShape.size()) * element_size;
    };
    for (size_t i = 0; i < 3; ++i) {
        const TensorBuffer& buffer = pipeline.inputBuffers[i];
        if (buffer.bufferShape.dimension() < 2 || !fits(buffer, pipeline.inputResources[i])) return false;
        const Planes input = planes_of(buffer.bufferShape);
        if (input.width != planes.width || input.height != planes.height || input.channels < minimum_channels[i]) {
            return false;
        }
    }
    for (size_t i = 0; i < 2; ++i) {
        const TensorBuffer& buffer = pipeline.outputBuffers[i];
        if (!fits(buffer, pipeline.outputResources[i]) || buffer.bufferShape.size() < minimum_elements[i]) return false;
    }

    VulkanKernel& kernel = *m_kernel;
    // The views of the previous run end here, which requires that its commands have finished.
    kernel.release_views();
    // Gives back the previous run's set; without this the pool of one set would have no room for
    // the next.
    check(kernel.vkResetDescriptorPool(kernel.device, kernel.pool, 0), "reset the descriptor pool");
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = kernel.pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &kernel.set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(kernel.vkAllocateDescriptorSets(kernel.device, &allocate, &set), "allocate the descriptor set");

    const VkFormat format = precision == OperatorPrecision::Float16 ? VK_FORMAT_R16_SFLOAT : VK_FORMAT_R32_SFLOAT;
    Recording recording;
    // Reserved whole, so that the view pointers that the writes hold stay valid.
    kernel.views.reserve(kViews);
    VkWriteDescriptorSet writes[kViews];
    // Index 3 is the first output and index 4 the second, in step with the bindings of the set
    // layout.
    for (uint32_t i = 0; i < kViews; ++i) {
        const bool input = i < 3;
        const TensorBuffer& buffer = input ? pipeline.inputBuffers[i] : pipeline.outputBuffers[i - 3];
        const auto& resource = input ? pipeline.inputResources[i] : pipeline.outputResources[i - 3];
        const auto elements = static_cast<uint64_t>(buffer.bufferShape.size());
        // The device's limit applies to the whole view, which spans all elements of the buffer's
        // shape and not only the channels that are needed. Views already made in this loop are
        // released before giving up.
        if (elements > pipeline.maxTexelBufferElements) {
            kernel.release_views();
            return false;
        }
        VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
        info.buffer = reinterpret_cast<VkBuffer>(resource.buffer);
        info.format = format;
        info.offset = 0;
        // The range is in bytes and follows the tensor's shape, so a larger resource is not
        // exposed beyond it.
        info.range = elements * element_size;
        VkBufferView view = VK_NULL_HANDLE;
        check(kernel.vkCreateBufferView(kernel.device, &info, nullptr, &view), "create a buffer view");
        kernel.views.push_back(view);
        // The assignment also zeroes the remaining members, which the array's declaration leaves
        // uninitialized.
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        writes[i].pTexelBufferView = &kernel.views.back();
        recording.viewFormats.push_back(format);
        recording.viewElements.push_back(elements);
    }
    kernel.vkUpdateDescriptorSets(kernel.device, kViews, writes, 0, nullptr);

    const PushConstants constants{static_cast<int32_t>(planes.width), static_cast<int32_t>(planes.height),
                                  static_cast<int32_t>(window.size), static_cast<int32_t>(window.dilation)};
    // Rounds up so that a partial group at the edge is still dispatched: 1000 by 600 gives 125 by
    // 75 groups, and a height of 601 gives 76.
    const std::array<uint32_t, 3> groups{static_cast<uint32_t>((planes.width + kGroupSide - 1) / kGroupSide),
                                         static_cast<uint32_t>((planes.height + kGroupSide - 1) / kGroupSide), 1};
    // The last refusal, placed before the first command so that the command buffer stays
    // untouched. The views made above remain until the next release_views.
    if (groups[0] > pipeline.maxComputeWorkGroupCount[0] || groups[1] > pipeline.maxComputeWorkGroupCount[1]) {
        return false;
    }
    auto* commands = static_cast<VkCommandBuffer>(pipeline.commandBuffer);
    // Pipeline, set and constants must be in place before the dispatch, which uses whatever is
    // bound at that moment.
    kernel.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE,
                             kernel.pipelines[precision == OperatorPrecision::Float16 ? 1 : 0]);
    kernel.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.layout, 0, 1, &set, 0, nullptr);
    kernel.vkCmdPushConstants(commands, kernel.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(constants), &constants);
    kernel.vkCmdDispatch(commands, groups[0], groups[1], groups[2]);
    recording.constants = {constants.width, constants.height, constants.kernel_size, constants.kernel_dilation};
    recording.dispatches.push_back(groups);
    // Replaced only once the dispatch is recorded, so a refused run leaves the previous recording
    // in place.
    kernel.recording = std::move(recording);
    return true;
}

// Without a kernel this returns a shared empty recording. Otherwise the reference points into the
// kernel: a later run overwrites what it shows, and building a new kernel or destroying the
// operator ends it.
const DenoiserGatherOperator::Recording& DenoiserGatherOperator::last_recording() const {
    static const Recording none;
    return m_kernel ? m_kernel->recording : none;
}

} // namespace ml_engine
