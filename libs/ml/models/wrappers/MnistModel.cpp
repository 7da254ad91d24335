/*
 * Copies a grayscale image into the input tensor of a ten-class model, runs the model once and
 * returns the index of the highest score as the digit. The element type is known only at run time,
 * and separately for input and output, so each side switches to a float or double template. The
 * asynchronous form runs the same prediction through std::async.
 */
#include "libs/ml/models/wrappers/MnistModel.h"

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLPixelTile.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

namespace {

using OrvelQuorra::DataType;

[[noreturn]] void unsupported_format() {
    throw std::runtime_error("Unsupported tensor format, only double/float are supported");
}

template <typename T>
void fill_tensor_from_grayscale_image(OrvelQuorra::ITensor& o_tensor, const ImageAccessor& i_image) {
    const std::span<T> target = tensor_data_span<T>(o_tensor);
    const ChunkyToPlanarMap channel_map{{chunky_index_t{0}, planar_index_t{0}}};
    const nerisupport::MLPixelTile tile(get_width(i_image), get_height(i_image));
    // Source and target get the same tile at the image's own size, so the copy neither shifts nor
    // scales.
    copy_chunky_span_to_planar_tensor(target, 1, channel_map, i_image, {tile, tile}, false);
}

template <typename T>
std::size_t argmax_probability(std::span<const T> i_span) {
    ML_CONDITION(i_span.data() != nullptr);
    ML_CONDITION(!i_span.empty());
    // Starting from lowest() rather than min(), which is the smallest positive value for floats,
    // lets negative scores win.
    T best = std::numeric_limits<T>::lowest();
    std::size_t index = 0;
    for (std::size_t i = 0; i < i_span.size(); ++i) {
        const T value = i_span[i];
        // A NaN compares false with everything and would be passed over silently, so it is refused
        // here.
        ML_CONDITION(std::isfinite(value), "Probability value must be a valid float");
        // The strict comparison keeps the earlier index on a tie: 0.1, 0.7, 0.7 gives 1.
        if (value > best) {
            best = value;
            index = i;
        }
    }
    return index;
}

template <typename T>
std::size_t best_digit(const OrvelQuorra::ITensor& tensor) {
    const std::span<const T> result_buffer = tensor_data_span<T>(tensor);
    ML_POSTCONDITION(result_buffer.size() == 10);
    return argmax_probability(result_buffer);
}

} // namespace

MnistModel::MnistModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

MnistModel::~MnistModel() = default;

int32_t MnistModel::predict(const ImageAccessor& i_input_image) const {
    const auto input = make_feature_for_descriptor(quorra_core().get_input_descriptor(0));
    ML_CONDITION(get_channel_count(i_input_image) == 1, "Input image must be single-component (grayscale)");
    OrvelQuorra::ITensor& input_tensor = *input->asTensor();
    switch (input_tensor.dataType()) {
        case DataType::Float: fill_tensor_from_grayscale_image<float>(input_tensor, i_input_image); break;
        case DataType::Double: fill_tensor_from_grayscale_image<double>(input_tensor, i_input_image); break;
        default: unsupported_format();
    }

    const auto output = quorra_core().run_unary_model(input);
    const std::shared_ptr<const OrvelQuorra::ITensor> output_tensor = output->asTensor();
    ML_POSTCONDITION(output_tensor != nullptr);
    const OrvelQuorra::TensorShape& output_shape = output_tensor->shape();
    // Accepts a flat shape such as {10} as well as one with a batch axis such as {1, 10}.
    ML_POSTCONDITION(output_shape.dimension() == 1 || output_shape.dimension() == 2);
    ML_POSTCONDITION(output_shape.size() == 10);

    std::size_t digit = 0;
    switch (output_tensor->dataType()) {
        case DataType::Float: digit = best_digit<float>(*output_tensor); break;
        case DataType::Double: digit = best_digit<double>(*output_tensor); break;
        default: unsupported_format();
    }
    return nerisupport::safe_cast<int32_t>(digit);
}

std::future<int32_t> MnistModel::predict_async(const ImageAccessor& i_input_image) const {
    // The accessor is captured by value because the reference parameter may end before the task
    // runs; the model is captured as a pointer.
    return std::async(std::launch::async, [this, image = i_input_image] { return predict(image); });
}

} // namespace ml_engine
