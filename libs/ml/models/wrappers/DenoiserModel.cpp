/*
 * Runs a denoising network on image tiles: it describes the model, makes three input tensors and
 * one output, copies pixels in, evaluates and copies the result out. A prepare step comes first,
 * on the host or on the device; both fill the same feature members and the same binding, so the
 * upload and result calls must be of the same kind as the last prepare. Each tile then goes
 * through upload, evaluate() and a result call. Images are chunky and tensors planar, so both
 * copies rearrange channels over the caller's tile mapping. The device path goes through temporary
 * host tensors, or callers can use the device tensors' shared handles.
 */
#include "libs/ml/models/wrappers/DenoiserModel.h"

#include <numeric>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/wrappers/DenoiserGatherOperator.h"
#include "libs/ml/models/wrappers/ModelHashText.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

namespace {

using nerisupport::safe_cast;
using OrvelQuorra::DataType;
using OrvelQuorra::QuorraFeature;
using OrvelQuorra::TensorShape;

// These sizes describe the model in make_metadata(). The output is 98 pixels shorter than the
// input along both axes (512 − 414), so input and output tiles need different tile mappings. The
// size getters read the loaded model's descriptors instead of these constants.
constexpr int64_t kTileSide = 512;
constexpr int64_t kOutputSide = 414;
constexpr int64_t kFeatureChannels = 11;
constexpr int64_t kImageChannels = 4;
// upload_features() places the images one after another by adding up this same array, so a sum
// other than 11 would leave planes unfilled or run past the last one. Changing a feature's channel
// count therefore has to go together with kFeatureChannels and the model itself. The uint64_t
// start value makes the sum 64 bits wide.
static_assert(std::accumulate(std::begin(DenoiserModel::feature_channels), std::end(DenoiserModel::feature_channels),
                              uint64_t{0}) == kFeatureChannels,
              "the feature images fill the stack's channels");

// The order is the input index used throughout: 0 for features, 1 for error, 2 for radiance. The
// descriptor getters, the bind calls and the upload loop rely on it, so reordering the names here
// means changing those too.
const char* const kInputNames[] = {"input_features", "input_error", "input_radiance"};
const char* const kOutputName = "output";

// A function-local static is built on first use, so it is ready even when another static
// initialiser asks for it. The one path is shared by the whole process, not kept per model.
std::filesystem::path& root_directory() {
    static std::filesystem::path directory;
    return directory;
}

OrvelQuorra::ModelFeatureDescriptor tensor_feature(const std::string& name, const TensorShape& shape, DataType type) {
    return {OrvelQuorra::QuorraFeatureType::Tensor, true, name, "",
            OrvelQuorra::TensorDescriptor("", shape, false, type)};
}

bool is_float_type(DataType type) {
    return type == DataType::Float || type == DataType::Float16;
}

// Tests just the axis asked for: a shape of three dimensions passes for axis 2 and fails the
// condition for axis 3, instead of being read past its end.
uint64_t dimension(const TensorShape& shape, size_t axis) {
    ML_CONDITION(shape.dimension() > axis, "DenoiserModel: the model's tensors are [N, C, H, W]");
    return safe_cast<uint64_t>(shape[axis]);
}

/// Copies `channel_count` channels of the image into the tensor's planes from `offset` on, over the tile mapping.
template <typename T>
void upload_image_typed(OrvelQuorra::ITensor& i_tensor, const ImageAccessor& i_input_image, uint64_t offset,
                        uint64_t channel_count, const SourceTargetTileMapping& i_tiles) {
    // The span below counts elements, not bytes, so the byte size has to divide evenly. For the
    // feature stack of 1 × 11 × 512 × 512 in half floats, 5,767,168 bytes give 2,883,584 elements.
    const auto input_tensor_bytesize = safe_cast<uint64_t>(i_tensor.bytes());
    ML_CONDITION(input_tensor_bytesize % sizeof(T) == 0);
    // T is chosen by the caller, and the buffer is reinterpreted as T below. A T of another width
    // would give a wrong element count and scrambled samples.
    ML_CONDITION(OrvelQuorra::SizeOfDataType(i_tensor.dataType()) == sizeof(T));
    ML_CONDITION(i_tensor.shape().dimension() >= 2 && i_tensor.buffer() != nullptr,
                 "DenoiserModel: the tensor has no planes to copy into");
    // The span covers the whole tensor even when a few planes are written; the starting plane goes
    // into the map instead, so that plane positions are still computed from the tensor's start.
    const std::span<T> target(reinterpret_cast<T*>(i_tensor.buffer()), input_tensor_bytesize / sizeof(T));
    const auto map = make_index_sequence<ChunkyToPlanarMap>(channel_count, offset);
    copy_chunky_span_to_planar_tensor<T>(target, safe_cast<uint64_t>(i_tensor.shape()[1]), map, i_input_image, i_tiles,
                                         false);
}

// Turns the tensor's runtime data type into the template argument of the typed copy. An image may
// have more channels than channel_count, and the surplus is not copied; one with fewer fails the
// check before anything is written.
void upload_image(OrvelQuorra::ITensor& i_tensor, const ImageAccessor& i_input_image, uint64_t offset,
                  uint64_t channel_count, const SourceTargetTileMapping& i_tiles) {
    // The check is reported under the denoiser's own name for the image's channel count.
    ML_CONDITION_CHECK(Precondition, "ML_CONDITION(channel_count <= i_input_image._channel_count)",
                       channel_count <= i_input_image.channel_count);
    switch (i_tensor.dataType()) {
        case DataType::Float16:
            upload_image_typed<half_float>(i_tensor, i_input_image, offset, channel_count, i_tiles);
            break;
        case DataType::Float: upload_image_typed<float>(i_tensor, i_input_image, offset, channel_count, i_tiles); break;
        default: ML_CONDITION(false, "DenoiserModel: Only float32 and float16 input tensors are currently supported!");
    }
}

// Packs the feature images into consecutive planes of one tensor. The list is indexed without a
// size check here, so callers must first make sure that it holds num_feature_images entries, as
// both upload methods do.
void upload_features(OrvelQuorra::ITensor& tensor, const std::vector<ImageAccessor>& i_input_features,
                     const SourceTargetTileMapping& i_tiles) {
    uint64_t offset = 0;
    for (uint64_t k = 0; k < DenoiserModel::num_feature_images; ++k) {
        upload_image(tensor, i_input_features[k], offset, DenoiserModel::feature_channels[k], i_tiles);
        // The running sum is the next image's first plane. If the first two entries were 3 and 4,
        // say, the first three images would start at planes 0, 3 and 7.
        offset += DenoiserModel::feature_channels[k];
    }
}

/// The output's planes into the target image's float32 samples, channel i from plane i.
void copy_result(const OrvelQuorra::ITensor& tensor, const ImageAccessorWritable& o_target,
                 const SourceTargetTileMapping& i_tiles) {
    // The reader wants a shared_ptr, but the tensor belongs to the caller and may be a local
    // staging tensor. The empty deleter makes a pointer that owns nothing, so it must not outlive
    // this call.
    const MLTensorReadable readable(std::shared_ptr<const OrvelQuorra::ITensor>(&tensor, [](const auto*) {}));
    // The target's own channel count decides how many planes are read, so a target with fewer
    // channels than the output takes just the leading planes.
    const auto map = make_index_sequence<ChunkyToPlanarMap>(o_target.channel_count, 0);
    copy_planar_quorra_tensor_to_chunky_span<float>(o_target.float_data, o_target.channel_count, readable, map,
                                                    i_tiles);
}

// Dereferences without a test, so the feature and its tensor must have been checked by the caller.
const OrvelQuorra::ITensor& tensor_of(const std::shared_ptr<QuorraFeature>& feature) {
    return *feature->asTensor();
}

/// The device tensor behind a prepared feature, or null for a host tensor.
std::shared_ptr<OrvelQuorra::DeviceTensor> device_tensor_of(const std::shared_ptr<QuorraFeature>& feature) {
    // The cast gives null when the tensor is of another kind, which is how the callers tell the
    // two prepare steps apart. The feature pointer itself is dereferenced and has to be checked
    // beforehand.
    return std::dynamic_pointer_cast<OrvelQuorra::DeviceTensor>(feature->asTensor());
}

// Requires both a good status and a handle that is not null, so the handle getters never pass a
// null handle on to their callers.
void* shared_handle(const std::shared_ptr<OrvelQuorra::DeviceTensor>& tensor_device) {
    const auto [status, handle] = tensor_device->getSharedResourceHandle();
    ML_CONDITION(status.ok());
    ML_POSTCONDITION(handle);
    return handle;
}

} // namespace

