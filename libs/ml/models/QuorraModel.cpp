#include "libs/ml/models/QuorraModel.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

QuorraModel::QuorraModel(const QuorraModelSpec& spec) : _quorra_core(std::make_unique<QuorraModelCore>(spec)) {
    ML_POSTCONDITION(_quorra_core != nullptr);
}

QuorraModel::~QuorraModel() = default;

} // namespace ml_engine
