/*
 * Feeds a model the image and the full photo's size, runs it once and picks the camera parameters
 * out of the outputs by name. Angles arrive in degrees and are stored in radians, and the vertical
 * field of view is turned into a horizontal one with the full photo's aspect ratio. The result
 * starts as the caller's defaults, so an output that is absent or not finite leaves its parameter
 * as it was. Preprocessing, inference and postprocessing are timed in separate scopes.
 */
#include "libs/ml/models/wrappers/PerspectiveFieldsModel.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/ImageFeatures.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
// Both limits are in radians: 0.17453292 is 10 degrees and 2.443461 is 140 degrees.
constexpr float kLeastHorizontalFov = 0.17453292f;
constexpr float kGreatestHorizontalFov = 2.443461f;

/// The input feature of one source size: a tensor of exactly one float.
std::shared_ptr<const OrvelQuorra::QuorraFeature> size_feature(const OrvelQuorra::ModelFeatureDescriptor& descriptor,
                                                               uint64_t size, bool is_height) {
    const auto feature = make_feature_for_descriptor(descriptor);
    const std::shared_ptr<OrvelQuorra::ITensor> tensor = feature->asTensor();
    const auto memory = nerisupport::safe_cast<int64_t>(tensor->bytes());
    if (is_height) {
        const int64_t original_height_tensor_memory = memory;
        ML_CONDITION(original_height_tensor_memory == sizeof(float));
    } else {
        const int64_t original_width_tensor_memory = memory;
        ML_CONDITION(original_width_tensor_memory == sizeof(float));
    }
    // The byte check above leaves room for exactly one float, so writing index 0 fills the whole
    // tensor.
    tensor_data_span<float>(*tensor)[0] = nerisupport::safe_cast<float>(size);
    return make_input_feature_from_tensor(MLTensorWritable(tensor), descriptor);
}

/// The value of a named output: its first element, which must be a Float.
float first_value(const MLTensorReadable& output) {
    // The type is checked before the span is made, so that elements of another type are not read
    // as floats.
    ML_POSTCONDITION(output.tensor().dataType() == OrvelQuorra::DataType::Float,
                     "The model's outputs are expected to be Float");
    const std::span<const float> values = tensor_data_span<float>(output.tensor());
    ML_POSTCONDITION(!values.empty(), "The model's outputs are expected to hold a value");
    return values[0];
}

} // namespace

PerspectiveFieldsModel::PerspectiveFieldsModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

PerspectiveFieldsModel::~PerspectiveFieldsModel() = default;

std::pair<CameraParameters, MLTiming> PerspectiveFieldsModel::run(const ImageAccessor& image,
                                                                  uint64_t source_image_width,
                                                                  uint64_t source_image_height,
                                                                  const CameraParameters& defaults) const {
    MLTiming timing{};
    ML_CONDITION(source_image_width > 0, "Width must be > 0");
    ML_CONDITION(source_image_height > 0, "Height must be > 0");
    const std::size_t source_image_channels = get_channel_count(image);
    ML_CONDITION(source_image_channels == 3, "Image channel count for this model is expected to be 3");

    InputFeatureList inputs;
    {
        const MLScopedTimer preprocessing(add_to(timing.preprocessing_ms));
        inputs.push_back(make_feature_input_from_image(image, quorra_core().get_input_descriptor(0)));
        // Inputs are matched by position: descriptor 1 takes the height and descriptor 2 the
        // width, the reverse of the parameter order. Swapping them would describe a transposed
        // photo to the model.
        inputs.push_back(size_feature(quorra_core().get_input_descriptor(1), source_image_height, true));
        inputs.push_back(size_feature(quorra_core().get_input_descriptor(2), source_image_width, false));
    }
    // Declared outside the timed block because the outputs are still needed after the inference
    // timer has ended.
    OutputFeatureList outputs;
    {
        const MLScopedTimer inference(add_to(timing.inference_ms));
        outputs = quorra_core().run_model(inputs);
    }
    CameraParameters result = defaults;
    {
        const MLScopedTimer postprocessing(add_to(timing.postprocessing_ms));
        for (const std::shared_ptr<const OrvelQuorra::QuorraFeature>& feature : outputs) {
            const MLTensorReadable tensor(feature->asTensor());
            const std::string name = feature->featureDescriptor().name();
            if (name == "pitch" || name == "roll") {
                const float degrees = first_value(tensor);
                ML_LOG_VERBOSE << name << "_degrees " << degrees << "\n";
                // Skipping the assignment keeps the default, and the loop goes on with the other
                // outputs.
                if (!std::isfinite(degrees)) {
                    ML_LOG_WARNING << (name == "pitch" ? "Pitch" : "Roll")
                                   << " is not finite, keeping the default value.";
                    continue;
                }
                (name == "pitch" ? result.pitch : result.roll) = degrees * kRadiansPerDegree;
            } else if (name == "vfov") {
                const float degrees = first_value(tensor);
                ML_LOG_VERBOSE << "vfov_degrees " << degrees << "\n";
                // This test has to come before the clamp: std::clamp compares, and since
                // comparisons with NaN are false it would let a NaN through into the result.
                if (!std::isfinite(degrees)) {
                    ML_LOG_WARNING << "Vertical FOV is not finite, keeping the default value for Horizontal FOV.";
                    continue;
                }
                const float width = nerisupport::safe_cast<float>(source_image_width);
                const float height = nerisupport::safe_cast<float>(source_image_height);
                // The tangent of half the angle grows in proportion to the image side, so it is
                // scaled by width / height. For 1600x900 and 60 degrees vertically, tan(30
                // degrees) = 0.577 becomes 1.026, which gives about 91.5 degrees horizontally.
                const float horizontal = 2 * std::atan((width / height) * std::tan(degrees * kRadiansPerDegree * 0.5f));
                const float clamped = std::clamp(horizontal, kLeastHorizontalFov, kGreatestHorizontalFov);
                // Exact comparison works because std::clamp returns one of its arguments
                // unchanged. A 3000x1000 photo at 90 degrees vertically gives about 143 degrees,
                // which is logged and stored as 140.
                if (clamped != horizontal)
                    ML_LOG_WARNING << "Horizontal FOV " << horizontal / kRadiansPerDegree
                                   << " degrees is out of expected range, clamping it to "
                                   << clamped / kRadiansPerDegree << " degrees.";
                result.horizontal_fov = clamped;
            } else if (name == "gravity_similarity" || name == "gravity_error") {
                ML_LOG_VERBOSE << "error " << first_value(tensor) << "\n";
            } else if (name == "gravity" || name == "latitude" || name == "gravity_from_param") {
                ML_LOG_VERBOSE << "Ignoring output feature " << name << "\n";
            } else {
                // An unlisted name fails the whole call, even after pitch or roll was read, so a
                // model with a further output needs a branch above first.
                throw std::runtime_error("Unknown output feature " + name);
            }
        }
    }
    return {result, timing};
}

std::future<std::pair<CameraParameters, MLTiming>> PerspectiveFieldsModel::run_async(
    const ImageAccessor& image, uint64_t source_image_width, uint64_t source_image_height,
    const CameraParameters& defaults) const {
    // Everything but the model is captured by value, so the accessor and defaults passed in may be
    // temporaries.
    return std::async(std::launch::async, [this, image, source_image_width, source_image_height, defaults] {
        return run(image, source_image_width, source_image_height, defaults);
    });
}

} // namespace ml_engine