// The base class takes the model specification; this body just checks and logs the device. No
// tensor exists yet, so a prepare step is still needed before uploading, evaluating or asking for
// byte sizes.
DenoiserModel::DenoiserModel(const QuorraModelSpec& spec) : QuorraModel(spec) {
    const std::shared_ptr<OrvelQuorra::Device> device_ptr = quorra_core().model().getDevice();
    ML_CONDITION(device_ptr != nullptr, "Device in loaded model is NULL!");
    ML_LOG_INFO << "DenoiserModel using device: " << device_ptr->getDeviceName();
    ML_LOG_INFO << "DenoiserModel device type: "
                << (device_ptr->getDeviceType() == OrvelQuorra::DeviceType::CPU ? "CPU" : "GPU");
}

// Drops the features and then the binding explicitly. A destructor's body runs before its base
// class is destroyed, so these references are released while the QuorraModel part still exists.
DenoiserModel::~DenoiserModel() {
    m_output_radiance.reset();
    m_input_radiance.reset();
    m_input_error.reset();
    m_input_feature.reset();
    binding.reset();
}

// Both arguments are ignored, because the operator is compiled in rather than loaded from a path.
// The runtime gets a factory, so each call of it yields a separate operator object. The registered
// name has to equal the one that the model's graph uses.
void DenoiserModel::register_operators(const std::vector<std::filesystem::path>&, bool) {
    const bool didRegisterOperator = OrvelQuorra::CustomOperators::registerCustomOperator(
        "custom_gather", [] { return std::make_unique<DenoiserGatherOperator>(); });
    ML_CONDITION(didRegisterOperator);
}

