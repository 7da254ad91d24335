#pragma once

#include <memory>

#include "libs/ml/models/QuorraModelCore.h"
#include "libs/ml/models/QuorraModelSpec.h"

namespace ml_engine {

/// The base of every model wrapper: it owns the loaded model. Wrappers keep no state of their own between calls.
class QuorraModel {
public:
    /// Loads the model through the core; whatever the core throws leaves the constructor unchanged.
    explicit QuorraModel(const QuorraModelSpec& spec);
    virtual ~QuorraModel();
    QuorraModel(const QuorraModel&) = delete;
    QuorraModel& operator=(const QuorraModel&) = delete;

    const QuorraModelCore& quorra_core() const { return *_quorra_core; }

private:
    std::unique_ptr<QuorraModelCore> _quorra_core;
};

} // namespace ml_engine
