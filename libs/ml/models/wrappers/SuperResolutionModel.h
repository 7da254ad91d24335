#pragma once

#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// Enlarges one image with a model of one input and one output, run once; the images have the model's sizes.
class SuperResolutionModel : public QuorraModel {
public:
    explicit SuperResolutionModel(const QuorraModelSpec& spec);
    ~SuperResolutionModel() override;

    void run(const ImageAccessorWritable& o_target_image, const ImageAccessor& i_source_image) const;
};

} // namespace ml_engine