// Affects just the metadata made afterwards, since make_metadata() copies the path as text when it
// is called. The address test skips assigning the path to itself.
void DenoiserModel::set_root_directory(const std::filesystem::path& path) {
    if (&path == &root_directory()) return;
    root_directory() = path;
}

std::filesystem::path DenoiserModel::get_root_directory() {
    return root_directory();
}

// Describes a model held in memory as a single WinML target with one component. The id is built
// from the model's bytes alone: neither the data type nor the encrypted flag enters it.
std::shared_ptr<OrvelQuorra::ModelMetadata> DenoiserModel::make_metadata(const uint8_t* data, uint64_t size,
                                                                         DataType type, bool encrypted) {
    const std::string id = "Denoiser_" + model_hash_text(data, size);

    OrvelQuorra::ModelComponent component;
    component.type = encrypted ? "secured_memory_stream" : "memory_stream";
    // The bytes are copied, so the metadata does not depend on the caller's buffer afterwards.
    // With a size of 0 the buffer stays empty and no arithmetic is done on a pointer that may be
    // null.
    if (size > 0) component.buffer.assign(data, data + size);

    OrvelQuorra::ModelTarget target;
    target.type = OrvelQuorra::QuorraModelType::WinML;
    target.components.push_back(std::move(component));
    target.inputNames.assign(std::begin(kInputNames), std::end(kInputNames));
    target.outputNames = {kOutputName};
    // The descriptors stand in the same order as inputNames. All inputs and the output get the
    // same element type, which use_fp16() later requires of the feature, radiance and output
    // tensors.
    target.inputs = {tensor_feature(kInputNames[0], {1, kFeatureChannels, kTileSide, kTileSide}, type),
                     tensor_feature(kInputNames[1], {1, kImageChannels, kTileSide, kTileSide}, type),
                     tensor_feature(kInputNames[2], {1, kImageChannels, kTileSide, kTileSide}, type)};
    target.outputs = {tensor_feature(kOutputName, {1, kImageChannels, kOutputSide, kOutputSide}, type)};

    auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
    metadata->setId(id);
    metadata->setName(id);
    metadata->setVersion(0);
    metadata->setRootDir(OrvelQuorra::Filepath(root_directory().string()));
    metadata->setTargets({{OrvelQuorra::QuorraModelType::WinML, std::move(target)}});
    return metadata;
}

