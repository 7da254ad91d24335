#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "libs/ml/core/DataType.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/core/TensorDescriptor.h"
#include "libs/ml/core/TensorShape.h"
#include "libs/ml/models/adapters/ChannelMappingUtils.h"
#include "libs/ml/models/adapters/HalfConversion.h"
#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TilingUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

/// The width in bits of one tensor element.
enum class FloatBits : uint8_t { Float16 = 16, Float32 = 32 };

/// Width, height and channel count of a planar tensor, in that order.
using PlanarDimensions = std::tuple<std::size_t, std::size_t, std::size_t>;

/// 32 for `Int32` and `Float`, 16 for `Float16`; any other type is refused.
FloatBits bits_per_pixel_from_quorra_data_type(OrvelQuorra::DataType i_data_type);

/// Whether a dimension is variable (exactly -1).
bool is_variable_shape(const OrvelQuorra::TensorShape& shape);
bool is_variable_shape(const std::vector<int64_t>& dimensions);

/// The planar dimensions of a [length], NC, CHW or NCHW shape with a batch of 1. Negative dimensions are refused.
PlanarDimensions get_planar_tensor_dimensions(const std::vector<int64_t>& dimensions);
/// The planar dimensions of a view's actual shape.
PlanarDimensions get_planar_tensor_dimensions(const MLTensorReadable& i_tensor);
/// The channel count of a view's actual shape.
std::size_t get_planar_tensor_channel_count(const MLTensorReadable& i_tensor);

/// [channels, height, width], or [1, channels, height, width] with a batch size, which must be 1.
OrvelQuorra::TensorShape tensor_shape_from_image_dimensions(const PlanarDimensions& dimensions,
                                                            std::optional<std::size_t> batch_size);

/// A copy of `actual` when it is concrete and fits `declared`, whose -1 dimensions accept any positive size.
OrvelQuorra::TensorShape verify_actual_shape(const OrvelQuorra::TensorShape& declared,
                                             const OrvelQuorra::TensorShape& actual);

/// Refuses a tensor whose byte size is not that of one planar image of `i_actual_shape`.
void check_tensor_memory(const OrvelQuorra::ITensor& tensor, const OrvelQuorra::TensorShape& i_actual_shape);

/// The tensor description of a tensor feature; other features are refused.
OrvelQuorra::TensorDescriptor get_tensor_descriptor(const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor);

/// A required tensor feature of shape [channels, height, width].
OrvelQuorra::ModelFeatureDescriptor make_default_planar_tensor_feature_descriptor(FloatBits bits,
                                                                                  const PlanarDimensions& dimensions);
/// A required tensor feature of shape [channels, -1, -1].
OrvelQuorra::ModelFeatureDescriptor make_default_planar_variable_image_size_tensor_feature_descriptor(
    FloatBits bits, std::size_t i_channel_count);

/// The tensor's bytes as elements of `T`. Only the width of the tensor's element type is compared with `T`'s, so a
/// float view accepts any 4-byte type. A tensor without memory for its bytes, such as a variable tensor whose shape
/// is not fixed yet, is refused.
template <typename T>
std::span<const T> tensor_data_span(const OrvelQuorra::ITensor& i_tensor) {
    const auto input_tensor_bytesize = nerisupport::safe_cast<std::size_t>(i_tensor.bytes());
    ML_CONDITION(input_tensor_bytesize % sizeof(T) == 0);
    ML_CONDITION(OrvelQuorra::SizeOfDataType(i_tensor.dataType()) == sizeof(T));
    ML_CONDITION(input_tensor_bytesize == 0 || i_tensor.buffer() != nullptr, "The tensor holds no memory to view");
    return {reinterpret_cast<const T*>(i_tensor.buffer()), input_tensor_bytesize / sizeof(T)};
}
/// The number of `T` elements in the tensor's bytes, under the checks of `tensor_data_span`.
template <typename T>
std::size_t tensor_element_count(const OrvelQuorra::ITensor& i_tensor) {
    return tensor_data_span<T>(i_tensor).size();
}
/// The same over a tensor that is written.
template <typename T>
std::span<T> tensor_data_span(OrvelQuorra::ITensor& i_tensor) {
    const std::span<const T> view = tensor_data_span<T>(static_cast<const OrvelQuorra::ITensor&>(i_tensor));
    return {const_cast<T*>(view.data()), view.size()};
}

/// Copies the source tile of an interleaved float32 or float16 image into the target tile of a planar span through
/// the channel map (image channel, tensor plane), converting each sample; any other depth is refused. Source pixels
/// outside the image are read mirrored when `mirror` is set, else clamped to the edge. Instances: float, double and
/// half targets.
template <typename Target>
void copy_chunky_span_to_planar_tensor(std::span<Target> o_target, uint64_t i_target_channel_count,
                                       const ChunkyToPlanarMap& i_channel_map, const ImageAccessor& i_image,
                                       const SourceTargetTileMapping& i_target_source_tiles, bool mirror);

/// Copies the source tile of a planar Float, Double or Float16 tensor into the target tile of an interleaved span
/// through the channel map (image channel, tensor plane), clamping at the tensor's edges. Another element type
/// throws `std::runtime_error`. Instances: float and half targets.
template <typename Target>
void copy_planar_quorra_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                              const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                              const SourceTargetTileMapping& i_target_source_tiles);

/// The same for a tensor whose element type must be `Element` (float, double or half).
template <typename Element, typename Target>
void copy_typed_planar_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                             const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                             const SourceTargetTileMapping& i_target_source_tiles);

} // namespace ml_engine
