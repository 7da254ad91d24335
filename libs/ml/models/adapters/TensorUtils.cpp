#include "libs/ml/models/adapters/TensorUtils.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/adapters/PlanarAndChunky.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

using nerisupport::safe_cast;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

/// "[d0, d1, ...]".
std::string shape_text(const std::vector<int64_t>& dimensions) {
    std::string text = "[";
    for (std::size_t i = 0; i < dimensions.size(); ++i)
        text += (i ? ", " : "") + std::to_string(dimensions[i]);
    return text + "]";
}

DataType data_type_from_float_bits(FloatBits i_float_bits) {
    switch (i_float_bits) {
        case FloatBits::Float16: return DataType::Float16;
        case FloatBits::Float32: return DataType::Float;
    }
    ML_CONDITION(false, "Unsupported bits per pixel " +
                            std::to_string(static_cast<std::underlying_type_t<FloatBits>>(i_float_bits)));
    return DataType::Undefined;
}

/// The fields that both default descriptors share.
OrvelQuorra::ModelFeatureDescriptor default_descriptor(const TensorShape& shape, bool variable, FloatBits bits) {
    OrvelQuorra::ModelFeatureDescriptor descriptor;
    descriptor.mName = "Test Feature Tensor";
    descriptor.mDescription = "Tensor for storing materials";
    descriptor.mType = OrvelQuorra::QuorraFeatureType::Tensor;
    descriptor.mRequired = true;
    const DataType type = data_type_from_float_bits(bits);
    descriptor.mTensorDescriptor = OrvelQuorra::TensorDescriptor("Tensor for storing materials", shape, variable, type);
    return descriptor;
}

} // namespace

FloatBits bits_per_pixel_from_quorra_data_type(DataType i_data_type) {
    unsigned bits_per_pixel = 0;
    switch (i_data_type) {
        case DataType::Int32:
        case DataType::Float: bits_per_pixel = 32; break;
        case DataType::Float16: bits_per_pixel = 16; break;
        default: ML_CONDITION(false, "Unsupported data type " + std::to_string(static_cast<int>(i_data_type)));
    }
    ML_POSTCONDITION(bits_per_pixel > 0, "bits_per_pixel must be > 0");
    ML_POSTCONDITION(bits_per_pixel % 8 == 0, " bits_per_pixel must be a multiple of 8");
    return static_cast<FloatBits>(bits_per_pixel);
}

bool is_variable_shape(const TensorShape& shape) {
    return is_variable_shape(shape.shapeVector());
}

bool is_variable_shape(const std::vector<int64_t>& dimensions) {
    return std::find(dimensions.begin(), dimensions.end(), -1) != dimensions.end();
}

PlanarDimensions get_planar_tensor_dimensions(const std::vector<int64_t>& dimensions) {
    for (int64_t dimension : dimensions) {
        if (dimension < 0) {
            std::ostringstream error_msg;
            error_msg << "Negative dimension value encountered in TensorShape: " << shape_text(dimensions) << "\n";
            ML_CONDITION(false, error_msg.str());
        }
    }
    std::vector<std::size_t> dims;
    for (int64_t dimension : dimensions)
        dims.push_back(safe_cast<std::size_t>(dimension));

    std::size_t input_tensor_image_width = 0;
    std::size_t input_tensor_image_height = 0;
    std::size_t input_tensor_image_channel_count = 0;
    switch (dims.size()) {
        case 1:
            ML_CONDITION(dims[0] > 0, "1D case: Expected dimension #1 to be >0 ");
            input_tensor_image_width = dims[0];
            input_tensor_image_height = 1;
            input_tensor_image_channel_count = 1;
            break;
        case 2:
            ML_CONDITION(dims[0] == 1, "NC case: Expected dimension #1 to be 1: only 1 batch mode is supported");
            ML_CONDITION(dims[1] > 0, "NC case: Expected dimension #2 (number of channels) to be > 0");
            input_tensor_image_width = 1;
            input_tensor_image_height = 1;
            input_tensor_image_channel_count = dims[1];
            break;
        case 3:
            ML_CONDITION(dims[0] > 0, "CHW case: Expected dimension #1 (number of channels) to be > 0");
            ML_CONDITION(dims[1] > 0, "CHW case: Expected dimension #2 (height) to be > 0");
            ML_CONDITION(dims[2] > 0, "CHW case: Expected dimension #3 (width) to be > 0");
            input_tensor_image_width = dims[2];
            input_tensor_image_height = dims[1];
            input_tensor_image_channel_count = dims[0];
            break;
        case 4:
            ML_CONDITION(dims[0] == 1, "NCHW case: Expected dimension #1 to be 1: only 1 batch mode is supported");
            ML_CONDITION(dims[1] > 0, "NCHW case: Expected dimension #2 (number of channels) to be > 0");
            ML_CONDITION(dims[2] > 0, "NCHW case: Expected dimension #3 (height) to be > 0");
            ML_CONDITION(dims[3] > 0, "NCHW case: Expected dimension #4 (width) to be > 0");
            input_tensor_image_width = dims[3];
            input_tensor_image_height = dims[2];
            input_tensor_image_channel_count = dims[1];
            break;
        default: {
            std::ostringstream error_msg;
            error_msg << "Unexpected Tensor dimensions encountered: " << shape_text(dimensions) << "\n"
                      << "(Expected 2/3/4 components for tensor, with batches/channelcount or "
                         "channelcount/width/height or batches/channelcount/width/height)";
            ML_CONDITION(false, error_msg.str());
        }
    }
    ML_POSTCONDITION(input_tensor_image_width > 0);
    ML_POSTCONDITION(input_tensor_image_height > 0);
    ML_POSTCONDITION(input_tensor_image_channel_count > 0);
    return {input_tensor_image_width, input_tensor_image_height, input_tensor_image_channel_count};
}

