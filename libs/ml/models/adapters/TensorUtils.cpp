#include "libs/ml/models/adapters/TensorUtils.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <type_traits>

#include "libs/ml/models/Conditions.h"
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

} // namespace ml_engine
