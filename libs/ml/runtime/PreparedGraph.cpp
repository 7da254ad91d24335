/*
 * Turns the bytes of an ONNX model into a graph that the evaluator can import, or refuses them
 * with a reason. The model is parsed, put through the ONNX checker and described with the types it
 * declares. Its tensors, shapes and nodes are then checked before half-precision data and types
 * are widened to Float, because the checks need the original types and hold pointers into the
 * tensors. Custom nodes are matched with the operator registry and have their attributes rewritten
 * for the evaluator's import. Stored outputs are read from the widened graph, and the model is
 * serialised again.
 */
#include "libs/ml/runtime/PreparedGraph.h"

#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Exception.h"
#include "libs/ml/runtime/HalfFloat.h"

namespace OrvelQuorra {

namespace {

constexpr int64_t kMaxKernel = 4096;
constexpr int64_t kMaxPad = 65536;
// Bounds a single dimension and also an element count, so either fits the `int` that the
// evaluator's shapes are made of.
constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();

// Does not return, so code after a call may rely on the condition having been ruled out, as
// `checkCustomNode` does before it uses `op`.
[[noreturn]] void refuse(const std::string& reason) {
    throw MLFrameworkException(reason);
}

/// The first line of an exception text: the checker's later lines may quote the model.
std::string firstLine(const char* text) {
    std::string line(text);
    line.resize(std::min(line.find('\n'), size_t{400}));
    return line;
}

// The size of an element in raw data. Zero marks a type that has no fixed size here, such as
// strings, which `checkStoredTensor` handles before it asks.
uint32_t elementBytes(int32_t type) {
    switch (type) {
        case onnx::TensorProto::FLOAT:
        case onnx::TensorProto::INT32:
        case onnx::TensorProto::UINT32: return 4;
        case onnx::TensorProto::UINT8:
        case onnx::TensorProto::INT8:
        case onnx::TensorProto::BOOL: return 1;
        case onnx::TensorProto::UINT16:
        case onnx::TensorProto::INT16:
        case onnx::TensorProto::FLOAT16:
        case onnx::TensorProto::BFLOAT16: return 2;
        case onnx::TensorProto::INT64:
        case onnx::TensorProto::UINT64:
        case onnx::TensorProto::DOUBLE:
        case onnx::TensorProto::COMPLEX64: return 8;
        case onnx::TensorProto::COMPLEX128: return 16;
        default: return 0;
    }
}

/// Elements that the typed field of `type` holds per element, and that field's length.
uint64_t typedFieldElements(const onnx::TensorProto& tensor) {
    // ONNX keeps the small integer types and the bits of 16-bit floats one to an `int32_data`
    // entry, and UINT32 in `uint64_data`. A complex number takes two entries: six floats are three
    // COMPLEX64 elements.
    switch (tensor.data_type()) {
        case onnx::TensorProto::FLOAT: return static_cast<uint64_t>(tensor.float_data_size());
        case onnx::TensorProto::COMPLEX64: return static_cast<uint64_t>(tensor.float_data_size()) / 2;
        case onnx::TensorProto::INT32:
        case onnx::TensorProto::INT16:
        case onnx::TensorProto::INT8:
        case onnx::TensorProto::UINT16:
        case onnx::TensorProto::UINT8:
        case onnx::TensorProto::BOOL:
        case onnx::TensorProto::FLOAT16:
        case onnx::TensorProto::BFLOAT16: return static_cast<uint64_t>(tensor.int32_data_size());
        case onnx::TensorProto::INT64: return static_cast<uint64_t>(tensor.int64_data_size());
        case onnx::TensorProto::DOUBLE: return static_cast<uint64_t>(tensor.double_data_size());
        case onnx::TensorProto::COMPLEX128: return static_cast<uint64_t>(tensor.double_data_size()) / 2;
        case onnx::TensorProto::UINT32:
        case onnx::TensorProto::UINT64: return static_cast<uint64_t>(tensor.uint64_data_size());
        case onnx::TensorProto::STRING: return static_cast<uint64_t>(tensor.string_data_size());
        default: return 0;
    }
}

/// The element count of `dims`, refused when a dimension is negative or the count passes the evaluator's range.
uint64_t checkedElements(const google::protobuf::RepeatedField<int64_t>& dims, const std::string& what) {
    // Starts at 1, so a tensor without dimensions counts as a scalar of one element.
    uint64_t count = 1;
    for (const int64_t dim : dims) {
        if (dim < 0 || dim > kMaxDimension) {
            refuse(what + " has a dimension out of range");
        }
        // Tested by division before the multiplication. For 65536 x 65536 the second step compares
        // 65536 with 2147483647 / 65536 = 32767 and refuses. After a zero dimension the count
        // stays 0.
        if (dim != 0 && count > static_cast<uint64_t>(kMaxDimension) / static_cast<uint64_t>(dim)) {
            refuse(what + " has more elements than the evaluator takes");
        }
        count *= static_cast<uint64_t>(dim);
    }
    return count;
}

/// Refuses a tensor whose stored data does not match its dimensions and type, or whose data lies elsewhere.
void checkStoredTensor(const onnx::TensorProto& tensor) {
    const std::string what = "tensor \"" + tensor.name() + "\"";
    // The bytes must lie in the model itself, since the size checks below look at nothing else.
    if (tensor.data_location() == onnx::TensorProto::EXTERNAL || tensor.external_data_size() > 0) {
        refuse(what + " refers to external data");
    }
    if (tensor.has_segment()) {
        refuse(what + " is segmented");
    }
    const uint64_t elements = checkedElements(tensor.dims(), what);
    // Strings have no fixed size, so they are counted here, before `elementBytes` would report
    // them as unsupported.
    if (tensor.data_type() == onnx::TensorProto::STRING) {
        if (typedFieldElements(tensor) != elements) {
            refuse(what + " stores another number of strings than its dimensions hold");
        }
        return;
    }
    const uint32_t size = elementBytes(tensor.data_type());
    if (size == 0) {
        refuse(what + " has an unsupported element type");
    }
    if (tensor.has_raw_data()) {
        // The product cannot overflow: the count is below 2^31 and an element takes at most 16
        // bytes. An INT64 tensor of 2 x 3 has to bring exactly 48 bytes.
        if (tensor.raw_data().size() != elements * size) {
            refuse(what + " stores " + std::to_string(tensor.raw_data().size()) + " bytes where its dimensions take " +
                   std::to_string(elements * size));
        }
    } else if (typedFieldElements(tensor) != elements) {
        refuse(what + " stores another number of elements than its dimensions hold");
    }
}

// Rewrites a half tensor as Float raw data and leaves other types alone. It expects
// `checkStoredTensor` to have passed, so that the stored length agrees with the dimensions, which
// stay as they are.
void widenTensor(onnx::TensorProto& tensor) {
    if (tensor.data_type() != onnx::TensorProto::FLOAT16) {
        return;
    }
    if (tensor.has_raw_data()) {
        // The floats are written straight into the bytes that replace the halves.
        const std::string& raw = tensor.raw_data();
        const size_t count = raw.size() / 2;
        // Needs a string of its own: each two-byte half grows to four bytes, and `raw` still
        // refers to the tensor's bytes until `set_raw_data` replaces them.
        std::string wide(count * sizeof(float), '\0');
        halfToFloat(reinterpret_cast<const uint16_t*>(raw.data()), reinterpret_cast<float*>(wide.data()), count);
        tensor.set_data_type(onnx::TensorProto::FLOAT);
        tensor.set_raw_data(std::move(wide));
        return;
    }
    std::vector<float> values;
    values.reserve(static_cast<size_t>(tensor.int32_data_size()));
    for (const int32_t bits : tensor.int32_data()) {
        // Without raw data, each half is a bit pattern in the low 16 bits of an int32, not a
        // number to convert. The entry 0x3c00 means 1.0, not 15360.
        const auto half = static_cast<uint16_t>(bits);
        float value = 0;
        halfToFloat(&half, &value, 1);
        values.push_back(value);
    }
    // The old field is emptied, so that the tensor holds its values in one place, the raw data.
    tensor.clear_int32_data();
    tensor.set_data_type(onnx::TensorProto::FLOAT);
    tensor.set_raw_data(values.data(), values.size() * sizeof(float));
}

/// Declared dimensions reach the evaluator's import, which sizes layers by them: a fixed one must be a positive int.
void checkDeclaredShape(const onnx::ValueInfoProto& value) {
    if (!value.type().has_tensor_type()) {
        return;
    }
    for (const auto& dim : value.type().tensor_type().shape().dim()) {
        // Symbolic and unset dimensions pass, because their size comes with the bound input.
        if (dim.has_dim_value() && (dim.dim_value() <= 0 || dim.dim_value() > kMaxDimension)) {
            refuse("\"" + value.name() + "\" is declared with a dimension out of range");
        }
    }
}

// Keeps a declaration in step with data that `widenTensor` has rewritten; a value still declared
// as FLOAT16 would disagree with its Float tensor.
void widenType(onnx::TypeProto& type) {
    if (type.has_tensor_type() && type.tensor_type().elem_type() == onnx::TensorProto::FLOAT16) {
        type.mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
    }
}

// Types without a counterpart in this switch, such as strings and complex numbers, become
// `Undefined` instead of being refused.
DataType sdkType(int32_t type) {
    switch (type) {
        case onnx::TensorProto::FLOAT: return DataType::Float;
        case onnx::TensorProto::FLOAT16: return DataType::Float16;
        case onnx::TensorProto::DOUBLE: return DataType::Double;
        case onnx::TensorProto::INT8: return DataType::Int8;
        case onnx::TensorProto::UINT8: return DataType::UInt8;
        case onnx::TensorProto::INT16: return DataType::Int16;
        case onnx::TensorProto::UINT16: return DataType::UInt16;
        case onnx::TensorProto::INT32: return DataType::Int32;
        case onnx::TensorProto::UINT32: return DataType::UInt32;
        case onnx::TensorProto::INT64: return DataType::Int64;
        case onnx::TensorProto::UINT64: return DataType::UInt64;
        case onnx::TensorProto::BOOL: return DataType::Bool;
        default: return DataType::Undefined;
    }
}

// Must run before the graph is widened, or `declaredType` would say Float for a half input.
GraphFeature describe(const onnx::ValueInfoProto& value) {
    GraphFeature feature{value.name(), DataType::Undefined, {}};
    if (value.type().has_tensor_type()) {
        const auto& tensor = value.type().tensor_type();
        feature.declaredType = sdkType(tensor.elem_type());
        for (const auto& dim : tensor.shape().dim()) {
            // A symbolic or unset dimension becomes -1: a declaration of N x 3 x 224 gives {-1, 3,
            // 224}.
            feature.dims.push_back(dim.has_dim_value() && dim.dim_value() > 0 ? dim.dim_value() : -1);
        }
    }
    return feature;
}

// Both bounds are inclusive, and an empty list passes.
bool boundedInts(const onnx::AttributeProto& attribute, int64_t low, int64_t high) {
    for (const int64_t value : attribute.ints()) {
        if (value < low || value > high) {
            return false;
        }
    }
    return true;
}

// Limits the sizes that a sliding window is computed from. Nodes of other domains are passed over,
// since an operator there may use the same name for something else.
void checkWindowAttributes(const onnx::NodeProto& node) {
    static const std::unordered_set<std::string> windowed = {"Conv",   "ConvTranspose", "MaxPool",    "AveragePool",
                                                             "LpPool", "ConvInteger",   "QLinearConv"};
    if (!node.domain().empty() && node.domain() != "ai.onnx") {
        return;
    }
    if (!windowed.contains(node.op_type())) {
        return;
    }
    for (const auto& attribute : node.attribute()) {
        const std::string& name = attribute.name();
        // Padding may be 0 but not negative, while a kernel size, stride or dilation starts at 1.
        // Attributes of other names are accepted as they are.
        const bool fine = name == "pads" || name == "output_padding" ? boundedInts(attribute, 0, kMaxPad)
                          : name == "kernel_shape" || name == "strides" || name == "dilations"
                              ? boundedInts(attribute, 1, kMaxKernel)
                              : true;
        if (!fine) {
            refuse("node \"" + node.name() + "\" (" + node.op_type() + ") has " + name + " out of bounds");
        }
    }
}

using Constants = std::unordered_map<std::string, const onnx::TensorProto*>;

// Reads an INT64 or INT32 tensor from whichever field holds it. Any other type gives an empty
// list, which leaves `checkShapeInputs` nothing to refuse.
std::vector<int64_t> integerValues(const onnx::TensorProto& tensor) {
    std::vector<int64_t> values;
    if (tensor.data_type() == onnx::TensorProto::INT64) {
        if (tensor.has_raw_data()) {
            values.resize(tensor.raw_data().size() / sizeof(int64_t));
            // Copied rather than read through a cast pointer, because the bytes of a string need
            // not be aligned for an int64.
            std::memcpy(values.data(), tensor.raw_data().data(), values.size() * sizeof(int64_t));
        } else {
            values.assign(tensor.int64_data().begin(), tensor.int64_data().end());
        }
    } else if (tensor.data_type() == onnx::TensorProto::INT32) {
        if (tensor.has_raw_data()) {
            std::vector<int32_t> narrow(tensor.raw_data().size() / sizeof(int32_t));
            std::memcpy(narrow.data(), tensor.raw_data().data(), narrow.size() * sizeof(int32_t));
            values.assign(narrow.begin(), narrow.end());
        } else {
            values.assign(tensor.int32_data().begin(), tensor.int32_data().end());
        }
    }
    return values;
}

/// Shapes given as constants: each dimension within the evaluator's range, their product too. Reshape may also say
/// -1 (inferred) and 0 (kept).
void checkShapeInputs(const onnx::NodeProto& node, const Constants& constants) {
    if (!node.domain().empty() && node.domain() != "ai.onnx") {
        return;
    }
    // Position of the input that carries the shape; -1 means that the operator takes none.
    int shapeInput = -1;
    int64_t lowest = 0;
    if (node.op_type() == "Reshape") {
        shapeInput = 1;
        lowest = -1;
    } else if (node.op_type() == "Expand" || node.op_type() == "Tile") {
        shapeInput = 1;
    } else if (node.op_type() == "ConstantOfShape") {
        shapeInput = 0;
    }
    // An input that the node leaves off the end of its list cannot be looked up.
    if (shapeInput < 0 || node.input_size() <= shapeInput) {
        return;
    }
    const auto found = constants.find(node.input(shapeInput));
    // A shape that is not a stored constant is known only when the graph runs, so it passes here.
    if (found == constants.end()) {
        return;
    }
    uint64_t product = 1;
    for (const int64_t value : integerValues(*found->second)) {
        if (value < lowest || value > kMaxDimension) {
            refuse("node \"" + node.name() + "\" (" + node.op_type() + ") asks for a dimension out of range");
        }
        if (value > 0) {
            // Cannot overflow: both factors are below 2^31 and the product is tested after each
            // step. The values 0 and -1 are left out, so a Reshape to {0, -1, 64} counts as 64.
            product *= static_cast<uint64_t>(value);
            if (product > static_cast<uint64_t>(kMaxDimension)) {
                refuse("node \"" + node.name() + "\" (" + node.op_type() + ") asks for too many elements");
            }
        }
    }
}

/// The attribute type that a parameter of `type` must come as.
onnx::AttributeProto::AttributeType attributeTypeOf(
    CustomOperators::Definitions::OperatorMetadataDefinitions::ParameterTypes type) {
    using ParameterTypes = CustomOperators::Definitions::OperatorMetadataDefinitions::ParameterTypes;
    switch (type) {
        case ParameterTypes::Float: return onnx::AttributeProto::FLOAT;
        case ParameterTypes::Int: return onnx::AttributeProto::INT;
        case ParameterTypes::String: return onnx::AttributeProto::STRING;
        case ParameterTypes::FloatArray: return onnx::AttributeProto::FLOATS;
        case ParameterTypes::IntArray: return onnx::AttributeProto::INTS;
        case ParameterTypes::StringArray: return onnx::AttributeProto::STRINGS;
    }
    return onnx::AttributeProto::UNDEFINED;
}

/// Calls `declared` with the name and tensor type of every input, output and value_info that declares a tensor, then
/// `stored` with the name and tensor of every initializer and constant.
template <typename Declared, typename Stored>
void visitGraphValues(const onnx::GraphProto& graph, Declared&& declared, Stored&& stored) {
    // Declarations come before stored tensors, so a visitor that writes both into one map ends up
    // with what the stored tensor says.
    for (const auto* values : {&graph.input(), &graph.output(), &graph.value_info()}) {
        for (const auto& value : *values) {
            if (value.type().has_tensor_type()) {
                declared(value.name(), value.type().tensor_type());
            }
        }
    }
    for (const auto& tensor : graph.initializer()) {
        stored(tensor.name(), tensor);
    }
    for (const auto& node : graph.node()) {
        const bool standard = node.domain().empty() || node.domain() == "ai.onnx";
        if (standard && node.op_type() == "Constant" && node.output_size() == 1) {
            for (const auto& attribute : node.attribute()) {
                if (attribute.has_t()) {
                    // Other nodes refer to a constant by the output of its node, so that name is
                    // passed and not the tensor's own.
                    stored(node.output(0), attribute.t());
                }
            }
        }
    }
}

// Takes raw bytes, with the element type named by the caller. The overload below takes a typed
// field and deduces its type, so the two calls in each case of `floatValues` pick different
// functions.
template <typename Stored>
void appendAsFloats(const std::string& raw, std::vector<float>& values) {
    for (size_t at = 0; at + sizeof(Stored) <= raw.size(); at += sizeof(Stored)) {
        Stored element;
        // The copy avoids reading an element at an address that may not be aligned for it.
        std::memcpy(&element, raw.data() + at, sizeof(Stored));
        values.push_back(static_cast<float>(element));
    }
}

template <typename Field>
void appendAsFloats(const Field& field, std::vector<float>& values) {
    for (const auto element : field) {
        values.push_back(static_cast<float>(element));
    }
}

/// The values of a stored tensor, whose size has been checked, as Float; none for a type without numbers.
std::optional<std::vector<float>> floatValues(const onnx::TensorProto& tensor) {
    std::vector<float> values;
    // Raw data holds elements at their own width, while the typed fields hold the small ones as
    // int32. That is why each case names its type for the raw bytes alone.
    const bool raw = tensor.has_raw_data();
    const std::string& bytes = tensor.raw_data();
    switch (tensor.data_type()) {
        case onnx::TensorProto::FLOAT:
            raw ? appendAsFloats<float>(bytes, values) : appendAsFloats(tensor.float_data(), values);
            break;
        case onnx::TensorProto::DOUBLE:
            raw ? appendAsFloats<double>(bytes, values) : appendAsFloats(tensor.double_data(), values);
            break;
        case onnx::TensorProto::INT64:
            raw ? appendAsFloats<int64_t>(bytes, values) : appendAsFloats(tensor.int64_data(), values);
            break;
        case onnx::TensorProto::UINT64:
            raw ? appendAsFloats<uint64_t>(bytes, values) : appendAsFloats(tensor.uint64_data(), values);
            break;
        // UINT32 shares the `uint64_data` field with UINT64, but takes four bytes in raw data.
        case onnx::TensorProto::UINT32:
            raw ? appendAsFloats<uint32_t>(bytes, values) : appendAsFloats(tensor.uint64_data(), values);
            break;
        case onnx::TensorProto::INT32:
            raw ? appendAsFloats<int32_t>(bytes, values) : appendAsFloats(tensor.int32_data(), values);
            break;
        case onnx::TensorProto::INT16:
            raw ? appendAsFloats<int16_t>(bytes, values) : appendAsFloats(tensor.int32_data(), values);
            break;
        case onnx::TensorProto::UINT16:
            raw ? appendAsFloats<uint16_t>(bytes, values) : appendAsFloats(tensor.int32_data(), values);
            break;
        case onnx::TensorProto::INT8:
            raw ? appendAsFloats<int8_t>(bytes, values) : appendAsFloats(tensor.int32_data(), values);
            break;
        case onnx::TensorProto::UINT8:
        case onnx::TensorProto::BOOL:
            raw ? appendAsFloats<uint8_t>(bytes, values) : appendAsFloats(tensor.int32_data(), values);
            break;
        // FLOAT16 would land here as well, so the graph has to be widened before the values are
        // read.
        default: return std::nullopt;
    }
    return values;
}

/// The graph's outputs that are stored tensors, with their values; after widening, so a half tensor reads as Float.
std::map<std::string, ConstantOutput> constantOutputs(const onnx::GraphProto& graph) {
    // Holds pointers into the graph, which stays unchanged while they are in use.
    std::unordered_map<std::string, const onnx::TensorProto*> stored;
    visitGraphValues(
        graph, [](const std::string&, const onnx::TypeProto::Tensor&) {},
        [&](const std::string& name, const onnx::TensorProto& tensor) { stored[name] = &tensor; });
    std::map<std::string, ConstantOutput> outputs;
    for (const auto& value : graph.output()) {
        // An output that some other node computes is not in the map and is left to the evaluator.
        const auto found = stored.find(value.name());
        if (found == stored.end()) {
            continue;
        }
        // A stored output of strings or another type without numbers is left to fail if it is asked for.
        if (std::optional<std::vector<float>> values = floatValues(*found->second)) {
            ConstantOutput& output = outputs[value.name()];
            output.shape.assign(found->second->dims().begin(), found->second->dims().end());
            output.values = std::move(*values);
        }
    }
    return outputs;
}

/// The element types that the graph declares for its values, by name, before any is widened.
using DeclaredTypes = std::unordered_map<std::string, int32_t>;

// Has to run before widening: afterwards a half and a Float tensor would look the same, and
// `checkCustomNodeTypes` could not tell them apart.
DeclaredTypes declaredTypes(const onnx::GraphProto& graph) {
    DeclaredTypes types;
    visitGraphValues(
        graph,
        [&](const std::string& name, const onnx::TypeProto::Tensor& tensor) {
            // A value declared without an element type is left out, and so counts as unknown
            // rather than as a type of its own.
            if (tensor.elem_type() != onnx::TensorProto::UNDEFINED) {
                types[name] = tensor.elem_type();
            }
        },
        [&](const std::string& name, const onnx::TensorProto& tensor) { types[name] = tensor.data_type(); });
    return types;
}

/// The operator precision that stands for an element type, or none for a type that no precision set holds.
std::optional<CustomOperators::Definitions::OperatorPrecision> precisionOf(int32_t type) {
    using CustomOperators::Definitions::OperatorPrecision;
    switch (type) {
        case onnx::TensorProto::FLOAT: return OperatorPrecision::Float32;
        case onnx::TensorProto::FLOAT16: return OperatorPrecision::Float16;
        case onnx::TensorProto::DOUBLE: return OperatorPrecision::Float64;
        default: return std::nullopt;
    }
}

/// Refuses a node whose declared tensors are not all of one type, or of a type that its operator takes on no hardware:
/// every input and output of a custom operator shares one type, one of those of the operator's kernels.
void checkCustomNodeTypes(const onnx::NodeProto& node, const CustomOperators::Operator& op,
                          const DeclaredTypes& types) {
    using CustomOperators::HardwareOperators::HardwareType;
    // Each bit stands for one `OperatorPrecision` value. The two sets are joined, so a precision
    // that either kind of hardware supports is enough.
    const std::bitset<64> allowed =
        op.getSupportedOperatorPrecision(HardwareType::DirectX) | op.getSupportedOperatorPrecision(HardwareType::CPU);
    const std::string what = "node \"" + node.name() + "\" (" + node.domain() + "." + node.op_type() + ")";
    std::optional<int32_t> shared;
    for (const auto* names : {&node.input(), &node.output()}) {
        for (const std::string& name : *names) {
            const auto found = types.find(name);
            // Values between nodes often have no declaration; nothing is known about them here, so
            // they pass.
            if (found == types.end()) {
                continue;
            }
            const int32_t type = found->second;
            // The first known type sets the measure for the rest: a FLOAT16 input followed by a
            // FLOAT output is refused, even if the operator takes both.
            if (shared && *shared != type) {
                refuse(what + " has tensors of more than one element type");
            }
            shared = type;
            const auto precision = precisionOf(type);
            if (!precision || !allowed.test(static_cast<size_t>(*precision))) {
                refuse(what + " has a tensor of element type " + std::to_string(type) +
                       ", which its operator takes on no hardware");
            }
        }
    }
}

/// The operator-set version that the model imports each domain at.
using DomainVersions = std::unordered_map<std::string, int64_t>;

DomainVersions domainVersions(const onnx::ModelProto& model) {
    DomainVersions versions;
    for (const auto& opset : model.opset_import()) {
        // Keeps the first entry when a domain is listed more than once.
        versions.try_emplace(opset.domain(), opset.version());
    }
    return versions;
}

/// Refuses a node that does not give its operator every parameter, each of its own type, and one tensor for each of
/// its inputs and outputs, all of one type that the operator takes. An operator's schema holds from version 1 of its
/// domain up to the operator's own version, so a model that imports the domain at another version cannot use it. Then
/// keeps only the attributes that reach the operator, its floats and integers: the evaluator cannot read some kinds of
/// the others, such as lists of strings.
void checkCustomNode(onnx::NodeProto& node, const DeclaredTypes& types, const DomainVersions& versions) {
    const auto& registry = CustomOperators::getOperatorRegistry();
    const auto op = registry.createOperator(node.op_type());
    // The operator is found by its type name alone, so its domain still has to be compared.
    if (!op || node.domain() != op->getOperatorDomainName()) {
        refuse("operator " + node.op_type() + " of domain " + node.domain() + " is not registered");
    }
    const auto imported = versions.find(node.domain());
    // A domain that the model does not import counts as version 0, which the range test below
    // refuses. For an operator of version 3, a model may import the domain at 1, 2 or 3.
    const int64_t version = imported == versions.end() ? 0 : imported->second;
    if (version < 1 || version > op->getOperatorSetVersion()) {
        refuse("operator " + node.op_type() + " of domain " + node.domain() + " is registered up to version " +
               std::to_string(op->getOperatorSetVersion()) + " of its domain, and the model imports version " +
               std::to_string(version));
    }
    if (node.input_size() != op->getNumOfInputs() || node.output_size() != op->getNumOfOutputs()) {
        refuse("node \"" + node.name() + "\" (" + node.domain() + "." + node.op_type() +
               ") has another number of inputs or outputs than its operator");
    }
    // Every input and output of a custom operator is required: none may be left out under an empty name.
    for (const auto& [names, kind] : {std::pair{&node.input(), "input"}, std::pair{&node.output(), "output"}}) {
        // The counts match by now, but ONNX can also mark an omitted value with an empty name in
        // its place.
        for (int i = 0; i < names->size(); ++i) {
            if (names->Get(i).empty()) {
                refuse("node \"" + node.name() + "\" (" + node.domain() + "." + node.op_type() + ") leaves its " +
                       kind + " " + std::to_string(i) + " out");
            }
        }
    }
    checkCustomNodeTypes(node, *op, types);
    using ParameterTypes = CustomOperators::Definitions::OperatorMetadataDefinitions::ParameterTypes;
    const auto expected = op->getExpectedParameters();
    for (const auto& [name, type] : expected) {
        const onnx::AttributeProto* given = nullptr;
        // If the name occurs more than once, the last attribute is the one whose type is compared.
        for (const auto& attribute : node.attribute()) {
            if (attribute.name() == name) {
                given = &attribute;
            }
        }
        if (!given || given->type() != attributeTypeOf(type)) {
            refuse("node \"" + node.name() + "\" lacks the attribute " + name + " of its operator");
        }
    }
    auto& attributes = *node.mutable_attribute();
    // Goes backwards, because a deletion moves the later attributes down and a forward loop would
    // skip one.
    for (int i = attributes.size() - 1; i >= 0; --i) {
        const auto found = expected.find(attributes.Get(i).name());
        if (found == expected.end() ||
            (found->second != ParameterTypes::Float && found->second != ParameterTypes::Int)) {
            // Drops attributes that the operator does not know, along with its strings and arrays.
            // What remains is a FLOAT or an INT, which the rewriting below depends on.
            attributes.DeleteSubrange(i, 1);
        }
    }
    for (auto& attribute : attributes) {
        // An integer is written in decimal and a float as the decimal value of its bits, so no
        // digits are lost in the text: 1.0 becomes "1065353216".
        const std::string text = attribute.type() == onnx::AttributeProto::INT
                                     ? std::to_string(attribute.i())
                                     : std::to_string(std::bit_cast<uint32_t>(attribute.f()));
        // The name and the text are both taken before `Clear`, which wipes the attribute that they
        // come from.
        const std::string name = kParameterAttributePrefix + attribute.name();
        attribute.Clear();
        attribute.set_name(name);
        attribute.set_type(onnx::AttributeProto::STRING);
        attribute.set_s(text);
    }
}

// The ONNX machine-learning domain is not custom, yet it is not standard to the other checks
// either: its nodes are not looked up in the registry, and their windows and shapes are not
// checked.
bool isCustomNode(const onnx::NodeProto& node) {
    return !node.domain().empty() && node.domain() != "ai.onnx" && node.domain() != "ai.onnx.ml";
}

/// Gives every custom node the ranks that the graph declares for its inputs and outputs, and the positions of its
/// stored inputs, replacing any attributes of those names that the model brought.
void declareCustomNodeInputs(onnx::GraphProto& graph) {
    // A stored tensor's own rank replaces a declared one, since the visitor reports stored tensors
    // last.
    std::unordered_map<std::string, int64_t> ranks;
    std::unordered_set<std::string> stored;
    visitGraphValues(
        graph,
        [&](const std::string& name, const onnx::TypeProto::Tensor& tensor) {
            // A declaration without a shape says nothing about the rank, which differs from a
            // shape with no dimensions, a scalar of rank 0.
            if (tensor.has_shape()) {
                ranks[name] = tensor.shape().dim_size();
            }
        },
        [&](const std::string& name, const onnx::TensorProto& tensor) {
            ranks[name] = tensor.dims_size();
            stored.insert(name);
        });
    const auto rankOf = [&](const std::string& name) {
        const auto found = ranks.find(name);
        // The rank -1 stands for one that the graph does not tell.
        return found == ranks.end() ? int64_t{-1} : found->second;
    };
    for (auto& node : *graph.mutable_node()) {
        if (!isCustomNode(node)) {
            continue;
        }
        auto& attributes = *node.mutable_attribute();
        for (int i = attributes.size(); i-- > 0;) {
            const std::string& name = attributes.Get(i).name();
            if (name == kDeclaredRanksAttribute || name == kStoredInputsAttribute) {
                attributes.DeleteSubrange(i, 1);
            }
        }
        // Added after `checkCustomNode` has run, which would delete it as an attribute that the
        // operator does not know.
        auto* declared = node.add_attribute();
        declared->set_name(kDeclaredRanksAttribute);
        declared->set_type(onnx::AttributeProto::INTS);
        // One list holds the inputs first and then the outputs, in node order. Two inputs of ranks
        // 4 and 1 with an undeclared output give {4, 1, -1}.
        for (const std::string& input : node.input()) {
            declared->add_ints(rankOf(input));
        }
        for (const std::string& output : node.output()) {
            declared->add_ints(rankOf(output));
        }
        onnx::AttributeProto* storedInputs = nullptr;
        for (int i = 0; i < node.input_size(); ++i) {
            if (!stored.contains(node.input(i))) {
                continue;
            }
            // Made at the first stored input, so a node without any has no such attribute. If the
            // second of two inputs is stored, the list is {1}.
            if (!storedInputs) {
                storedInputs = node.add_attribute();
                storedInputs->set_name(kStoredInputsAttribute);
                storedInputs->set_type(onnx::AttributeProto::INTS);
            }
            storedInputs->add_ints(i);
        }
    }
}

// Works in two passes: the first checks and refuses, the second widens. `constants` must be empty
// at the start and is empty again at the end; in between it points into the graph.
void prepareGraphProto(onnx::GraphProto& graph, Constants& constants, const DomainVersions& versions) {
    const DeclaredTypes types = declaredTypes(graph);
    for (auto& tensor : *graph.mutable_initializer()) {
        checkStoredTensor(tensor);
        // The pointer holds because no initializer is added or removed while the map is in use.
        constants[tensor.name()] = &tensor;
    }
    if (graph.sparse_initializer_size() > 0) {
        refuse("sparse initializers are not supported");
    }
    // A Constant node enters the map when the loop meets it. ONNX lists nodes in order of use, so
    // a constant is known by the time a later node takes it as its shape.
    for (auto& node : *graph.mutable_node()) {
        for (auto& attribute : *node.mutable_attribute()) {
            // The tensors of every node are checked, custom ones included, before any of their
            // values are read.
            if (attribute.has_t()) {
                checkStoredTensor(attribute.t());
            }
            for (const auto& tensor : attribute.tensors()) {
                checkStoredTensor(tensor);
            }
            if (attribute.has_sparse_tensor() || attribute.sparse_tensors_size() > 0) {
                refuse("sparse tensors are not supported");
            }
            // With subgraphs refused, one walk over this node list reaches every node of the
            // graph.
            if (attribute.has_g() || attribute.graphs_size() > 0) {
                refuse("node \"" + node.name() + "\" (" + node.op_type() + ") holds a subgraph");
            }
        }
        const bool standard = node.domain().empty() || node.domain() == "ai.onnx";
        if (isCustomNode(node)) {
            checkCustomNode(node, types, versions);
        }
        // Entered after `checkStoredTensor` has passed the tensor, so `integerValues` can rely on
        // its length.
        if (standard && node.op_type() == "Constant" && node.output_size() == 1) {
            for (const auto& attribute : node.attribute()) {
                if (attribute.has_t()) {
                    constants[node.output(0)] = &attribute.t();
                }
            }
        }
        checkWindowAttributes(node);
        checkShapeInputs(node, constants);
    }
    // Widening comes last: the shape constants above point into the tensors it rewrites.
    constants.clear();
    for (auto& tensor : *graph.mutable_initializer()) {
        widenTensor(tensor);
    }
    for (auto& node : *graph.mutable_node()) {
        for (auto& attribute : *node.mutable_attribute()) {
            if (attribute.has_t()) {
                widenTensor(*attribute.mutable_t());
            }
            for (auto& tensor : *attribute.mutable_tensors()) {
                widenTensor(tensor);
            }
        }
        const bool standard = node.domain().empty() || node.domain() == "ai.onnx";
        if (standard && (node.op_type() == "Cast" || node.op_type() == "CastLike")) {
            for (auto& attribute : *node.mutable_attribute()) {
                // A cast to half would bring back the type that the rest of the graph has just
                // lost, so it becomes a cast to Float.
                if (attribute.name() == "to" && attribute.i() == onnx::TensorProto::FLOAT16) {
                    attribute.set_i(onnx::TensorProto::FLOAT);
                }
            }
        }
    }
    // Applies to declared shapes whether or not a stored tensor has the same name.
    for (const auto& value : graph.input()) {
        checkDeclaredShape(value);
    }
    for (const auto& value : graph.output()) {
        checkDeclaredShape(value);
    }
    for (const auto& value : graph.value_info()) {
        checkDeclaredShape(value);
    }
    for (auto& value : *graph.mutable_input()) {
        widenType(*value.mutable_type());
    }
    for (auto& value : *graph.mutable_output()) {
        widenType(*value.mutable_type());
    }
    for (auto& value : *graph.mutable_value_info()) {
        widenType(*value.mutable_type());
    }
    // Comes last, when the nodes have their final attributes; widening has not changed any rank.
    declareCustomNodeInputs(graph);
}

} // namespace

std::shared_ptr<PreparedGraph> prepareGraph(const uint8_t* data, uint64_t size) {
    // Comes before the size is narrowed to `int` for the parser. This case has its own error code,
    // while the refusals below throw `MLFrameworkException`.
    if (size > kMaxModelBytes) {
        throw Exception("Model component is larger than the evaluator's 2 GiB", MODEL_LOADING_FAILURE);
    }
    onnx::ModelProto model;
    if (!model.ParseFromArray(data, static_cast<int>(size))) {
        refuse("the bytes are not a valid model");
    }
    if (!model.has_graph()) {
        refuse("the model has no graph");
    }
    try {
        // Settles the general form of the model first, such as the order of its nodes, which the
        // constant lookup in `prepareGraphProto` builds on.
        onnx::checker::check_model(model);
    } catch (const std::exception& e) {
        refuse(firstLine(e.what()));
    }
    // The nodes of a function lie outside the main graph, where the checks below would not see
    // them.
    if (model.functions_size() > 0) {
        refuse("model-local functions are not supported");
    }

    auto prepared = std::make_shared<PreparedGraph>();
    onnx::GraphProto& graph = *model.mutable_graph();
    // Older ONNX models also list their initializers as graph inputs. Those already have values,
    // so they are left out of the inputs that a caller must bind.
    std::unordered_set<std::string> initializers;
    for (const auto& tensor : graph.initializer()) {
        initializers.insert(tensor.name());
    }
    for (const auto& value : graph.input()) {
        if (!initializers.contains(value.name())) {
            // Described before `prepareGraphProto`, so callers see the types that the model
            // declared. The order kept here is the one in which the evaluator later expects its
            // shapes.
            prepared->inputs.push_back(describe(value));
        }
    }
    for (const auto& value : graph.output()) {
        prepared->outputs.push_back(describe(value));
    }

    Constants constants;
    prepareGraphProto(graph, constants, domainVersions(model));
    // Relies on the widening just done, and on the stored sizes having been checked.
    prepared->constantOutputs = constantOutputs(graph);

    // Sized from the rewritten model, not from the input: widened halves take twice their space,
    // and the custom nodes' attributes have changed.
    prepared->bytes.resize(model.ByteSizeLong());
    if (!model.SerializeToArray(prepared->bytes.data(), static_cast<int>(prepared->bytes.size()))) {
        refuse("the prepared model could not be written");
    }
    return prepared;
}

} // namespace OrvelQuorra