PlanarDimensions get_planar_tensor_dimensions(const MLTensorReadable& i_tensor) {
    const TensorShape& tensor_shape = i_tensor.actual_shape();
    ML_CONDITION(tensor_shape.valid());
    return get_planar_tensor_dimensions(tensor_shape.shapeVector());
}

std::size_t get_planar_tensor_channel_count(const MLTensorReadable& i_tensor) {
    return std::get<2>(get_planar_tensor_dimensions(i_tensor));
}

TensorShape tensor_shape_from_image_dimensions(const PlanarDimensions& dimensions,
                                               std::optional<std::size_t> batch_size_given) {
    const auto width = safe_cast<int64_t>(std::get<0>(dimensions));
    const auto height = safe_cast<int64_t>(std::get<1>(dimensions));
    const auto channel_count = safe_cast<int64_t>(std::get<2>(dimensions));
    ML_CONDITION(width > 0);
    ML_CONDITION(height > 0);
    ML_CONDITION(channel_count > 0);
    if (batch_size_given) {
        const auto batch_size = safe_cast<int64_t>(*batch_size_given);
        ML_CONDITION(batch_size == 1, "Batch size is only supported when it's 1, for now");
        return TensorShape(batch_size, channel_count, height, width);
    }
    return TensorShape(channel_count, height, width);
}

TensorShape verify_actual_shape(const TensorShape& declared, const TensorShape& actual) {
    const std::vector<int64_t> d = declared.shapeVector();
    const std::vector<int64_t> a = actual.shapeVector();
    std::ostringstream error_msg;
    if (d.size() != a.size()) {
        error_msg << "Dimension size mismatch: \n"
                  << "_Declared_ shape " << shape_text(d) << " has " << d.size() << " dimensions\n"
                  << "_Actual_ shape " << shape_text(a) << " has " << a.size() << " dimensions\n";
        ML_CONDITION(false, error_msg.str());
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (a[i] == -1) {
            error_msg << "Invalid _Actual_ shape " << shape_text(a)
                      << ": a dimension cannot be variable, but value at index " << i << " is " << a[i];
            ML_CONDITION(false, error_msg.str());
        }
        if (d[i] == -1) {
            if (a[i] <= 0) {
                error_msg << "Invalid _Actual_ " << shape_text(a) << " dimension value at index " << i << " : " << a[i];
                ML_CONDITION(false, error_msg.str());
            }
        } else if (a[i] != d[i]) {
            error_msg << "_Declared_ shape " << shape_text(d) << " is not a match with _Actual_ shape " << shape_text(a)
                      << "\n"
                      << "Fixed dimension value mismatch (index " << i << "):\n"
                      << "_Declared_ fixed dimension value is " << d[i] << "\n"
                      << "_Actual_ dimension value is " << a[i] << "\n";
            ML_CONDITION(false, error_msg.str());
        }
    }
    return actual;
}

void check_tensor_memory(const OrvelQuorra::ITensor& tensor, const TensorShape& i_actual_shape) {
    ML_CONDITION(!is_variable_shape(i_actual_shape.shapeVector()), "Shape cannot be variable");
    const auto bits = static_cast<uint64_t>(bits_per_pixel_from_quorra_data_type(tensor.dataType()));
    const auto [width, height, channels] = get_planar_tensor_dimensions(i_actual_shape.shapeVector());
    // Each factor is below 2^63; the product is tested for wrap-around as it grows.
    uint64_t expected = bits / 8;
    bool wrapped = false;
    for (uint64_t factor : {uint64_t{width}, uint64_t{height}, uint64_t{channels}}) {
        wrapped = wrapped || __builtin_mul_overflow(expected, factor, &expected);
    }
    const auto reported = safe_cast<uint64_t>(tensor.bytes());
    if (wrapped || reported != expected) {
        std::ostringstream failmsg;
        failmsg << "Inconsistent tensor/shape size relationship:\n"
                << "Tensor size is reported to be " << reported << " bytes\n"
                << "Expected <float> tensor size with dimensions " << width << "x" << height << "x" << channels
                << " should be " << (wrapped ? std::string("more than 2^64") : std::to_string(expected)) << " bytes\n"
                << reported << "!=" << (wrapped ? std::string("more than 2^64") : std::to_string(expected)) << "\n";
        ML_CONDITION(false, failmsg.str());
    }
}

