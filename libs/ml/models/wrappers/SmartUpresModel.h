#pragma once

#include <memory>

#include "libs/ml/core/Feature.h"
#include "libs/ml/models/QuorraModel.h"

namespace ml_engine {

/// Runs a model of one tensor input and one output once on a feature that the caller made, as the learned
/// resampling of a layer asks: the windows of old distances in, the new voxels' distances out.
class SmartUpresModel : public QuorraModel {
public:
    explicit SmartUpresModel(const QuorraModelSpec& spec);
    ~SmartUpresModel() override;

    /// The model's output feature as the core returns it, not copied.
    std::shared_ptr<const OrvelQuorra::QuorraFeature> predict(
        std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> input) const;
};

} // namespace ml_engine
