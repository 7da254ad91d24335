/*
 * Copies point clouds into an input tensor, runs the core's model on it and copies the embeddings
 * out as floats; apart from that, it builds metadata for a model held in memory. Control starts in
 * predict, which settles the input's shape, has fill_point_cloud_tensor clear and fill the tensor,
 * runs the core and passes the output to copy_embeddings_out. Both copy helpers take Float16 and
 * Float tensors, and check sizes and tensor memory before they copy. The two ways through predict
 * differ in who sets the batch: the model's declared shape, or the caller's counts in a single
 * run.
 */
#include "libs/ml/models/wrappers/Zazir2IzudoModel.h"

#include <algorithm>
#include <cstring>

#include "libs/ml/core/Feature.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/PlanarAndChunky.h"
#include "libs/ml/models/wrappers/ModelHashText.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLPixelTile.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

namespace {

using nerisupport::safe_cast;
using OrvelQuorra::DataType;

constexpr int64_t kMetadataBatch = 24;
constexpr int64_t kMetadataPoints = 2048;
// Besides the declared input shape, this fixes the layout of the caller's data: three consecutive
// floats per point, whatever the tensor's last dimension is.
constexpr int64_t kCoordinates = 3;
constexpr int64_t kEmbeddingLength = 1024;

OrvelQuorra::ModelFeatureDescriptor tensor_feature(const std::string& name, const OrvelQuorra::TensorShape& shape,
                                                   DataType type) {
    return {OrvelQuorra::QuorraFeatureType::Tensor, true, name, "",
            OrvelQuorra::TensorDescriptor("", shape, false, type)};
}

/// Products of sizes from the caller, formed where they cannot wrap.
unsigned __int128 wide(uint64_t value) {
    // Widening one operand is enough, provided that it comes first: the product is evaluated from
    // the left, so each later factor is widened too. With 2^62 particles, 3 coordinates and 4
    // clouds the product is 3 * 2^64, which 64 bits would hold as 0 and so let an empty span pass.
    return value;
}

// Bytes per element, and at the same time the check on the tensor's type: a type other than these
// two fails the condition here.
uint64_t element_size(DataType type) {
    switch (type) {
        case DataType::Float16: return sizeof(half_float);
        case DataType::Float: return sizeof(float);
        default:
            ML_CONDITION(false, "Zazir2IzudoModel: Only float32 and float16 input tensors are currently supported!");
            return 0;
    }
}

void fill_point_cloud_tensor(std::span<const float> i_row_major_data, uint64_t num_particles, uint64_t points_copied,
                             uint64_t num_clipped_batches, OrvelQuorra::ITensor& o_tensor) {
    ML_CONDITION(o_tensor.shape().dimension() == 3, "Zazir2IzudoModel: Tensor should has 3 dimensions.");
    ML_CONDITION(i_row_major_data.size() >= wide(num_particles) * kCoordinates * num_clipped_batches,
                 "Zazir2IzudoModel: Input data is insufficient.");
    // Taken before anything is written, so an unsupported type fails while the tensor is still
    // untouched.
    const uint64_t size = element_size(o_tensor.dataType());
    const auto points = safe_cast<uint64_t>(o_tensor.shape()[1]);
    const auto channels = safe_cast<uint64_t>(o_tensor.shape()[2]);
    // Elements that one cloud takes in the tensor, and so the distance between clouds: 2048 points
    // of 3 channels give 6144.
    const uint64_t row_elements = points * channels;
    const auto tensor_elements = safe_cast<uint64_t>(o_tensor.shape().size());
    // The clearing below writes the whole shape, not just the clouds that are filled, so the
    // buffer has to hold all of it.
    ML_CONDITION(safe_cast<uint64_t>(o_tensor.bytes()) >= tensor_elements * size && o_tensor.buffer() != nullptr,
                 "Zazir2IzudoModel: Tensor memory is smaller than its shape.");
    // Fewer clouds than the tensor's batch are allowed; more would be written past its end.
    ML_CONDITION(safe_cast<int64_t>(num_clipped_batches) <= o_tensor.shape()[0],
                 "Zazir2IzudoModel: Tensor batch dimension is insufficient.");
    // Rows past points_copied and clouds past num_clipped_batches are not written again, so this
    // is what pads them. All bits zero read as 0.0 in both element types.
    std::memset(o_tensor.buffer(), 0, tensor_elements * size);

    const ChannelIndexMap channel_map = make_index_sequence(channels, 0);
    // One cloud is copied as an image one pixel high: each point is a pixel and its coordinates
    // are the interleaved channels.
    const nerisupport::MLPixelTile tile(points_copied, 1);
    for (uint64_t i = 0; i < num_clipped_batches; ++i) {
        // Clouds lie back to back in the source: with 1000 particles, cloud 2 starts at float
        // 6000. The size check above keeps the last of them inside the span.
        const std::span<const float> source =
            i_row_major_data.subspan(i * num_particles * kCoordinates, num_particles * kCoordinates);
        switch (o_tensor.dataType()) {
            case DataType::Float16: {
                // The cast comes before the offset, so the offset counts elements and not bytes:
                // at 6144 elements a cloud, cloud 2 starts at element 12288, which is byte 24576
                // for half floats.
                const std::span<half_float> target(reinterpret_cast<half_float*>(o_tensor.buffer()) + i * row_elements,
                                                   row_elements);
                copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Chunky, TilePadding::Clamp, float,
                                        half_float>(target, channels, tile, source, kCoordinates, tile, channel_map);
                break;
            }
            case DataType::Float: {
                const std::span<float> target(reinterpret_cast<float*>(o_tensor.buffer()) + i * row_elements,
                                              row_elements);
                copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Chunky, TilePadding::Clamp, float, float>(
                    target, channels, tile, source, kCoordinates, tile, channel_map);
                break;
            }
            default: element_size(o_tensor.dataType());
        }
    }
}

void copy_embeddings_out(const OrvelQuorra::ITensor& i_tensor, uint64_t num_clipped_batches, uint64_t output_vec_length,
                         std::span<float> o_row_major_data) {
    // The rank is tested first, because a shape without dimensions has no batch to read. A larger
    // batch is accepted, as a padded run returns embeddings for its empty clouds too.
    ML_CONDITION(i_tensor.shape().dimension() > 0 && i_tensor.shape()[0] >= safe_cast<int64_t>(num_clipped_batches),
                 "Zazir2IzudoModel: Tensor batch dimension is insufficient.");
    ML_CONDITION(o_row_major_data.size() >= wide(output_vec_length) * num_clipped_batches,
                 "Zazir2IzudoModel: Output buffer is insufficient.");
    // The embeddings are copied as a one-channel image, a row per cloud, so cloud i is read from
    // and written to element i * output_vec_length.
    const nerisupport::MLPixelTile tile(safe_cast<int>(output_vec_length), safe_cast<int>(num_clipped_batches));
    const uint64_t count = output_vec_length * num_clipped_batches;
    const ChannelIndexMap channel_map = make_index_sequence(1, 0);
    const DataType type = i_tensor.dataType();
    // An output of another type would be read as floats of the wrong width.
    ML_CONDITION(type == DataType::Float16 || type == DataType::Float,
                 "Zazir2IzudoModel: Only float32 and float16 output tensors are currently supported!");
    // Only the values that will be read have to be there, so the tensor may be larger than this.
    ML_CONDITION(i_tensor.buffer() != nullptr && safe_cast<uint64_t>(i_tensor.bytes()) >= count * element_size(type),
                 "Zazir2IzudoModel: Output tensor holds fewer values than the embeddings.");
    if (type == DataType::Float16) {
        const std::span<const half_float> source(reinterpret_cast<const half_float*>(i_tensor.buffer()), count);
        copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Chunky, TilePadding::Clamp, half_float, float>(
            o_row_major_data, 1, tile, source, 1, tile, channel_map);
    } else {
        // The span ends after the last real cloud, which leaves the embeddings of padding clouds
        // behind.
        const std::span<const float> source(reinterpret_cast<const float*>(i_tensor.buffer()), count);
        copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Chunky, TilePadding::Clamp, float, float>(
            o_row_major_data, 1, tile, source, 1, tile, channel_map);
    }
}

/// `count` elements of `data` from `start`, cut short at its end.
std::span<const float> clipped(std::span<const float> data, uint64_t start, uint64_t count) {
    // Keeps the subtraction below from wrapping and subspan from getting an offset past the end.
    // For 10 elements, a start of 8 and a count of 6 give the last 2; a start of 12 gives none.
    if (start >= data.size()) return {};
    return data.subspan(start, std::min<uint64_t>(count, data.size() - start));
}

} // namespace