OrvelQuorra::TensorDescriptor get_tensor_descriptor(const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor) {
    ML_CONDITION(i_feature_descriptor.type() == OrvelQuorra::QuorraFeatureType::Tensor,
                 "Unsupported feature type " +
                     utf8_to_ascii(OrvelQuorra::GetQuorraFeatureTypeName(i_feature_descriptor.type())) +
                     "; only Tensors are currently supported for MaterialMaps / Images");
    return i_feature_descriptor.tensorDescriptor();
}

OrvelQuorra::ModelFeatureDescriptor make_default_planar_tensor_feature_descriptor(FloatBits bits,
                                                                                  const PlanarDimensions& dimensions) {
    const auto [i_width, i_height, i_channel_count] = dimensions;
    ML_CONDITION(i_width > 0);
    ML_CONDITION(i_height > 0);
    ML_CONDITION(i_channel_count > 0);
    return default_descriptor(tensor_shape_from_image_dimensions(dimensions, std::nullopt), false, bits);
}

OrvelQuorra::ModelFeatureDescriptor make_default_planar_variable_image_size_tensor_feature_descriptor(
    FloatBits bits, std::size_t i_channel_count) {
    ML_CONDITION(i_channel_count > 0);
    return default_descriptor(TensorShape(safe_cast<int64_t>(i_channel_count), -1, -1), true, bits);
}

namespace {

template <TilePadding Padding, typename Source, typename Target>
void copy_chunky_source_to_planar(std::span<Target> o_target, uint64_t i_target_channel_count,
                                  const ChunkyToPlanarMap& i_channel_map, std::span<const Source> input_chunky_span,
                                  uint64_t i_source_channel_count, const SourceTargetTileMapping& i_tiles) {
    copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, Padding, Source, Target>(
        o_target, i_target_channel_count, i_tiles.target_tile, input_chunky_span, i_source_channel_count,
        i_tiles.source_tile, i_channel_map);
}

template <typename Source, typename Target>
void copy_chunky_source_to_planar(std::span<Target> o_target, uint64_t i_target_channel_count,
                                  const ChunkyToPlanarMap& i_channel_map, std::span<const Source> input_chunky_span,
                                  uint64_t i_source_channel_count, const SourceTargetTileMapping& i_tiles,
                                  bool mirror) {
    if (mirror)
        copy_chunky_source_to_planar<TilePadding::Mirror>(o_target, i_target_channel_count, i_channel_map,
                                                          input_chunky_span, i_source_channel_count, i_tiles);
    else
        copy_chunky_source_to_planar<TilePadding::Clamp>(o_target, i_target_channel_count, i_channel_map,
                                                         input_chunky_span, i_source_channel_count, i_tiles);
}

} // namespace

template <typename Target>
void copy_chunky_span_to_planar_tensor(std::span<Target> o_target, uint64_t i_target_channel_count,
                                       const ChunkyToPlanarMap& i_channel_map, const ImageAccessor& i_image,
                                       const SourceTargetTileMapping& i_target_source_tiles, bool mirror) {
    const uint64_t channels = get_channel_count(i_image);
    switch (get_channel_depth(i_image)) {
        case 32: {
            const std::span<const float> input_chunky_span = i_image.float_data;
            ML_CONDITION(!input_chunky_span.empty());
            copy_chunky_source_to_planar(o_target, i_target_channel_count, i_channel_map, input_chunky_span, channels,
                                         i_target_source_tiles, mirror);
            return;
        }
        case 16: {
            const std::span<const half_float> input_chunky_span = i_image.half_data;
            ML_CONDITION(!input_chunky_span.empty());
            copy_chunky_source_to_planar(o_target, i_target_channel_count, i_channel_map, input_chunky_span, channels,
                                         i_target_source_tiles, mirror);
            return;
        }
        default: ML_CONDITION(false, "To copy to planar span, image has to be float32 or float16");
    }
}