uint64_t DenoiserModel::get_num_input_tensors() const {
    return quorra_core().get_num_inputs();
}

// Height is axis 2 and width axis 3 of [N, C, H, W], and input 0 speaks for all inputs. These
// getters read descriptors, so unlike the byte sizes they work before a prepare step.
uint64_t DenoiserModel::get_input_height() const {
    return dimension(quorra_core().get_input_descriptor(0).tensorDescriptor().shape(), 2);
}

uint64_t DenoiserModel::get_input_width() const {
    return dimension(quorra_core().get_input_descriptor(0).tensorDescriptor().shape(), 3);
}

uint64_t DenoiserModel::get_output_height() const {
    return dimension(quorra_core().get_output_descriptor(0).tensorDescriptor().shape(), 2);
}

uint64_t DenoiserModel::get_output_width() const {
    return dimension(quorra_core().get_output_descriptor(0).tensorDescriptor().shape(), 3);
}

namespace {

// Two bytes per element for half floats, four otherwise. An error tensor of 1 × 4 × 512 × 512 has
// 1,048,576 elements, hence 2,097,152 or 4,194,304 bytes.
uint64_t byte_size(const TensorShape& shape, bool half) {
    return safe_cast<uint64_t>(shape.size()) * (half ? 2 : 4);
}

} // namespace

// The shape comes from the descriptor but the element width from the prepared tensors through
// use_fp16(), so this and the other byte size getters fail their condition until a prepare step
// has run.
uint64_t DenoiserModel::get_input_feature_bytesize() const {
    return byte_size(quorra_core().get_input_descriptor(0).tensorDescriptor().shape(), use_fp16());
}

uint64_t DenoiserModel::get_input_error_bytesize() const {
    return byte_size(quorra_core().get_input_descriptor(1).tensorDescriptor().shape(), use_fp16());
}

uint64_t DenoiserModel::get_input_radiance_bytesize() const {
    return byte_size(quorra_core().get_input_descriptor(2).tensorDescriptor().shape(), use_fp16());
}

uint64_t DenoiserModel::get_output_radiance_bytesize() const {
    return byte_size(quorra_core().get_output_descriptor(0).tensorDescriptor().shape(), use_fp16());
}

// Reads the type from the tensors actually made, not from the descriptors. Equal types are
// demanded because the one answer sets the element width for all the byte size getters.
bool DenoiserModel::use_fp16() const {
    ML_CONDITION(m_input_feature != nullptr, "Input Feature is not initialized yet");
    ML_CONDITION(m_input_feature->asTensor() != nullptr, "Input Feature is expected to be a tensor");
    ML_CONDITION(m_input_radiance != nullptr, "Input Radiance is not initialized yet");
    ML_CONDITION(m_input_radiance->asTensor() != nullptr, "Input Radiance is expected to be a tensor");
    ML_CONDITION(m_output_radiance != nullptr, "Output Radiance is not initialized yet");
    ML_CONDITION(m_output_radiance->asTensor() != nullptr, "Output Radiance is expected to be a tensor");
    ML_CONDITION(m_input_feature->asTensor()->dataType() == m_input_radiance->asTensor()->dataType(),
                 "Data types for inputs are expected to be the same.");
    ML_CONDITION(m_input_feature->asTensor()->dataType() == m_output_radiance->asTensor()->dataType(),
                 "Data types for input and output are expected to be the same.");
    return m_input_feature->asTensor()->dataType() == DataType::Float16;
}

// A model without a device counts as not running on the GPU, where the constructor treats a
// missing device as an error.
bool DenoiserModel::gpu_inference() const {
    const std::shared_ptr<OrvelQuorra::Device> device = quorra_core().model().getDevice();
    return device && device->getDeviceType() == OrvelQuorra::DeviceType::GPU;
}

