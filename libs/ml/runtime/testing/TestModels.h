#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/ml/core/DataType.h"

namespace OrvelQuorra::test {

/// The form of the point-cloud encoder: points [batch, points, 3] through a transpose, three pointwise
/// convolutions with rectifiers (3 → 64 → 128 → 1024) and a maximum over the points, to [batch, 1024].
struct EncoderForm {
    bool half = false;
    /// The first axis is named rather than fixed.
    bool symbolicBatch = false;
    int64_t batch = 24;
    int64_t points = 2048;
    uint32_t seed = 7;
};

/// The encoder's model bytes, with seeded weights. Input "points", output "embedding".
std::string pointNetEncoder(const EncoderForm& form);
/// The number of Float weights of the encoder.
uint64_t encoderWeightCount();

/// A graph of one node of operator "scale" in the domain "test.scale": inputs "a" and "b" of [1, count], outputs
/// "y" and "z", attributes "alpha" (float) and "mode" (integer), and, when `extraAttribute`, a string "label".
std::string scaleOperatorModel(int64_t count, float alpha, int64_t mode, bool extraAttribute = false);
/// The same graph with inputs and outputs of `dims`.
std::string scaleOperatorModel(const std::vector<int64_t>& dims, float alpha, int64_t mode,
                               bool extraAttribute = false);

/// A model that the runtime must refuse, with what is wrong with it.
struct HostileModel {
    std::string name;
    std::string bytes;
};

/// Models whose bytes break a rule of the format or the evaluator's limits: stored sizes that disagree with their
/// dimensions, external data, a cycle, unknown operators, huge pads, negative or huge shapes, 10,000 chained nodes.
std::vector<HostileModel> hostileModels();

/// A Float model y = Relu(x) over x [1, 4]; the smallest model that runs.
std::string reluModel();
/// A model y = Cast(x) from a Float x [1, 4] to an output of `type`: Int32, Int8, UInt8, Int64, Double, or for
/// Undefined bfloat16, which has no element type of ours; Float otherwise.
std::string castModel(DataType type);

/// Where a model's stored output comes from.
enum class StoredOutput {
    /// An initializer of Float [1, 4]: 5, 6, 7, 8.
    FloatInitializer,
    /// A constant node of half floats [1, 4]: 0.5, -1.5, 2, 1024.
    HalfConstant,
    /// An initializer of 64-bit integers [1, 4]: -3, 0, 40000, 7.
    IntegerInitializer,
};

/// y = Relu(x) over x [1, 4], and beside it an output "c" that the graph takes straight from a stored tensor.
std::string storedOutputModel(StoredOutput stored);

} // namespace OrvelQuorra::test