template <typename Element, typename Target>
void copy_typed_planar_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                             const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                             const SourceTargetTileMapping& i_target_source_tiles) {
    if constexpr (std::is_same_v<Element, float>)
        ML_CONDITION(i_input.tensor().dataType() == OrvelQuorra::DataType::Float,
                     "Type mismatch, Tensor is expected to be of type Float");
    else if constexpr (std::is_same_v<Element, double>)
        ML_CONDITION(i_input.tensor().dataType() == OrvelQuorra::DataType::Double,
                     "Type mismatch, Tensor is expected to be of type Double");
    else
        ML_CONDITION(i_input.tensor().dataType() == OrvelQuorra::DataType::Float16,
                     "Type mismatch, Tensor is expected to be of type Float16");

    PlanarToChunkyMap reversed_map;
    reversed_map.reserve(i_channel_map.size());
    for (const auto& [chunky, planar] : i_channel_map)
        reversed_map.emplace_back(planar, chunky);

    const auto [width, height, channel_count] = get_planar_tensor_dimensions(i_input);
    const auto input_tensor_memory = safe_cast<std::size_t>(i_input.tensor().bytes());
    // The view's construction bounds these by the tensor's own size, so the product cannot wrap.
    const std::size_t expected_tensor_memory = width * height * channel_count * sizeof(Element);
    ML_CONDITION(input_tensor_memory == expected_tensor_memory,
                 "Only contiguous tensors are implemented right now, but input_tensor_memory size " +
                     std::to_string(input_tensor_memory) + " doesn't match expected tensor memory size " +
                     std::to_string(expected_tensor_memory));
    const std::span<const Element> source = tensor_data_span<Element>(i_input.tensor());
    copy_tile_between_spans<PixelLayout::Planar, PixelLayout::Chunky, TilePadding::Clamp, Element, Target>(
        o_pixel_span, i_pixel_channel_count, i_target_source_tiles.target_tile, source, channel_count,
        i_target_source_tiles.source_tile, reversed_map);
}

template <typename Target>
void copy_planar_quorra_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                              const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                              const SourceTargetTileMapping& i_target_source_tiles) {
    ML_CONDITION(!o_pixel_span.empty(), "Cannot copy tensor data to empty span!");
    switch (i_input.tensor().dataType()) {
        case OrvelQuorra::DataType::Float16:
            copy_typed_planar_tensor_to_chunky_span<half_float>(o_pixel_span, i_pixel_channel_count, i_input,
                                                                i_channel_map, i_target_source_tiles);
            return;
        case OrvelQuorra::DataType::Float:
            copy_typed_planar_tensor_to_chunky_span<float>(o_pixel_span, i_pixel_channel_count, i_input, i_channel_map,
                                                           i_target_source_tiles);
            return;
        case OrvelQuorra::DataType::Double:
            copy_typed_planar_tensor_to_chunky_span<double>(o_pixel_span, i_pixel_channel_count, i_input, i_channel_map,
                                                            i_target_source_tiles);
            return;
        default:
            throw std::runtime_error(
                "copy_planar_quorra_tensor_to_chunky_span: Only Double/Float/Half tensors are supported");
    }
}

#define ML_PLANAR_TO_CHUNKY(ELEMENT, TARGET)                                            \
    template void copy_typed_planar_tensor_to_chunky_span<ELEMENT, TARGET>(             \
        std::span<TARGET>, uint64_t, const MLTensorReadable&, const ChunkyToPlanarMap&, \
        const SourceTargetTileMapping&);

ML_PLANAR_TO_CHUNKY(float, float)
ML_PLANAR_TO_CHUNKY(double, float)
ML_PLANAR_TO_CHUNKY(half_float, float)
ML_PLANAR_TO_CHUNKY(float, half_float)
ML_PLANAR_TO_CHUNKY(double, half_float)
ML_PLANAR_TO_CHUNKY(half_float, half_float)

#undef ML_PLANAR_TO_CHUNKY

template void copy_planar_quorra_tensor_to_chunky_span<float>(std::span<float>, uint64_t, const MLTensorReadable&,
                                                              const ChunkyToPlanarMap&, const SourceTargetTileMapping&);
template void copy_planar_quorra_tensor_to_chunky_span<half_float>(std::span<half_float>, uint64_t,
                                                                   const MLTensorReadable&, const ChunkyToPlanarMap&,
                                                                   const SourceTargetTileMapping&);

template void copy_chunky_span_to_planar_tensor<float>(std::span<float>, uint64_t, const ChunkyToPlanarMap&,
                                                       const ImageAccessor&, const SourceTargetTileMapping&, bool);
template void copy_chunky_span_to_planar_tensor<double>(std::span<double>, uint64_t, const ChunkyToPlanarMap&,
                                                        const ImageAccessor&, const SourceTargetTileMapping&, bool);
template void copy_chunky_span_to_planar_tensor<half_float>(std::span<half_float>, uint64_t, const ChunkyToPlanarMap&,
                                                            const ImageAccessor&, const SourceTargetTileMapping&, bool);

} // namespace ml_engine