Zazir2IzudoModel::Zazir2IzudoModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

Zazir2IzudoModel::~Zazir2IzudoModel() = default;

std::shared_ptr<OrvelQuorra::ModelMetadata> Zazir2IzudoModel::make_metadata(const uint8_t* data, uint64_t size,
                                                                            OrvelQuorra::DataType type) {
    // The id depends on the bytes alone, so the same model gets the same id and name each time,
    // whatever type is asked for.
    const std::string id = "SHS_" + model_hash_text(data, size);

    OrvelQuorra::ModelComponent component;
    component.type = "memory_stream";
    // With no bytes the buffer stays empty and no arithmetic is done on the pointer.
    if (size > 0) component.buffer.assign(data, data + size);

    OrvelQuorra::ModelTarget target;
    target.type = OrvelQuorra::QuorraModelType::WinML;
    target.components.push_back(std::move(component));
    target.inputNames = {"input"};
    target.outputNames = {"output"};
    target.inputs = {tensor_feature("input", {kMetadataBatch, kMetadataPoints, kCoordinates}, type)};
    target.outputs = {tensor_feature("output", {kMetadataBatch, kEmbeddingLength}, type)};

    auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
    metadata->setId(id);
    metadata->setName(id);
    metadata->setVersion(0);
    metadata->setTargets({{OrvelQuorra::QuorraModelType::WinML, std::move(target)}});
    return metadata;
}