// Works after prepare_device_io(); a host tensor fails the second condition. Another prepare step
// makes new tensors, so a handle fetched earlier does not refer to the new one and has to be
// fetched again. The other three handle getters follow the same pattern.
void* DenoiserModel::get_input_feature_handle() const {
    ML_CONDITION(m_input_feature != nullptr, "Input Feature is not initialized yet");
    const auto tensor_input_device = device_tensor_of(m_input_feature);
    ML_CONDITION(tensor_input_device != nullptr);
    return shared_handle(tensor_input_device);
}

void* DenoiserModel::get_input_error_handle() const {
    ML_CONDITION(m_input_error != nullptr, "Input Error is not initialized yet");
    const auto tensor_input_device = device_tensor_of(m_input_error);
    ML_CONDITION(tensor_input_device != nullptr);
    return shared_handle(tensor_input_device);
}

void* DenoiserModel::get_input_radiance_handle() const {
    ML_CONDITION(m_input_radiance != nullptr, "Input Radiance is not initialized yet");
    const auto tensor_input_device = device_tensor_of(m_input_radiance);
    ML_CONDITION(tensor_input_device != nullptr);
    return shared_handle(tensor_input_device);
}

void* DenoiserModel::get_output_radiance_handle() const {
    ML_CONDITION(m_output_radiance != nullptr, "Output Radiance is not initialized yet");
    const auto tensor_output_device = device_tensor_of(m_output_radiance);
    ML_CONDITION(tensor_output_device != nullptr);
    return shared_handle(tensor_output_device);
}

// A host feature's descriptor must be a tensor of Float or Float16. A macro, so that each check's condition text
// names the descriptor it tests.
#define DENOISER_HOST_DESCRIPTOR_CHECK(descriptor, message)                                        \
    ML_CONDITION(descriptor.type() == OrvelQuorra::QuorraFeatureType::Tensor);                     \
    ML_CONDITION(descriptor.tensorDescriptor().tensorType() == OrvelQuorra::DataType::Float ||     \
                     descriptor.tensorDescriptor().tensorType() == OrvelQuorra::DataType::Float16, \
                 message)
// A macro too, so that the condition texts hold the message itself.
#define DENOISER_HOST_INPUT_MESSAGE "DenoiserModel: Only float32 and float16 input tensors are currently supported!"

// Makes the four tensors in host memory, checking each descriptor just before its feature is made.
// upload_host_io() and get_result_host_io() then work directly in these tensors.
void DenoiserModel::prepare_host_io() {
    const OrvelQuorra::ModelFeatureDescriptor feature_desc = quorra_core().get_input_descriptor(0);
    const OrvelQuorra::ModelFeatureDescriptor error_desc = quorra_core().get_input_descriptor(1);
    const OrvelQuorra::ModelFeatureDescriptor radiance_desc = quorra_core().get_input_descriptor(2);
    const OrvelQuorra::ModelFeatureDescriptor output_desc = quorra_core().get_output_descriptor(0);

    DENOISER_HOST_DESCRIPTOR_CHECK(feature_desc, DENOISER_HOST_INPUT_MESSAGE);
    m_input_feature = make_feature_for_descriptor(feature_desc);
    DENOISER_HOST_DESCRIPTOR_CHECK(error_desc, DENOISER_HOST_INPUT_MESSAGE);
    m_input_error = make_feature_for_descriptor(error_desc);
    DENOISER_HOST_DESCRIPTOR_CHECK(radiance_desc, DENOISER_HOST_INPUT_MESSAGE);
    m_input_radiance = make_feature_for_descriptor(radiance_desc);
    DENOISER_HOST_DESCRIPTOR_CHECK(output_desc,
                                   "DenoiserModel: Only float32 and float16 output tensors are currently supported!");
    m_output_radiance = make_feature_for_descriptor(output_desc);

    // Binding comes last because it takes the features assigned above. Replacing one of them later
    // without binding again would leave evaluate() working on the earlier object.
    binding = quorra_core().bind_model({m_input_feature, m_input_error, m_input_radiance}, m_output_radiance);
}

