#pragma once

#include "libs/ml/models/MLTiming.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// Runs a one-input, one-output image model once and writes its output into the caller's image.
class IlluminationEstimationModel : public QuorraModel {
public:
    explicit IlluminationEstimationModel(const QuorraModelSpec& spec);
    ~IlluminationEstimationModel() override;

    /// The target is written only when the output has the shape that the model declares.
    MLTiming run(const ImageAccessorWritable& o_target_image, const ImageAccessor& i_source_image) const;
};

} // namespace ml_engine
