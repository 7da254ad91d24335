#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/core/TensorShape.h"
#include "libs/ml/models/QuorraModelSpec.h"
#include "libs/ml/models/adapters/MLTensor.h"

namespace ml_engine {

using InputFeatureList = std::vector<std::shared_ptr<const OrvelQuorra::QuorraFeature>>;
using OutputFeatureList = std::vector<std::shared_ptr<const OrvelQuorra::QuorraFeature>>;
using Binding = std::shared_ptr<OrvelQuorra::QuorraModel::QuorraBinding>;

/// One model made ready to run: its metadata validated, a device chosen and the model loaded there. A core that
/// exists is loaded; every failure of its construction throws. Owned by the model wrapper's base, and destroyed while
/// the engine context still lives. The const operations may be called from any thread once it is built; each run
/// reads the descriptors afresh, so a failed run leaves the model usable.
class QuorraModelCore {
public:
    /// Throws `MLException` for a manifest that does not validate, for no fitting device and for a load that the
    /// runtime refuses; condition failures for a package that is missing or does not parse.
    explicit QuorraModelCore(const QuorraModelSpec& spec);
    /// Reports shared pointers to the model or to its metadata from disk that others still hold.
    ~QuorraModelCore();
    QuorraModelCore(const QuorraModelCore&) = delete;
    QuorraModelCore& operator=(const QuorraModelCore&) = delete;

    const OrvelQuorra::ModelMetadata& metadata() const { return *_metadata; }
    const OrvelQuorra::QuorraModel& model() const { return *_model; }
    const QuorraSingleFileModelInfo& model_info() const { return _model_info; }

    std::size_t get_num_inputs() const;
    std::size_t get_num_outputs() const;
    OrvelQuorra::ModelFeatureDescriptor get_input_descriptor(uint64_t index = 0) const;
    OrvelQuorra::ModelFeatureDescriptor get_output_descriptor(uint64_t index = 0) const;

    Binding bind_model(InputFeatureList inputs, std::shared_ptr<OrvelQuorra::QuorraFeature> output) const;
    Binding bind_unary_model(std::shared_ptr<const OrvelQuorra::QuorraFeature> input,
                             std::shared_ptr<OrvelQuorra::QuorraFeature> output) const;
    void evaluate_model(Binding binding) const;
    void evaluate_unary_model(Binding binding) const;

    /// The outputs in the runtime's order; there must be as many as the target declares, none of them empty.
    OutputFeatureList run_model(InputFeatureList inputs) const;
    /// The last output of a run on one input.
    std::shared_ptr<const OrvelQuorra::QuorraFeature> run_unary_model(
        std::shared_ptr<const OrvelQuorra::QuorraFeature> input) const;
    /// Runs tensors, each with the descriptor at its position, and gives the last output's tensor.
    MLTensorReadable run_tensor_model(const std::vector<MLTensorWritable>& inputs,
                                      const std::vector<OrvelQuorra::ModelFeatureDescriptor>& descriptors,
                                      const std::optional<OrvelQuorra::TensorShape>& actual_output_shape) const;
    MLTensorReadable run_unary_tensor_model(const MLTensorWritable& input,
                                            const OrvelQuorra::ModelFeatureDescriptor& descriptor,
                                            const std::optional<OrvelQuorra::TensorShape>& actual_output_shape) const;

private:
    OrvelQuorra::ModelTarget target() const;

    std::shared_ptr<OrvelQuorra::QuorraModel> _model;
    std::shared_ptr<OrvelQuorra::ModelMetadata> _metadata;
    QuorraSingleFileModelInfo _model_info;
};

/// The description of a package whose metadata offers a target of `model_type` with one component that is stored as
/// its kind says and is secured exactly when `keys` hold a key for the type. Throws `MLException` otherwise.
QuorraSingleFileModelInfo validate_model_manifest(const OrvelQuorra::ModelMetadata& metadata,
                                                  OrvelQuorra::QuorraModelType model_type, const DecryptionKeys& keys);

} // namespace ml_engine