#undef DENOISER_HOST_DESCRIPTOR_CHECK
#undef DENOISER_HOST_INPUT_MESSAGE

// Makes the four tensors on the model's own device, for use through the shared handles or through
// the device upload and result methods. The two arrays run in parallel: entry i of members
// receives the tensor described by entry i of descriptors, so their orders must stay equal.
void DenoiserModel::prepare_device_io() {
    const OrvelQuorra::ModelFeatureDescriptor descriptors[] = {
        quorra_core().get_input_descriptor(0), quorra_core().get_input_descriptor(1),
        quorra_core().get_input_descriptor(2), quorra_core().get_output_descriptor(0)};
    std::shared_ptr<QuorraFeature>* members[] = {&m_input_feature, &m_input_error, &m_input_radiance,
                                                 &m_output_radiance};
    // The first input's type is used for all four tensors, while each keeps its own shape.
    const DataType type = descriptors[0].tensorDescriptor().tensorType();
    OrvelQuorra::Device* device = quorra_core().model().getDeviceRawPointer();
    for (size_t i = 0; i < std::size(descriptors); ++i) {
        auto tensor = OrvelQuorra::DeviceTensor::create(type, descriptors[i].tensorDescriptor().shape(), device, true);
        *members[i] = std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptors[i], std::move(tensor));
    }
    binding = quorra_core().bind_model({m_input_feature, m_input_error, m_input_radiance}, m_output_radiance);
}

// Writes straight into the tensors that are already bound, so the next evaluate() sees the new
// pixels without another bind.
void DenoiserModel::upload_host_io(const std::vector<ImageAccessor>& i_input_features,
                                   const ImageAccessor& i_input_error, const ImageAccessor& i_input_radiance,
                                   const SourceTargetTileMapping& i_tiles) {
    ML_CONDITION(i_input_features.size() == num_feature_images);
    // Host tensors exist only after `prepare_host_io`; device tensors have no host memory to copy into.
    for (const auto* member : {&m_input_feature, &m_input_error, &m_input_radiance}) {
        // The order of the tests matters: the pointer is checked before asTensor(), and the tensor
        // before onDevice(), so a missing prepare step ends in the message and not in a null
        // dereference.
        ML_CONDITION(*member != nullptr && (*member)->asTensor() != nullptr && !(*member)->asTensor()->onDevice(),
                     "DenoiserModel: upload_host_io() needs prepare_host_io() first");
    }
    upload_features(*m_input_feature->asTensor(), i_input_features, i_tiles);
    upload_image(*m_input_error->asTensor(), i_input_error, 0, image_channels, i_tiles);
    upload_image(*m_input_radiance->asTensor(), i_input_radiance, 0, image_channels, i_tiles);
}

// Fills a host tensor per input and transfers it to the device tensor made by prepare_device_io().
// The method can be const because it changes the contents behind the feature members, not the
// members themselves.
void DenoiserModel::upload_device_io(const std::vector<ImageAccessor>& i_input_features,
                                     const ImageAccessor& i_input_error, const ImageAccessor& i_input_radiance,
                                     const SourceTargetTileMapping& i_tiles) const {
    ML_CONDITION(m_input_feature != nullptr, "Input Feature is not initialized yet");
    ML_CONDITION(m_input_feature->asTensor() != nullptr, "Input Feature is expected to be a tensor");
    ML_CONDITION(m_input_feature->asTensor()->dataType() == OrvelQuorra::DataType::Float ||
                     m_input_feature->asTensor()->dataType() == OrvelQuorra::DataType::Float16,
                 "upload_device_io() only supports float32 or float16 models");
    ML_CONDITION(i_input_features.size() == num_feature_images);
    const std::shared_ptr<QuorraFeature> members[] = {m_input_feature, m_input_error, m_input_radiance};
    // All inputs are checked before the first transfer, so a missing one is reported while the
    // device still holds its old contents unchanged.
    for (const auto& member : members) {
        ML_CONDITION(member != nullptr && member->asTensor() != nullptr && device_tensor_of(member) != nullptr,
                     "DenoiserModel: upload_device_io() needs prepare_device_io() first");
    }
    OrvelQuorra::Device* device = quorra_core().model().getDeviceRawPointer();
    const DataType element_type = m_input_feature->asTensor()->dataType();
    for (size_t i = 0; i < std::size(members); ++i) {
        // The same descriptor shape was used to make the device tensor, so the staging buffer has
        // the matching number of elements.
        const TensorShape shape = quorra_core().get_input_descriptor(i).tensorDescriptor().shape();
        // The transfer below is given a bare buffer without type or size, so the staging type has
        // to equal the device tensor's; the error input therefore uses its own tensor's type.
        // Being local to the loop, one staging tensor exists at a time.
        OrvelQuorra::Tensor staging(i == 1 ? members[i]->asTensor()->dataType() : element_type, shape);
        if (i == 0) {
            upload_features(staging, i_input_features, i_tiles);
        } else {
            upload_image(staging, i == 1 ? i_input_error : i_input_radiance, 0, image_channels, i_tiles);
        }
        // A transfer that fails would leave the previous tile's pixels to be denoised again.
        const OrvelQuorra::QuorraStatus status =
            device_tensor_of(members[i])->updateResourceData(device, staging.buffer());
        // Inputs sent before the failing one stay on the device, so after this exception the whole
        // tile has to be uploaded again before evaluating.
        if (!status.ok())
            throw MLException("DenoiserModel: uploading an input failed", quorra_core().model_info(), status);
    }
}

