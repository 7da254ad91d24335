#include "libs/ml/models/adapters/BatchHelpers.h"

namespace ml_engine {

std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> make_feature_for_descriptor(
    const OrvelQuorra::ModelFeatureDescriptor& descriptor) {
    // Made in one allocation, which also links the feature's reference to itself.
    return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptor);
}

} // namespace ml_engine