uint64_t Zazir2IzudoModel::get_output_vector_length() const {
    // Dimension 1 exists only from rank 2 on, so the rank is checked before it is read.
    ML_CONDITION(quorra_core().get_output_descriptor().tensorDescriptor().shape().dimension() >= 2);
    return safe_cast<uint64_t>(quorra_core().get_output_descriptor().tensorDescriptor().shape()[1]);
}

void Zazir2IzudoModel::predict(const std::span<const float>& i_row_major_data, uint64_t num_particles,
                               std::span<float> o_output_vector, bool use_fixed_batches, uint64_t num_batches) const {
    // A copy, since the run without fixed batches replaces its tensor descriptor and the core's
    // own must stay as it is.
    OrvelQuorra::ModelFeatureDescriptor input = quorra_core().get_input_descriptor(0);
    // The product is formed wide, so that no count of batches wraps it past the check; the condition reads as the
    // plain product.
    ML_CONDITION_CHECK(Precondition, "ML_CONDITION(o_output_vector.size() >= get_output_vector_length() * num_batches)",
                       o_output_vector.size() >= wide(get_output_vector_length()) * num_batches);
    const uint64_t length = get_output_vector_length();
    const OrvelQuorra::TensorShape shape = input.tensorDescriptor().shape();
    ML_CONDITION(shape.dimension() == 3, "Zazir2IzudoModel: Tensor should has 3 dimensions.");
    // Without clouds the model is not run and the output stays as it was, but the checks above
    // still apply.
    if (num_batches == 0) return;

    if (use_fixed_batches) {
        // A batch of 0 would take no cloud a run and never finish.
        ML_CONDITION(shape[0] > 0 && shape[1] > 0 && shape[2] > 0,
                     "Zazir2IzudoModel: Fixed batches need a model input of fixed, positive dimensions.");
        const auto batch = safe_cast<uint64_t>(shape[0]);
        const auto points = safe_cast<uint64_t>(shape[1]);
        const auto channels = safe_cast<uint64_t>(shape[2]);
        const uint64_t copied = std::min(points, num_particles);
        // Division rounded up, so that a partly filled batch gets a run too: 50 clouds in batches
        // of 24 give 73 / 24 = 3 runs.
        const uint64_t runs = (num_batches + batch - 1) / batch;
        for (uint64_t run = 0; run < runs; ++run) {
            // Full batches until the last run, which takes what is left: of 50 clouds, run 2 takes
            // min(24, 50 - 48) = 2.
            const uint64_t clouds = std::min(batch, num_batches - run * batch);
            const std::span<const float> slice =
                clipped(i_row_major_data, run * batch * points * channels, clouds * points * channels);
            const std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> feature = make_feature_for_descriptor(input);
            fill_point_cloud_tensor(slice, num_particles, copied, clouds, *feature->asTensor());
            const auto output = quorra_core().run_unary_model(feature);
            const auto tensor = output->asTensor();
            ML_CONDITION(tensor != nullptr, "Feature does not contain a tensor!");
            // The offset counts whole batches, as every run before this one was full: with a
            // length of 1024, run 2 writes from float 49152. The clouds of all runs add up to
            // num_batches, so the size checked at the start covers each of these spans.
            copy_embeddings_out(*tensor, clouds, length,
                                o_output_vector.subspan(run * batch * length, clouds * length));
        }
        return;
    }

    // Only the batch and the points are replaced; the last dimension stays as declared. For 5
    // clouds of 1000 points, a declared [24, 2048, 3] becomes [5, 1000, 3].
    OrvelQuorra::TensorShape whole = shape;
    whole[0] = safe_cast<int64_t>(num_batches);
    whole[1] = safe_cast<int64_t>(num_particles);
    const OrvelQuorra::TensorDescriptor& declared = input.tensorDescriptor();
    input.mTensorDescriptor = OrvelQuorra::TensorDescriptor(declared.name(), whole, false, declared.tensorType());
    const std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> feature = make_feature_for_descriptor(input);
    // The tensor was made to the caller's counts, so every row is filled and no padding remains.
    fill_point_cloud_tensor(i_row_major_data, num_particles, num_particles, num_batches, *feature->asTensor());
    const auto output = quorra_core().run_unary_model(feature);
    const auto tensor = output->asTensor();
    ML_CONDITION(tensor != nullptr, "Feature does not contain a tensor!");
    copy_embeddings_out(*tensor, num_batches, length, o_output_vector);
}

} // namespace ml_engine