// Checks that a binding exists, not that pixels were uploaded: the model runs on whatever the
// bound inputs hold. The result lands in m_output_radiance, which the get_result methods read.
void DenoiserModel::evaluate() {
    ML_CONDITION(binding != nullptr, "DenoiserModel: evaluate() needs a prepare step first");
    quorra_core().evaluate_unary_model(binding);
}

// Call after evaluate(). Both Float and Float16 outputs pass the check, and the target receives
// float samples in either case.
void DenoiserModel::get_result_host_io(const ImageAccessorWritable& o_target,
                                       const SourceTargetTileMapping& i_tiles) const {
    ML_CONDITION(m_output_radiance != nullptr, "Output Feature is not initialized yet");
    ML_CONDITION(m_output_radiance->asTensor() != nullptr, "Output Feature is expected to be a tensor");
    ML_CONDITION(is_float_type(m_output_radiance->asTensor()->dataType()),
                 "get_result_host_io() only supports float32 models");
    ML_CONDITION(!m_output_radiance->asTensor()->onDevice(),
                 "DenoiserModel: get_result_host_io() needs prepare_host_io() first");
    copy_result(tensor_of(m_output_radiance), o_target, i_tiles);
}

void DenoiserModel::get_result_device_io(const ImageAccessorWritable& o_target,
                                         const SourceTargetTileMapping& i_tiles) const {
    ML_CONDITION(m_output_radiance != nullptr, "Output Feature is not initialized yet");
    ML_CONDITION(m_output_radiance->asTensor() != nullptr, "Output Feature is expected to be a tensor");
    ML_CONDITION(is_float_type(m_output_radiance->asTensor()->dataType()),
                 "get_result_device_io() only supports float32 models");
    // Null here means that the last prepare step was the host one, so there is nothing on the
    // device to fetch.
    const auto device_tensor = device_tensor_of(m_output_radiance);
    ML_CONDITION(device_tensor != nullptr, "DenoiserModel: get_result_device_io() needs prepare_device_io() first");
    // Has the device tensor's type and the output's shape, because the fetch writes raw elements
    // into the buffer and copy_result() then interprets them by the staging tensor's type.
    OrvelQuorra::Tensor staging(device_tensor->dataType(),
                                quorra_core().get_output_descriptor(0).tensorDescriptor().shape());
    const OrvelQuorra::QuorraStatus status =
        device_tensor->fetchResourceData(quorra_core().model().getDeviceRawPointer(), staging.buffer());
    // Thrown before copy_result(), so a failed download leaves the target image as it was.
    if (!status.ok())
        throw MLException("DenoiserModel: downloading the result failed", quorra_core().model_info(), status);
    copy_result(staging, o_target, i_tiles);
}

} // namespace ml_engine
