#pragma once

#include <cstdint>
#include <future>
#include <utility>

#include "libs/ml/models/MLTiming.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// How a photo was taken, in radians.
struct CameraParameters {
    float horizontal_fov = 0;
    float pitch = 0;
    float roll = 0;
};

/// Estimates a photo's camera from the photo at the model's size and the full photo's width and height: inputs the
/// image, the height and the width, outputs named "pitch", "roll" and "vfov" in degrees (and some that are only
/// logged or ignored).
class PerspectiveFieldsModel : public QuorraModel {
public:
    explicit PerspectiveFieldsModel(const QuorraModelSpec& spec);
    ~PerspectiveFieldsModel() override;

    /// `defaults` with each parameter that the model estimates usably replaced.
    std::pair<CameraParameters, MLTiming> run(const ImageAccessor& image, uint64_t source_image_width,
                                              uint64_t source_image_height, const CameraParameters& defaults) const;
    /// `run` on a task of its own. The model and the pixels must live until the future is ready.
    std::future<std::pair<CameraParameters, MLTiming>> run_async(const ImageAccessor& image,
                                                                 uint64_t source_image_width,
                                                                 uint64_t source_image_height,
                                                                 const CameraParameters& defaults) const;
};

} // namespace ml_engine
