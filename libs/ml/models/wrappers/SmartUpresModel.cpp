/*
 * Hands the caller's input feature to the model core, moving the shared pointer along, and returns
 * the output feature it gets back.
 */
#include "libs/ml/models/wrappers/SmartUpresModel.h"

namespace ml_engine {

SmartUpresModel::SmartUpresModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

SmartUpresModel::~SmartUpresModel() = default;

std::shared_ptr<const OrvelQuorra::QuorraFeature> SmartUpresModel::predict(
    std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> input) const {
    return quorra_core().run_unary_model(std::move(input));
}

} // namespace ml_engine
