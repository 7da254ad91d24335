#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/ml/core/DataType.h"

namespace OrvelQuorra {

/// An input or output of a graph as the model declares it.
struct GraphFeature {
    std::string name;
    /// The element type the model declares; the prepared graph computes in Float wherever this is Float16.
    DataType declaredType = DataType::Undefined;
    /// -1 for a symbolic or unknown dimension.
    std::vector<int64_t> dims;
};

/// An output that the graph takes straight from a stored tensor (an initializer or a constant node): the evaluator
/// holds no layer for it, so its values are kept here, as Float like every value the evaluator gives.
struct ConstantOutput {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

/// A model's graph, checked and made ready for the CPU evaluator: every Float16 value widened to Float, custom
/// operators resolved against the registry.
class PreparedGraph {
public:
    /// The serialised Float graph.
    std::vector<uint8_t> bytes;
    std::vector<GraphFeature> inputs;
    std::vector<GraphFeature> outputs;
    /// The outputs given by stored tensors, by name.
    std::map<std::string, ConstantOutput> constantOutputs;
};

/// The attribute that preparation gives every node of a custom operator: the rank that the model declares for each
/// of its inputs and then each of its outputs, -1 where it declares none. The evaluator holds a tensor of rank 1 as a
/// blob of two dimensions, the second 1; the node's operator sees the rank declared.
inline constexpr const char* kDeclaredRanksAttribute = "__declared_ranks";

/// The attribute that preparation gives every node of a custom operator that reads stored tensors (initializers or
/// constant nodes): the positions of those inputs, in ascending order. The evaluator hands a node its stored inputs
/// apart from the others, as the layer's own blobs; the layer puts them back in their places.
inline constexpr const char* kStoredInputsAttribute = "__stored_inputs";

/// Preparation hands a custom node's float and integer parameters to its layer as text attributes named with this
/// prefix before the parameter's name: the evaluator takes integers only within 32 bits, and reads the attributes
/// of some names (strides, pads, dilations, kernel shapes) as its own. An integer is written in decimal, a float as
/// the decimal of its 32 bits.
inline constexpr const char* kParameterAttributePrefix = "__parameter.";

/// The largest model the evaluator takes: 2 GiB less a byte, the longest message that the graph's parser can hold.
inline constexpr uint64_t kMaxModelBytes = INT32_MAX;

/// Parses, checks and widens the model bytes. Throws `Exception` 10 for more than `kMaxModelBytes`, and
/// `MLFrameworkException` (13) with the reason for bytes that are no valid model, fail the model checker, store
/// initializers whose bytes do not match their dimensions, refer to external data, give convolutions or pools
/// kernels, strides or pads out of bounds, give shapes outside the evaluator's range, or use an operator of a custom
/// domain that the finalised registry does not hold in that domain with that schema.
std::shared_ptr<PreparedGraph> prepareGraph(const uint8_t* data, uint64_t size);

} // namespace OrvelQuorra
