/*
 * Loads an ONNX model from a file or from memory, decrypting it when it is secured, and runs
 * predictions on the CPU evaluator. onLoad checks the bytes, prepares the graph, aligns the
 * declared features with it and publishes an evaluator in the session. Predictions copy that
 * session under its mutex and then work without the lock, so a new batch size or an unload does
 * not disturb them. Single, batch and bound predictions meet in run, which checks inputs and
 * converts the evaluator's floats. Graph and declared features are written without the lock, so
 * loading must be over before predictions start.
 */
#include "libs/ml/runtime/QuorraWinML.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/QuorraBatch.h"
#include "libs/ml/core/linux/FileSystem.h"
#include "libs/ml/crypto/QuorraEncryption.h"
#include "libs/ml/runtime/DeviceTensors.h"
#include "libs/ml/runtime/Evaluator.h"
#include "libs/ml/runtime/HalfFloat.h"
#include "libs/ml/runtime/LearningModelDevice.h"
#include "libs/ml/runtime/PreparedGraph.h"

namespace OrvelQuorra {

namespace {

bool componentKindLoads(const std::string& kind) {
    return kind == "file" || kind == "memory_stream" || kind == "secured_file" || kind == "secured_memory_stream";
}

/// A component path is relative and stays below the root: no leading separator and no ".." component.
bool pathStaysBelowRoot(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused although it would
    // end below the root. Links are left to resolvesBelowRoot.
    for (const auto& part : std::filesystem::path(path)) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

/// Whether `path`, its links followed, still lies in `root`, whose own links are followed too: a component is read
/// only from its package.
bool resolvesBelowRoot(const std::string& root, const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(root.empty() ? "." : root, error);
    if (error) return false;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) return false;
    // The comparison goes by path component, not by character: for the root /pkg, /pkg/net.onnx
    // matches it fully with net.onnx left over and passes, /pkg2/net.onnx differs at pkg2, and
    // /pkg itself leaves nothing over and fails.
    const auto [rootEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return rootEnd == folder.end() && fileAt != file.end();
}

/// The decrypted bytes of a secured component, cleared before they are freed.
struct PlainBytes {
    std::unique_ptr<uint8_t[]> bytes;
    // The length of the allocation, not of the plain text: clear wipes this many bytes, padding
    // included.
    size_t size = 0;

    PlainBytes() = default;
    PlainBytes(const PlainBytes&) = delete;
    PlainBytes& operator=(const PlainBytes&) = delete;
    ~PlainBytes() { clear(); }

    // May be called repeatedly, as the pointer is null after the first time: onLoad calls it as
    // soon as the graph is ready, and the destructor covers the early returns and exceptions.
    void clear() {
        if (bytes) {
            // Not a plain fill, which the compiler may drop as a store that nothing reads before the free.
            explicit_bzero(bytes.get(), size);
        }
        bytes.reset();
        size = 0;
    }
};

/// The longest secured component: the vector, then the blocks of the longest model and at least one byte of padding.
constexpr uint64_t kCipherBlock = 16;
// The padding takes a whole extra block when the model fills its last one. With a kMaxModelBytes
// of 32 this would be 16 + (2 + 1) * 16 = 64.
constexpr uint64_t kMaxSecuredBytes = kCipherBlock + (kMaxModelBytes / kCipherBlock + 1) * kCipherBlock;

/// What decides, besides their length, whether model bytes can be a model before they are read whole: the first byte
/// and, for secured bytes, the last two cipher blocks.
struct ModelEnds {
    uint64_t size = 0;
    uint8_t first = 0;
    // Stays zero for fewer than 32 bytes, as `first` does for none, so the size has to be judged
    // before either is used.
    std::array<uint8_t, 2 * kCipherBlock> last{};
};

ModelEnds endsOf(std::span<const uint8_t> bytes) {
    ModelEnds ends{.size = bytes.size()};
    if (!bytes.empty()) ends.first = bytes.front();
    if (bytes.size() >= ends.last.size())
        std::copy_n(bytes.end() - ends.last.size(), ends.last.size(), ends.last.begin());
    return ends;
}

ModelEnds endsOf(const linux_fs::RegularFile& file) {
    ModelEnds ends{.size = file.size()};
    file.read({reinterpret_cast<char*>(&ends.first), std::min<uint64_t>(ends.size, 1)});
    if (ends.size >= ends.last.size()) {
        file.readAt(ends.size - ends.last.size(), {reinterpret_cast<char*>(ends.last.data()), ends.last.size()});
    }
    return ends;
}

/// Whether `first` can begin a serialised message: the key of a field numbered from 1, of a wire type that can
/// start a field.
bool beginsAsMessage(uint8_t first) {
    constexpr uint8_t kContinues = 0x80;
    // The low three bits are the wire type and the rest the field number. Type 4 ends a group, and
    // 6 and 7 do not exist. 0x08 is field 1 of type 0 and passes; '<' (0x3C) has type 4 and is
    // refused.
    const uint8_t wireType = first & 7;
    if (wireType == 4 || wireType > 5) return false;
    // With the top bit set the field number goes on in the next byte, so zero bits here do not yet
    // mean field 0: 0x80 passes, 0x00 does not.
    return (first & kContinues) || (first >> 3) != 0;
}

/// Refuses the bytes of `component`, described as `what`, by their length and their ends, so that bytes that
/// cannot be a model are not read or decrypted whole.
QuorraStatus refusedUnread(const ModelEnds& ends, const ModelComponent& component, bool secured,
                           const std::string& what) {
    if (ends.size == 0) return {MODEL_LOADING_FAILURE, "Failed to load file or memory stream is empty"};
    const uint64_t limit = secured ? kMaxSecuredBytes : kMaxModelBytes;
    if (ends.size > limit) {
        return {MODEL_LOADING_FAILURE, what + " holds " + std::to_string(ends.size) + " bytes, more than the " +
                                           std::to_string(limit) + " that a" + (secured ? " secured" : "") +
                                           " model can hold"};
    }
    // The first byte of secured bytes belongs to the vector and says nothing about the model. The
    // last two blocks are tested with the key instead, which can reveal a wrong key before the
    // whole is decrypted. The size goes first, as `last` is filled from 32 bytes on.
    if (secured) {
        if (QuorraStatus refused = securedSizeStatus(ends.size); !refused.ok()) return refused;
        return finalPaddingStatus(ends.last, component.encryption.getKey());
    }
    if (!beginsAsMessage(ends.first)) {
        return {PLATFORM_ML_FRAMEWORK_FAILURE, what + " does not begin as a model does: it is no ONNX model"};
    }
    return {OK, ""};
}

/// One batch item of a run's output, read in place in the output's memory, which every item's view shares and keeps
/// alive. A view keeps the shape it was made with: it cannot be resized or given memory of its own.
class WinMLTensor : public ITensor {
public:
    /// Item `item` of `output`, each item of shape `itemShape`.
    WinMLTensor(std::shared_ptr<ITensor> output, TensorShape itemShape, uint32_t item)
        : ITensor(output->dataType(), std::move(itemShape)),
          m_output(std::move(output)),
          m_byteOffset(static_cast<uint64_t>(m_shape.size()) * item * SizeOfDataType(m_type)) {}

    /// The memory of the whole output that this view reads.
    const std::shared_ptr<ITensor>& output() const { return m_output; }

    QuorraStatus resize(const TensorShape&) override { return {UNKNOWN_ERROR, "Tensor resizing not allowed"}; }
    const uint8_t* buffer() const override {
        // as_const picks the const overload, since a shared_ptr does not pass its own constness
        // on. A null buffer stays null instead of becoming the bare offset.
        const uint8_t* whole = std::as_const(*m_output).buffer();
        return whole ? whole + m_byteOffset : nullptr;
    }
    uint8_t* buffer() override {
        uint8_t* whole = m_output->buffer();
        return whole ? whole + m_byteOffset : nullptr;
    }
    bool hasVariableShape() const override {
        return std::ranges::any_of(m_shape.dims, [](int64_t dim) { return dim == -1; });
    }

protected:
    bool allocateBufferOfSize(uint64_t) override { return false; }

private:
    std::shared_ptr<ITensor> m_output;
    // The bytes of the items before this one: for items of shape [2, 3] in Float, item 2 starts at
    // 6 * 2 * 4 = 48.
    uint64_t m_byteOffset = 0;
};

// The pointer leads into `features` and holds while that vector is unchanged; null means that no
// name matches exactly.
const GraphFeature* findFeature(const std::vector<GraphFeature>& features, const std::string& name) {
    const auto found =
        std::find_if(features.begin(), features.end(), [&](const GraphFeature& f) { return f.name == name; });
    return found == features.end() ? nullptr : &*found;
}

/// The shape bound for a tensor: widened by one leading 1 when it has one dimension fewer than the graph declares.
std::vector<int64_t> boundShape(const TensorShape& shape, size_t graphRank) {
    std::vector<int64_t> dims = shape.dims;
    // [3, 224, 224] becomes [1, 3, 224, 224] for a graph of rank 4. Any other difference in rank
    // is returned as it is, for the caller to refuse.
    if (dims.size() + 1 == graphRank) {
        dims.insert(dims.begin(), 1);
    }
    return dims;
}

bool fixedDimensionsAgree(const std::vector<int64_t>& declared, const std::vector<int64_t>& graph) {
    if (declared.size() != graph.size()) {
        return false;
    }
    for (size_t axis = 0; axis < declared.size(); ++axis) {
        // A size of 0 or below on either side counts as free: [1, -1] agrees with [1, 8], [1, 4]
        // does not.
        if (declared[axis] > 0 && graph[axis] > 0 && declared[axis] != graph[axis]) {
            return false;
        }
    }
    return true;
}

std::string dimsText(const std::vector<int64_t>& dims) {
    std::string text = "[";
    for (size_t axis = 0; axis < dims.size(); ++axis) {
        text += (axis ? ", " : "") + std::to_string(dims[axis]);
    }
    return text + "]";
}

/// Whether `tensor` lives in the memory of the Vulkan device `vulkan` (null on the CPU device).
bool onThisDevice(const ITensor& tensor, const std::shared_ptr<VulkanDevice>& vulkan) {
    const auto* device = dynamic_cast<const WinMLDeviceTensor*>(&tensor);
    // Without a Vulkan device the answer is false for each tensor, so a model on the CPU device
    // takes no device tensors.
    return vulkan && device && device->vulkanDevice() == vulkan;
}

/// The tensor of an input feature; throws for a feature that holds none.
std::shared_ptr<const ITensor> inputTensor(const QuorraFeature& feature) {
    std::shared_ptr<const ITensor> tensor = feature.asTensor();
    if (!tensor) {
        throw InvalidArgumentsException("Input feature " + feature.featureDescriptor().name() + " has no tensor");
    }
    return tensor;
}

/// The host bytes of an input, checked against the graph input it feeds. Throws `Exception` 7, 9 or 6 naming the
/// feature.
Evaluator::Input checkedInput(const QuorraFeature& feature, const GraphFeature& graph, uint32_t batchOverride,
                              const std::shared_ptr<VulkanDevice>& vulkan = nullptr) {
    const std::string name = feature.featureDescriptor().name();
    const std::shared_ptr<const ITensor> tensor = inputTensor(feature);
    // Refused first, because the read-back in run goes through this model's device.
    if (tensor->onDevice() && !onThisDevice(*tensor, vulkan)) {
        throw InvalidOperationException("Input feature " + name + " is a tensor of another device");
    }
    if (tensor->dataType() != graph.declaredType) {
        throw InvalidTensorDataTypeException("Input feature " + name + " is not of the element type of the model");
    }
    const std::vector<int64_t> dims = boundShape(tensor->shape(), graph.dims.size());
    if (dims.size() != graph.dims.size()) {
        throw InvalidArgumentsException("Input feature " + name + " has rank " + std::to_string(dims.size()) +
                                        " where the model takes " + std::to_string(graph.dims.size()));
    }
    for (size_t axis = 0; axis < dims.size(); ++axis) {
        // A batch size set on the model replaces a free first axis; an axis that the graph fixes
        // keeps the graph's size. For a graph of [-1, 3] and a batch size of 4, [4, 3] passes and
        // [2, 3] throws; with 0 both pass, as a negative `wanted` is not compared.
        const int64_t wanted = axis == 0 && graph.dims[0] < 0 && batchOverride ? batchOverride : graph.dims[axis];
        if (dims[axis] <= 0 || (wanted > 0 && dims[axis] != wanted)) {
            throw InvalidArgumentsException("Input feature " + name + " has shape " + dimsText(dims) +
                                            " where the model takes " + dimsText(graph.dims));
        }
    }
    const CheckedByteSize size = checkedByteSize(TensorShape(dims), tensor->dataType());
    // The sign of bytes() is tested before the cast, which would turn a negative count into a huge
    // one. A host tensor may hold more than its shape needs; a device tensor must match exactly,
    // since run reads it back whole.
    if (!size || !tensor->buffer() || tensor->bytes() < 0 || static_cast<uint64_t>(tensor->bytes()) < size.bytes ||
        (tensor->onDevice() && static_cast<uint64_t>(tensor->bytes()) != size.bytes)) {
        throw InvalidArgumentsException("Input feature " + name + " holds fewer bytes than its shape");
    }
    // The result points into the tensor's own memory, so the feature has to outlive the run that
    // uses it.
    return {graph.name, dims, tensor->buffer(), tensor->dataType()};
}

/// The shape of an output that holds `items` batch items: the declared one, its first axis times the items, when it
/// is fixed (the element count must agree); else the run's, less unit axes that the graph does not declare.
std::optional<std::vector<int64_t>> outputShape(const EvaluatorOutput& result, const TensorDescriptor& declared,
                                                const GraphFeature* graph, int64_t items) {
    const size_t rank = graph && !graph->dims.empty() ? graph->dims.size() : result.shape.size();
    if (!declared.variableShape()) {
        std::vector<int64_t> dims = boundShape(declared.shape(), rank);
        if (!dims.empty()) {
            dims[0] *= items;
        }
        // Both sides are counted in floats, whatever the declared type, because the evaluator
        // gives floats. Declared [1, 10] with 4 items becomes [4, 10] and needs 40 elements;
        // another count gives nullopt, which run reports as a failure.
        const CheckedByteSize want = checkedByteSize(TensorShape(dims), DataType::Float);
        if (!want || want.bytes != result.elements * sizeof(float)) {
            return std::nullopt;
        }
        return dims;
    }
    std::vector<int64_t> dims = result.shape;
    // Axis 0 is kept even when it is 1, since it counts the batch. For a graph rank of 2, [1, 10,
    // 1, 1] keeps the 10, loses both trailing axes and ends as [1, 10].
    for (size_t axis = 1; dims.size() > rank && axis < dims.size();) {
        if (dims[axis] == 1) {
            dims.erase(dims.begin() + static_cast<std::ptrdiff_t>(axis));
        } else {
            ++axis;
        }
    }
    return dims;
}

/// One evaluator float as an `Integer`: cut towards zero, as a cast is, and held to the type's range; NaN gives 0.
template <typename Integer>
Integer castToInteger(float value) {
    // Both bounds are exact as doubles, also for 64-bit types, whose largest value a double cannot hold.
    constexpr double above = static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    // NaN compares false with both bounds and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(value)) return 0;
    const double cut = std::trunc(double{value});
    // For int8_t `above` is 128: 130.7 is cut to 130 and gives 127, and -3.9 gives -3. Infinity
    // also ends at a bound here rather than in the cast.
    if (cut >= above) return std::numeric_limits<Integer>::max();
    if (cut < lowest) return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(cut);
}

template <typename Element, typename Convert>
void storeElements(const float* in, uint64_t count, uint8_t* out, Convert convert) {
    for (uint64_t i = 0; i < count; ++i) {
        const Element stored = convert(in[i]);
        // Copied bytewise, because `out` is a byte pointer with no promise of alignment for
        // Element.
        std::memcpy(out + i * sizeof(Element), &stored, sizeof(Element));
    }
}

/// Writes `count` evaluator floats into `out` as elements of `type`, which has an element size: `out` holds `count`
/// of them.
void storeOutput(const float* in, uint64_t count, DataType type, uint8_t* out) {
    switch (type) {
        case DataType::Float: std::memcpy(out, in, count * sizeof(float)); return;
        case DataType::Float16: floatToHalf(in, reinterpret_cast<uint16_t*>(out), count); return;
        case DataType::Double: storeElements<double>(in, count, out, [](float v) { return double{v}; }); return;
        // NaN differs from 0 and is stored as 1, unlike in the integer types, where it gives 0.
        case DataType::Bool: storeElements<uint8_t>(in, count, out, [](float v) { return uint8_t{v != 0.0f}; }); return;
        case DataType::Int8: storeElements<int8_t>(in, count, out, castToInteger<int8_t>); return;
        case DataType::UInt8: storeElements<uint8_t>(in, count, out, castToInteger<uint8_t>); return;
        case DataType::Int16: storeElements<int16_t>(in, count, out, castToInteger<int16_t>); return;
        case DataType::UInt16: storeElements<uint16_t>(in, count, out, castToInteger<uint16_t>); return;
        case DataType::Int32: storeElements<int32_t>(in, count, out, castToInteger<int32_t>); return;
        case DataType::UInt32: storeElements<uint32_t>(in, count, out, castToInteger<uint32_t>); return;
        case DataType::Int64: storeElements<int64_t>(in, count, out, castToInteger<int64_t>); return;
        case DataType::UInt64: storeElements<uint64_t>(in, count, out, castToInteger<uint64_t>); return;
        case DataType::Undefined: break;
    }
    throw InvalidTensorDataTypeException("the evaluator gives no output of this element type");
}

/// The feature among `outputs` that is bound to the model output `name`, or null.
QuorraFeature* givenOutput(const OutputFeatures& outputs, const std::string& name) {
    // Null entries are passed over, and the first of several features with one name wins. run
    // takes a null answer as an output that the caller does not want.
    const auto found = std::find_if(outputs.begin(), outputs.end(), [&](const std::shared_ptr<QuorraFeature>& output) {
        return output && output->featureDescriptor().name() == name;
    });
    return found == outputs.end() ? nullptr : found->get();
}

/// Refuses given outputs of which one names no output of the model: it would be left as it was and pass for a result.
QuorraStatus checkGivenOutputs(const OutputFeatures& outputs, const std::vector<ModelFeatureDescriptor>& declared) {
    for (const auto& output : outputs) {
        if (!output) continue;
        const std::string& name = output->featureDescriptor().name();
        if (std::none_of(declared.begin(), declared.end(),
                         [&](const ModelFeatureDescriptor& descriptor) { return descriptor.name() == name; })) {
            return {INVALID_ARGUMENT_FAILURE, "Output feature " + name + " is not an output of the model"};
        }
    }
    return {OK, ""};
}

/// Whether a list of inputs holds a null feature, which is refused before anything reads the features' names.
bool holdsNullFeature(const InputFeatures& inputs) {
    return std::find(inputs.begin(), inputs.end(), nullptr) != inputs.end();
}

const char* const kNullInput = "An input feature is null";

} // namespace

QuorraWinML::QuorraWinML(const std::string& name, Device* device) : QuorraModel(name, QuorraModelType::WinML) {
    if (!device) {
        throw InvalidArgumentsException("No device given for the model");
    }
    if (device->getDeviceType() == DeviceType::API) {
        m_winmlDevice = std::make_unique<WinMLDevice>("CPU", DeviceType::API);
    } else if (auto* given = dynamic_cast<WinMLDevice*>(device)) {
        m_winmlDevice = std::make_unique<WinMLDevice>(static_cast<const Device&>(*given));
        // Shared with the caller's device: onThisDevice compares Vulkan device pointers, so
        // tensors that the caller made on its device are accepted here because of this line.
        m_winmlDevice->setLearningModelDevice(given->getLearningModelDevice());
    } else {
        m_winmlDevice = std::make_unique<WinMLDevice>(*device);
    }
}

QuorraWinML::~QuorraWinML() = default;

// Works on the first component and ignores the rest. The bytes come from the file or the buffer,
// are decrypted when secured and made into a graph; the graph is compared with the declared
// features before the evaluator is published. A shape warning still yields a loaded model.
QuorraStatus QuorraWinML::onLoad(const std::vector<ModelComponent>& components) {
    if (components.empty()) {
        return {MODELMETADATA_FAILURE, "No components provided"};
    }
    const ModelComponent& component = components.front();
    if (!componentKindLoads(component.type)) {
        return {MODELMETADATA_FAILURE, "Unrecognized component in metadata : " + component.type};
    }
    const bool secured = component.type.starts_with("secured_");
    std::unique_ptr<uint8_t[]> fileBytes;
    const uint8_t* bytes = component.buffer.data();
    uint64_t size = component.buffer.size();
    if (component.type == "file" || component.type == "secured_file") {
        Filepath joined = rootDir;
        joined.append(component.path);
        if (!pathStaysBelowRoot(component.path.getPathString())) {
            return {INVALID_MODEL_PATH_FAILURE,
                    "Model file path is not below the model folder " + joined.getPathString()};
        }
        if (!coreFileUtils().pathExists(joined)) {
            return {INVALID_MODEL_PATH_FAILURE, "Model file path doesn't exist " + joined.getPathString()};
        }
        // Comes after the existence test, because resolvesBelowRoot also answers false for a
        // missing file, which would then be reported as a link.
        if (!resolvesBelowRoot(rootDir.getPathString(), joined.getPathString())) {
            return {INVALID_MODEL_PATH_FAILURE,
                    "Model file " + joined.getPathString() + " is a link that leads outside the model folder"};
        }
        // The length and the ends are checked on the file that is then read, so that it cannot change in between.
        const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(joined.getPathString());
        if (!file) return {MODEL_LOADING_FAILURE, "Model file " + joined.getPathString() + " cannot be opened"};
        const QuorraStatus refused =
            refusedUnread(endsOf(*file), component, secured, "The model file " + joined.getPathString());
        if (!refused.ok()) return refused;
        fileBytes = std::make_unique_for_overwrite<uint8_t[]>(file->size());
        size = file->read({reinterpret_cast<char*>(fileBytes.get()), file->size()});
        bytes = fileBytes.get();
    } else if (QuorraStatus refused = refusedUnread(endsOf({bytes, size}), component, secured, "The model in memory");
               !refused.ok()) {
        return refused;
    }
    if (size == 0) {
        return {MODEL_LOADING_FAILURE, "Failed to load file or memory stream is empty"};
    }
    // The plain bytes are written whole by the decryption before anything reads them: the buffer is not cleared
    // first. It is cleared before it is freed on every way out, whether the bytes made a graph or not.
    PlainBytes plain;
    if (secured) {
        const auto length = static_cast<uint32_t>(size);
        plain.bytes = std::make_unique_for_overwrite<uint8_t[]>(length);
        // Set before the decryption runs, so that the buffer is wiped whole also when that fails
        // half-way.
        plain.size = length;
        WinCrypto crypto;
        unsigned char* output = plain.bytes.get();
        const QuorraStatus decrypted = crypto.AES_decrypt(bytes, length, output, component.encryption.getKey());
        if (!decrypted.ok()) {
            return decrypted;
        }
        bytes = plain.bytes.get();
        size = crypto.getDecryptedSize(plain.bytes.get(), length);
    }
    try {
        m_graph = prepareGraph(bytes, size);
        // Wiped here rather than at the end of the scope, so the plain model does not stay in
        // memory while the features are compared and the evaluator is built.
        plain.clear();
        fileBytes.reset();
        // The prepared graph holds what the evaluator needs: the model keeps neither the component bytes nor the
        // key that decrypted them.
        const uint8_t noKey[16] = {};
        for (ModelComponent& kept : m_target.components) {
            // Swapping with an empty vector frees the memory, which clear() would not. From here
            // on `bytes` must not be read: it may have pointed into such a buffer or into one
            // released above.
            std::vector<uint8_t>().swap(kept.buffer);
            kept.setCryptoKey(noKey);
        }
        QuorraStatus compared = compareWithGraph();
        // A warning is let through: the descriptors then carry the graph's shapes and the model
        // can run. Another failure leaves before an evaluator is published.
        if (compared.getCode() != OK && compared.getCode() != MODEL_SHAPE_WARNING) {
            return compared;
        }
        const std::shared_ptr<LearningModelDevice> device = m_winmlDevice->getLearningModelDevice();
        auto evaluator = std::make_shared<Evaluator>(*m_graph, m_winmlDevice.get());
        {
            const std::lock_guard lock(m_sessionMutex);
            m_session.evaluator = std::move(evaluator);
        }
        m_device = std::make_shared<Device>(static_cast<const Device&>(*m_winmlDevice));
        m_rawDevice = m_winmlDevice.get();
        return compared;
    } catch (const Exception& e) {
        // Covers the library's own Exception; others, such as a failed allocation, go on to the
        // caller.
        return {e.getStatusCode(), e.what()};
    }
}

// Aligns the declared features in m_target with the graph, and may rewrite them. A missing name,
// another element type or an impossible dimension ends the load at once; a shape that differs is
// replaced by the graph's and reported as a warning.
QuorraStatus QuorraWinML::compareWithGraph() {
    // Written by the lambda for inputs and outputs alike, so with several mismatches the text of
    // the last one is what the caller sees.
    QuorraStatus result(OK, "");
    const auto compare = [&](std::vector<ModelFeatureDescriptor>& declared, const std::vector<GraphFeature>& graph,
                             const char* side, bool isOutput) -> QuorraStatus {
        for (ModelFeatureDescriptor& descriptor : declared) {
            const GraphFeature* found = findFeature(graph, descriptor.name());
            if (!found) {
                return {MODEL_LOADING_FAILURE,
                        std::string(side) + " " + descriptor.name() + " is not in the model's graph"};
            }
            if (descriptor.type() != QuorraFeatureType::Tensor) {
                continue;
            }
            const TensorDescriptor& tensor = descriptor.tensorDescriptor();
            if (tensor.tensorType() != found->declaredType) {
                return {MODEL_LOADING_FAILURE,
                        std::string(side) + " " + descriptor.name() + " has another element type than the graph's"};
            }
            // Asked of outputs alone, as storeOutput has to convert the evaluator's floats into
            // this type.
            if (isOutput && SizeOfDataType(tensor.tensorType()) == 0) {
                return {MODEL_LOADING_FAILURE,
                        "Output " + descriptor.name() + " is of an element type that the evaluator cannot give"};
            }
            // -1 marks a dimension that each run sets; 0 or another negative value is no size at all.
            for (const int64_t dimension : tensor.shape().dims) {
                if (dimension == 0 || dimension < -1) {
                    return {
                        MODEL_LOADING_FAILURE,
                        std::string(side) + " " + descriptor.name() + " is declared " + dimsText(tensor.shape().dims) +
                            ": a dimension of " + std::to_string(dimension) +
                            (dimension == 0 ? " holds nothing" : " is neither a size nor -1, which leaves it free")};
                }
            }
            const std::vector<int64_t> dims = boundShape(tensor.shape(), found->dims.size());
            if (!fixedDimensionsAgree(dims, found->dims)) {
                result = QuorraStatus(MODEL_SHAPE_WARNING, std::string(side) + " " + descriptor.name() +
                                                               " is declared " + dimsText(tensor.shape().dims) +
                                                               " where the graph has " + dimsText(found->dims));
                // The graph's shape takes over, since the inputs of a run are checked against the
                // graph. A temporary descriptor works out whether that shape still has free axes.
                descriptor.mTensorDescriptor =
                    TensorDescriptor(tensor.name(), TensorShape(found->dims),
                                     TensorDescriptor(TensorShape(found->dims), tensor.tensorType()).variableShape(),
                                     tensor.tensorType());
            } else if (dims.size() == found->dims.size()) {
                // A dimension left free where the graph fixes it takes the graph's size, which is what every run
                // must give it.
                std::vector<int64_t> fixed = tensor.shape().dims;
                // 1 when boundShape added a leading axis, else 0; it shifts the index into the
                // graph's dimensions. Declared [-1, 5] against [1, 7, 5] has `widened` 1, so axis
                // 0 reads dims[1] and the result is [7, 5].
                const size_t widened = dims.size() - fixed.size();
                bool filled = false;
                for (size_t axis = 0; axis < fixed.size(); ++axis) {
                    if (fixed[axis] == -1 && found->dims[axis + widened] > 0) {
                        fixed[axis] = found->dims[axis + widened];
                        filled = true;
                    }
                }
                if (filled) {
                    descriptor.mTensorDescriptor = TensorDescriptor(
                        tensor.name(), TensorShape(fixed),
                        TensorDescriptor(TensorShape(fixed), tensor.tensorType()).variableShape(), tensor.tensorType());
                }
            }
        }
        return {OK, ""};
    };
    if (QuorraStatus status = compare(m_target.inputs, m_graph->inputs, "Input", false); !status.ok()) {
        return status;
    }
    if (QuorraStatus status = compare(m_target.outputs, m_graph->outputs, "Output", true); !status.ok()) {
        return status;
    }
    return result;
}

QuorraWinML::Session QuorraWinML::currentSession() const {
    // The copy holds its own reference to the evaluator, which thus outlives an unload or a swap
    // during a prediction, and the evaluator and batch size are taken as one pair.
    const std::lock_guard lock(m_sessionMutex);
    return m_session;
}

// The common path of single, batch and bound predictions. With `fillGiven` results go into the
// features in `outputs`; otherwise new ones are appended in the order of the declared outputs.
// `items` is the number of stacked batch items, by which outputShape multiplies a fixed first
// axis. Bad input may also come out as an exception from checkedInput, so callers wrap this in a
// try.
QuorraStatus QuorraWinML::run(const Session& session, const InputFeatures& inputs, OutputFeatures& outputs,
                              bool fillGiven, int64_t items) const {
    if (!session.evaluator) {
        return {MODEL_LOADING_FAILURE, "model has not been initialized"};
    }
    if (fillGiven) {
        if (QuorraStatus refused = checkGivenOutputs(outputs, m_target.outputs); !refused.ok()) return refused;
    }
    const std::shared_ptr<LearningModelDevice> learning = m_winmlDevice->learningModelDevice();
    const std::shared_ptr<VulkanDevice> vulkan = learning ? learning->vulkan() : nullptr;
    std::vector<Evaluator::Input> bound;
    // Keeps the host copies alive until the run is over. When the outer vector grows it moves the
    // inner ones, whose memory stays in place, so the pointers in `bound` remain good.
    std::vector<std::vector<uint8_t>> readBack;
    for (const auto& feature : inputs) {
        if (!feature) {
            return {INVALID_ARGUMENT_FAILURE, kNullInput};
        }
        const GraphFeature* graph = findFeature(m_graph->inputs, feature->featureDescriptor().name());
        if (!graph) {
            return {INVALID_ARGUMENT_FAILURE,
                    "Input feature " + feature->featureDescriptor().name() + " is not an input of the model"};
        }
        bound.push_back(checkedInput(*feature, *graph, session.batchSize, vulkan));
        // A device tensor is read back first: the graph runs on the CPU evaluator.
        if (feature->asTensor()->onDevice()) {
            auto& host = readBack.emplace_back(static_cast<size_t>(feature->asTensor()->bytes()));
            auto tensor = std::const_pointer_cast<ITensor>(feature->asTensor());
            // checkedInput has already made sure that this is a WinMLDeviceTensor of this model's
            // Vulkan device, on which the unchecked cast relies.
            static_cast<DeviceTensor&>(*tensor).fetchResourceData(m_winmlDevice.get(), host.data());
            bound.back().data = host.data();
        }
    }
    // Asked for in the order of m_target.outputs, so that results[i] belongs to the declared
    // output i below.
    std::vector<std::string> names;
    for (const ModelFeatureDescriptor& output : m_target.outputs) {
        names.push_back(output.name());
    }
    QuorraStatus status(OK, "");
    session.evaluator->run(bound, names, [&](const std::vector<EvaluatorOutput>& results) {
        // The first failure ends the loop; given features that were filled before it keep their
        // new contents.
        for (size_t i = 0; i < results.size() && status.ok(); ++i) {
            const ModelFeatureDescriptor& descriptor = m_target.outputs[i];
            const EvaluatorOutput& result = results[i];
            const DataType type = descriptor.tensorDescriptor().tensorType();
            const TensorDescriptor& declared = descriptor.tensorDescriptor();
            const GraphFeature* graph = findFeature(m_graph->outputs, descriptor.name());
            const std::optional<std::vector<int64_t>> shape = outputShape(result, declared, graph, items);
            if (!shape) {
                status = {PLATFORM_ML_FRAMEWORK_FAILURE, "Output " + descriptor.name() + " is declared " +
                                                             dimsText(declared.shape().dims) + " but the model gives " +
                                                             dimsText(result.shape)};
                return;
            }
            if (fillGiven) {
                QuorraFeature* given = givenOutput(outputs, descriptor.name());
                if (!given) {
                    continue;
                }
                const std::shared_ptr<ITensor> tensor = given->asTensor();
                const uint64_t needed = result.elements * SizeOfDataType(type);
                if (tensor && tensor->onDevice()) {
                    // A device tensor output is written after the run, whole.
                    if (!onThisDevice(*tensor, vulkan)) {
                        status = {INVALID_OPERATION_FAILURE,
                                  "Output feature " + descriptor.name() + " is a tensor of another device"};
                        return;
                    }
                    if (tensor->dataType() != type || tensor->bytes() < 0 ||
                        static_cast<uint64_t>(tensor->bytes()) != needed) {
                        status = {INVALID_ARGUMENT_FAILURE,
                                  "Output feature " + descriptor.name() + " cannot hold the model's output"};
                        return;
                    }
                    std::vector<uint8_t> host(needed);
                    storeOutput(result.data, result.elements, type, host.data());
                    static_cast<DeviceTensor&>(*tensor).updateResourceData(m_winmlDevice.get(), host.data());
                    continue;
                }
                // A host tensor may be larger than the output; the bytes past `needed` are left as
                // they were.
                if (!tensor || !tensor->buffer() || tensor->dataType() != type || tensor->bytes() < 0 ||
                    static_cast<uint64_t>(tensor->bytes()) < needed) {
                    status = {INVALID_ARGUMENT_FAILURE,
                              "Output feature " + descriptor.name() + " cannot hold the model's output"};
                    return;
                }
                storeOutput(result.data, result.elements, type, tensor->buffer());
                continue;
            }
            // The evaluator overwrites its blobs on the next run: every output owns a copy, in its own element type.
            auto tensor = std::make_shared<Tensor>(type, TensorShape(*shape));
            storeOutput(result.data, result.elements, type, tensor->buffer());
            ModelFeatureDescriptor copy = descriptor;
            copy.mTensorDescriptor = TensorDescriptor(declared.name(), TensorShape(*shape), false, type);
            // Wrapped as a view of item 0 over the whole output: onPredictBatch casts to
            // WinMLTensor to reach the shared memory and cut it into items.
            outputs.push_back(std::make_shared<QuorraFeatureTensor>(
                copy, std::make_shared<WinMLTensor>(std::move(tensor), TensorShape(*shape), 0)));
        }
    });
    return status;
}

QuorraStatus QuorraWinML::onPredict(const InputFeatures& inputs, OutputFeatures& outputs) const {
    try {
        if (holdsNullFeature(inputs)) {
            return {INVALID_ARGUMENT_FAILURE, kNullInput};
        }
        if (QuorraBatch::isBatch(inputs)) {
            return onPredictBatch(inputs, outputs);
        }
        return run(currentSession(), inputs, outputs, !outputs.empty());
    } catch (...) {
        return getStatusFromCurrentException();
    }
}

// Checks all items first, then runs them stacked in one go or one at a time, and appends the
// results. `outputs` is not touched until all runs have succeeded.
QuorraStatus QuorraWinML::onPredictBatch(const InputFeatures& inputs, OutputFeatures& outputs) const {
    try {
        // Every item runs on one session, whatever changes meanwhile.
        const Session session = currentSession();
        if (!session.evaluator) {
            return {MODEL_LOADING_FAILURE, "model has not been initialized"};
        }
        if (holdsNullFeature(inputs)) {
            return {INVALID_ARGUMENT_FAILURE, kNullInput};
        }
        const QuorraBatch batch(inputs);
        size_t items = 1;
        bool stackable = true;
        for (const auto& [name, features] : batch.featuresByName) {
            items = features.size();
            const GraphFeature* graph = findFeature(m_graph->inputs, name);
            if (!graph) {
                return {INVALID_ARGUMENT_FAILURE, "Input feature " + name + " is not an input of the model"};
            }
            for (const auto& feature : features) {
                // Called for its exception: the code below dereferences each item's tensor.
                inputTensor(*feature);
            }
            const std::shared_ptr<const ITensor> first = features.front()->asTensor();
            // The items stack along a free first axis; a batch size set on the model fixes how long that axis is.
            const std::vector<int64_t> itemDims = boundShape(first->shape(), graph->dims.size());
            // One input with a fixed first axis is enough to make the whole batch run item by
            // item. With a batch size of 8, 4 items of [2, 3] stack to an axis of 2 * 4 = 8; 4
            // items of [1, 3] give 4 and do not stack.
            stackable &= !graph->dims.empty() && graph->dims[0] < 0 &&
                         (!session.batchSize || (!itemDims.empty() && itemDims[0] * static_cast<int64_t>(items) ==
                                                                          int64_t{session.batchSize}));
            const DataType type = first->dataType();
            if (type != DataType::Float && type != DataType::Float16 && type != DataType::Int8 &&
                type != DataType::Int32) {
                return {INVALID_TENSOR_DATA_TYPE_FAILURE, "Batch items of " + name + " are of an unsupported type"};
            }
            for (const auto& feature : features) {
                const std::shared_ptr<const ITensor> tensor = feature->asTensor();
                if (tensor->dataType() != type) {
                    return {INVALID_TENSOR_DATA_TYPE_FAILURE, "Batch items of " + name + " differ in element type"};
                }
                if (!(tensor->shape() == first->shape())) {
                    return {INVALID_ARGUMENT_FAILURE, "Batch items of " + name + " differ in shape"};
                }
            }
        }

        OutputFeatures collected;
        // perItem[k] lists the outputs of item k in declared order, on both ways; the gathering
        // loop at the end relies on that.
        std::vector<std::vector<std::shared_ptr<QuorraFeature>>> perItem(items);
        if (stackable) {
            // One run over the items stacked along the symbolic first axis.
            std::vector<std::shared_ptr<const QuorraFeature>> stacked;
            for (const auto& [name, features] : batch.featuresByName) {
                const std::shared_ptr<const ITensor> first = features.front()->asTensor();
                const GraphFeature* graph = findFeature(m_graph->inputs, name);
                // Proves the shape usable before its size is computed. The batch size is passed as
                // 0, since it applies to the stacked axis, which run checks; with no Vulkan device
                // passed, device tensors throw here, as the items are copied from host memory.
                checkedInput(*features.front(), *graph, 0);
                std::vector<int64_t> dims = boundShape(first->shape(), graph->dims.size());
                const CheckedByteSize itemSize = checkedByteSize(TensorShape(dims), first->dataType());
                dims[0] *= static_cast<int64_t>(items);
                auto tensor = std::make_shared<Tensor>(first->dataType(), TensorShape(dims));
                for (size_t k = 0; k < items; ++k) {
                    checkedInput(*features[k], *graph, 0);
                    // 4 items of [1, 3, 8, 8] in Float make [4, 3, 8, 8]; an item takes 192 * 4 =
                    // 768 bytes, so item 2 goes to byte 1536.
                    std::memcpy(tensor->buffer() + k * itemSize.bytes, features[k]->asTensor()->buffer(),
                                itemSize.bytes);
                }
                stacked.push_back(std::make_shared<QuorraFeatureTensor>(features.front()->featureDescriptor(), tensor));
            }
            OutputFeatures whole;
            if (QuorraStatus status = run(session, stacked, whole, false, static_cast<int64_t>(items)); !status.ok()) {
                return status;
            }
            for (const auto& output : whole) {
                // Holds because run, when it fills no given features, wraps each output in a
                // WinMLTensor.
                const auto& tensor = static_cast<const WinMLTensor&>(*output->asTensor());
                std::vector<int64_t> dims = tensor.shape().dims;
                // For 4 items [8, 5] splits into [2, 5] each, while [6, 5] fails, as does an
                // output without axes.
                if (dims.empty() || dims[0] % static_cast<int64_t>(items) != 0) {
                    return {PLATFORM_ML_FRAMEWORK_FAILURE,
                            "Output " + output->featureDescriptor().name() + " does not split into the batch's items"};
                }
                dims[0] /= static_cast<int64_t>(items);
                // The items are read in place, one after the other in the run's output.
                for (size_t k = 0; k < items; ++k) {
                    // The view takes a share in the run's tensor, which therefore lives on after
                    // `whole` is gone.
                    auto item =
                        std::make_shared<WinMLTensor>(tensor.output(), TensorShape(dims), static_cast<uint32_t>(k));
                    perItem[k].push_back(std::make_shared<QuorraFeatureTensor>(output->featureDescriptor(), item));
                }
            }
        } else {
            const QuorraFeatureSet set = batch.getFeatureSet();
            for (size_t k = 0; k < items; ++k) {
                if (QuorraStatus status = run(session, set.featureLists[k], perItem[k], false); !status.ok()) {
                    return status;
                }
            }
        }
        // Output after output, item after item; each descriptor says how many items the batch held.
        for (size_t output = 0; output < m_target.outputs.size(); ++output) {
            for (size_t k = 0; k < items; ++k) {
                const std::shared_ptr<QuorraFeature>& item = perItem[k][output];
                ModelFeatureDescriptor descriptor = item->featureDescriptor();
                std::vector<int64_t> dims = item->asTensor()->shape().dims;
                if (!dims.empty()) {
                    // Descriptor and tensor then differ: for 3 items a tensor of [1, 10] is
                    // described as [3, 10].
                    dims[0] = static_cast<int64_t>(items);
                }
                descriptor.mTensorDescriptor =
                    TensorDescriptor(descriptor.name(), TensorShape(dims), false, item->asTensor()->dataType());
                outputs.push_back(std::make_shared<QuorraFeatureTensor>(descriptor, item->asTensor()));
            }
        }
        return {OK, ""};
    } catch (...) {
        return getStatusFromCurrentException();
    }
}

// Checks the inputs and outputs and keeps them for onEvaluate, without running anything. The
// features are kept by pointer, so tensors refilled after binding are read with their new
// contents.
QuorraStatus QuorraWinML::onBind(const InputFeatures& inputs, OutputFeatures& outputs,
                                 std::shared_ptr<QuorraBinding>& binding) {
    const Session session = currentSession();
    if (!session.evaluator) {
        return {MODEL_LOADING_FAILURE, "model has not been initialized"};
    }
    for (const auto& feature : inputs) {
        const GraphFeature* graph =
            feature ? findFeature(m_graph->inputs, feature->featureDescriptor().name()) : nullptr;
        if (!graph) {
            return {INVALID_ARGUMENT_FAILURE, "An input feature is not an input of the model"};
        }
        try {
            const std::shared_ptr<LearningModelDevice> learning = m_winmlDevice->learningModelDevice();
            // The result is dropped: the call serves to report a misfit at bind time, and run
            // checks again at evaluation.
            checkedInput(*feature, *graph, session.batchSize, learning ? learning->vulkan() : nullptr);
        } catch (...) {
            return getStatusFromCurrentException();
        }
    }
    if (QuorraStatus refused = checkGivenOutputs(outputs, m_target.outputs); !refused.ok()) return refused;
    auto made = std::make_shared<QuorraBindingWinML>();
    made->inputs = inputs;
    made->outputs = outputs;
    made->model = this;
    made->batchSize = session.batchSize;
    binding = made;
    return {OK, ""};
}

QuorraStatus QuorraWinML::onEvaluate(std::shared_ptr<QuorraBinding>& binding) {
    auto* ours = dynamic_cast<QuorraBindingWinML*>(binding.get());
    // A null binding ends here too, as the cast of a null pointer gives null.
    if (!ours || ours->model != this) {
        return {INVALID_ARGUMENT_FAILURE, "The binding was not made by this model"};
    }
    Session session = currentSession();
    // The latest evaluator is combined with the batch size that the inputs were checked against,
    // so a change after binding does not turn the bound shapes into a misfit.
    session.batchSize = ours->batchSize;
    try {
        return run(session, ours->inputs, ours->outputs, true);
    } catch (...) {
        return getStatusFromCurrentException();
    }
}

QuorraStatus QuorraWinML::onUnload() {
    const std::lock_guard lock(m_sessionMutex);
    // Predictions under way finish on their own reference; those that start afterwards find no
    // evaluator and report that the model is not initialised.
    m_session.evaluator.reset();
    return {OK, ""};
}

// 0 leaves a free first axis open to each run; another value is what checkedInput then demands of
// it. Axes fixed by the graph are unaffected.
QuorraStatus QuorraWinML::onSetBatchSize(const uint32_t& batchSize) {
    if (!m_graph) {
        return {MODEL_LOADING_FAILURE, "Model needs to be loaded before setting batch size"};
    }
    try {
        // The new evaluator is made aside: predictions under way finish on the one they took.
        auto evaluator = std::make_shared<Evaluator>(*m_graph, m_winmlDevice.get());
        const std::lock_guard lock(m_sessionMutex);
        // Both fields change in one step under the lock. If the constructor throws, this is not
        // reached and the old session stays in use.
        m_session = {std::move(evaluator), batchSize};
    } catch (const Exception& e) {
        return {e.getStatusCode(), e.what()};
    }
    return {OK, ""};
}

} // namespace OrvelQuorra
