#include "libs/ml/runtime/testing/ScaleOperator.h"

namespace OrvelQuorra::test {

ScaleOperator::Seen& ScaleOperator::seen() {
    static Seen observations;
    return observations;
}

int& ScaleOperator::inferredOutputs() {
    static int count = 2;
    return count;
}

int64_t& ScaleOperator::inferredDimension() {
    static int64_t dimension = 0;
    return dimension;
}

std::unordered_map<std::string, ScaleOperator::ParameterTypes> ScaleOperator::getExpectedParameters() const {
    return {{"alpha", ParameterTypes::Float}, {"mode", ParameterTypes::Int}};
}

bool ScaleOperator::runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                             const CustomOperators::Definitions::Weights& weights,
                             const CustomOperators::Definitions::Parameters& parameters) const {
    Seen& observed = seen();
    observed.alpha = parameters.getFloatParameter("alpha");
    observed.mode = parameters.getIntParameter("mode");
    observed.undeclaredFloat = parameters.getFloatParameter("beta");
    observed.undeclaredInt = parameters.getIntParameter("count");
    observed.label = parameters.getStringParameter("label");
    observed.weights = weights.getNumOfWeights();
    observed.shapes.clear();
    observed.strides.clear();
    observed.allHostData = true;
    for (const auto* list : {&inInputs, static_cast<const std::vector<TensorBuffer>*>(&ioOutputs)}) {
        for (const TensorBuffer& buffer : *list) {
            observed.shapes.push_back(buffer.bufferShape);
            observed.strides.push_back(buffer.bufferStrides);
            observed.allHostData &= buffer.bufferData != nullptr;
        }
    }
    ++observed.cpuRuns;
    if (inInputs.size() != 2 || ioOutputs.size() != 2 ||
        inInputs[0].bufferPrecision != CustomOperators::Definitions::OperatorPrecision::Float32) {
        return false;
    }
    const auto count = static_cast<size_t>(inInputs[0].bufferShape.size());
    const auto* a = static_cast<const float*>(inInputs[0].bufferData);
    const auto* b = static_cast<const float*>(inInputs[1].bufferData);
    auto* y = static_cast<float*>(ioOutputs[0].bufferData);
    auto* z = static_cast<float*>(ioOutputs[1].bufferData);
    const float alpha = observed.alpha;
    for (size_t i = 0; i < count; ++i) {
        y[i] = a[i] * alpha;
        z[i] = a[i] + b[i];
    }
    return true;
}

bool ScaleOperator::runOnHardware(CustomOperators::HardwareOperators::HardwarePipeline&,
                                  const CustomOperators::Definitions::Weights&,
                                  const CustomOperators::Definitions::Parameters&) const {
    return false;
}

bool ScaleOperator::canRunOnHardware(CustomOperators::HardwareOperators::HardwareType type) const {
    return type == CustomOperators::HardwareOperators::HardwareType::CPU;
}

std::tuple<bool, std::vector<TensorShape>> ScaleOperator::inferOutputShapesFromInputShapes(
    const std::vector<TensorShape>& inputShapes, const CustomOperators::Definitions::Parameters&) const {
    if (inputShapes.empty()) {
        return {false, {}};
    }
    std::vector<TensorShape> shapes(static_cast<size_t>(inferredOutputs()), inputShapes[0]);
    if (inferredDimension() != 0) {
        shapes[0].dims.back() = inferredDimension();
    }
    return {true, shapes};
}

} // namespace OrvelQuorra::test
