/*
 * Builds small ONNX models in memory and returns them as serialized bytes for tests to load. The
 * builders start from emptyModel, declare graph inputs and outputs with addValue, append
 * initializers and nodes, and end in bytesOf. Nodes are linked purely by value names, so a name
 * must be spelled alike where it is produced and where it is consumed. Random numbers occur only
 * in pointNetEncoder and come from the form's seed. The last builder collects models that are
 * malformed, unsupported or excessive in size.
 */
#include "libs/ml/runtime/testing/TestModels.h"

#include <cstring>
#include <random>

#include <onnx/onnx_pb.h>

namespace OrvelQuorra::test {

namespace {

// Splits at 2^-14, the smallest normal half: below it the value is scaled to an integer, above it
// the exponent is rebased and the mantissa shortened.
uint16_t toHalf(float value) {
    // Round to nearest even through the bit pattern; the test weights are normal numbers well inside half's range.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    // Moves the sign from bit 31 to bit 15, where a half keeps it.
    const uint32_t sign = (bits >> 16) & 0x8000;
    const uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude < 0x38800000u) {
        // Subnormal halves count in units of 2^-24, so multiplying by 2^24 gives the stored
        // integer: 2^-15 becomes 512. A value that rounds up to 1024 yields 0x0400, which is
        // exactly the smallest normal half.
        const float scaled = std::abs(value) * 16777216.0f;
        const auto rounded = static_cast<uint32_t>(std::nearbyint(scaled));
        return static_cast<uint16_t>(sign | rounded);
    }
    // The exponent biases are 127 and 15, hence the 112. For 1.0, 0x3f800000 becomes 0x07800000,
    // and the shift by 13 leaves 0x3c00.
    const uint32_t rebased = magnitude - (112u << 23);
    const uint32_t kept = rebased >> 13;
    const uint32_t dropped = rebased & 0x1fff;
    // Of the 13 dropped bits, 0x1000 is exactly half a unit, so a tie rounds up only when the kept
    // part is odd. A carry out of the mantissa runs into the exponent, which is still right:
    // 0x3bff plus one is 0x3c00, or 1.0.
    return static_cast<uint16_t>(sign | (kept + (dropped > 0x1000 || (dropped == 0x1000 && (kept & 1)) ? 1 : 0)));
}

onnx::ModelProto emptyModel() {
    onnx::ModelProto model;
    model.set_ir_version(8);
    model.set_producer_name("formwell-tests");
    auto* opset = model.add_opset_import();
    opset->set_domain("");
    // The opset version fixes the form of the standard nodes: at 13, ReduceMax still takes its
    // axes as an attribute, as pointNetEncoder writes them.
    opset->set_version(13);
    model.mutable_graph()->set_name("test");
    return model;
}

// A non-empty symbolicFirst replaces axis 0 alone, so {8, 1024} with "batch" is declared as batch
// × 1024. With empty dims the shape field is never created, leaving the shape unspecified.
void addValue(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* values, const std::string& name, int32_t type,
              const std::vector<int64_t>& dims, const std::string& symbolicFirst = "") {
    auto* value = values->Add();
    value->set_name(name);
    auto* tensor = value->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(type);
    for (size_t axis = 0; axis < dims.size(); ++axis) {
        auto* dim = tensor->mutable_shape()->add_dim();
        if (axis == 0 && !symbolicFirst.empty()) {
            dim->set_dim_param(symbolicFirst);
        } else {
            dim->set_dim_value(dims[axis]);
        }
    }
}

// Stores the values as raw bytes, two per element for half and four for float. Their number must
// equal the product of `dims`, which callers see to. The returned tensor still belongs to the
// graph.
onnx::TensorProto* addFloats(onnx::GraphProto& graph, const std::string& name, const std::vector<int64_t>& dims,
                             const std::vector<float>& values, bool half) {
    auto* tensor = graph.add_initializer();
    tensor->set_name(name);
    for (const int64_t dim : dims) {
        tensor->add_dims(dim);
    }
    if (half) {
        tensor->set_data_type(onnx::TensorProto::FLOAT16);
        std::vector<uint16_t> bits;
        for (const float value : values) {
            bits.push_back(toHalf(value));
        }
        tensor->set_raw_data(bits.data(), bits.size() * sizeof(uint16_t));
    } else {
        tensor->set_data_type(onnx::TensorProto::FLOAT);
        tensor->set_raw_data(values.data(), values.size() * sizeof(float));
    }
    return tensor;
}

// Adds a one-dimensional INT64 initializer, the form in which Reshape and Expand take their target
// shape; the overload for nodes sets an attribute instead.
onnx::TensorProto* addInts(onnx::GraphProto& graph, const std::string& name, const std::vector<int64_t>& values) {
    auto* tensor = graph.add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(onnx::TensorProto::INT64);
    tensor->add_dims(static_cast<int64_t>(values.size()));
    tensor->set_raw_data(values.data(), values.size() * sizeof(int64_t));
    return tensor;
}

// Inputs and outputs are positional, so their order is the operator's argument order. Naming the
// node after its first output keeps names distinct as long as output names are.
onnx::NodeProto* addNode(onnx::GraphProto& graph, const std::string& op, const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs, const std::string& domain = "") {
    auto* node = graph.add_node();
    node->set_op_type(op);
    node->set_name(outputs.empty() ? op : outputs.front());
    node->set_domain(domain);
    for (const auto& input : inputs) {
        node->add_input(input);
    }
    for (const auto& output : outputs) {
        node->add_output(output);
    }
    return node;
}

void addInts(onnx::NodeProto& node, const std::string& name, const std::vector<int64_t>& values) {
    auto* attribute = node.add_attribute();
    attribute->set_name(name);
    attribute->set_type(onnx::AttributeProto::INTS);
    for (const int64_t value : values) {
        attribute->add_ints(value);
    }
}

std::string bytesOf(const onnx::ModelProto& model) {
    return model.SerializeAsString();
}

// Layer i maps kWidths[i] channels to kWidths[i + 1], so 3 coordinates grow to 1024 features. The
// last width must match the 1024 that pointNetEncoder declares for its output.
constexpr int64_t kWidths[] = {3, 64, 128, 1024};

} // namespace

// Adds weights and biases per layer: 3 · 64 + 64 = 256, 64 · 128 + 128 = 8320 and 128 · 1024 +
// 1024 = 132,096, together 140,672.
uint64_t encoderWeightCount() {
    uint64_t count = 0;
    for (int layer = 0; layer < 3; ++layer) {
        count += static_cast<uint64_t>(kWidths[layer + 1] * kWidths[layer] + kWidths[layer + 1]);
    }
    return count;
}

// The shape goes from {batch, points, 3} through {batch, 3, points} and three Conv and Relu pairs
// to {batch, 1024, points}, then to {batch, 1024} by a maximum over the points.
std::string pointNetEncoder(const EncoderForm& form) {
    onnx::ModelProto model = emptyModel();
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.set_name("pointnet_encoder");
    const int32_t type = form.half ? onnx::TensorProto::FLOAT16 : onnx::TensorProto::FLOAT;
    const std::string batchName = form.symbolicBatch ? "batch" : "";
    addValue(graph.mutable_input(), "points", type, {form.batch, form.points, 3}, batchName);
    addValue(graph.mutable_output(), "embedding", type, {form.batch, 1024}, batchName);

    // One generator serves all layers, weights before biases, so reordering the draws changes
    // every number that follows.
    std::mt19937 random(form.seed);
    // Conv expects the channels on axis 1, so the coordinates trade places with the points.
    addInts(*addNode(graph, "Transpose", {"points"}, {"channels"}), "perm", {0, 2, 1});
    std::string previous = "channels";
    for (int layer = 0; layer < 3; ++layer) {
        const int64_t in = kWidths[layer];
        const int64_t out = kWidths[layer + 1];
        // Scaling by the input width keeps the signal's spread steady through the Relu layers: the
        // deviation is 0.125 for 128 inputs.
        std::normal_distribution<float> weight(0.0f, std::sqrt(2.0f / static_cast<float>(in)));
        std::uniform_real_distribution<float> bias(-0.1f, 0.1f);
        std::vector<float> weights(static_cast<size_t>(out * in));
        std::vector<float> biases(static_cast<size_t>(out));
        for (float& value : weights) {
            value = weight(random);
        }
        for (float& value : biases) {
            value = bias(random);
        }
        const std::string name = "conv" + std::to_string(layer);
        // A kernel of width 1 applies the same weights to each point on its own, without mixing
        // neighbours.
        addFloats(graph, name + ".weight", {out, in, 1}, weights, form.half);
        addFloats(graph, name + ".bias", {out}, biases, form.half);
        addInts(*addNode(graph, "Conv", {previous, name + ".weight", name + ".bias"}, {name}), "kernel_shape", {1});
        addNode(graph, "Relu", {name}, {name + ".relu"});
        previous = name + ".relu";
    }
    auto* reduce = addNode(graph, "ReduceMax", {previous}, {"embedding"});
    // Axis 2 holds the points, so the maximum makes the embedding independent of their order.
    addInts(*reduce, "axes", {2});
    auto* keep = reduce->add_attribute();
    keep->set_name("keepdims");
    keep->set_type(onnx::AttributeProto::INT);
    // The default of 1 would leave a third dimension of size 1, at odds with the declared {batch,
    // 1024}.
    keep->set_i(0);
    return bytesOf(model);
}

std::string scaleOperatorModel(int64_t count, float alpha, int64_t mode, bool extraAttribute) {
    return scaleOperatorModel(std::vector<int64_t>{1, count}, alpha, mode, extraAttribute);
}

// Node inputs a, b and outputs y, z follow the order in which ScaleOperator indexes its buffers.
std::string scaleOperatorModel(const std::vector<int64_t>& dims, float alpha, int64_t mode, bool extraAttribute) {
    onnx::ModelProto model = emptyModel();
    // A node's domain must be imported by the model; the name and version 1 match what
    // ScaleOperator reports.
    auto* custom = model.add_opset_import();
    custom->set_domain("test.scale");
    custom->set_version(1);
    onnx::GraphProto& graph = *model.mutable_graph();
    addValue(graph.mutable_input(), "a", onnx::TensorProto::FLOAT, dims);
    addValue(graph.mutable_input(), "b", onnx::TensorProto::FLOAT, dims);
    addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, dims);
    addValue(graph.mutable_output(), "z", onnx::TensorProto::FLOAT, dims);
    auto* node = addNode(graph, "scale", {"a", "b"}, {"y", "z"}, "test.scale");
    auto* alphaAttribute = node->add_attribute();
    alphaAttribute->set_name("alpha");
    alphaAttribute->set_type(onnx::AttributeProto::FLOAT);
    alphaAttribute->set_f(alpha);
    auto* modeAttribute = node->add_attribute();
    modeAttribute->set_name("mode");
    modeAttribute->set_type(onnx::AttributeProto::INT);
    modeAttribute->set_i(mode);
    // "label" is an attribute that ScaleOperator does not declare, though its CPU run asks for it.
    if (extraAttribute) {
        auto* label = node->add_attribute();
        label->set_name("label");
        label->set_type(onnx::AttributeProto::STRING);
        label->set_s("given");
    }
    return bytesOf(model);
}

std::string reluModel() {
    onnx::ModelProto model = emptyModel();
    onnx::GraphProto& graph = *model.mutable_graph();
    addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
    addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 4});
    addNode(graph, "Relu", {"x"}, {"y"});
    return bytesOf(model);
}

// The same type goes into the output's declaration and the node's "to" attribute, which have to
// agree. Undefined selects BFLOAT16, and a type not listed falls back to FLOAT, making the cast
// float to float.
std::string castModel(DataType type) {
    const int32_t to = type == DataType::Int32       ? onnx::TensorProto::INT32
                       : type == DataType::Int8      ? onnx::TensorProto::INT8
                       : type == DataType::UInt8     ? onnx::TensorProto::UINT8
                       : type == DataType::Int64     ? onnx::TensorProto::INT64
                       : type == DataType::Double    ? onnx::TensorProto::DOUBLE
                       : type == DataType::Undefined ? onnx::TensorProto::BFLOAT16
                                                     : onnx::TensorProto::FLOAT;
    onnx::ModelProto model = emptyModel();
    onnx::GraphProto& graph = *model.mutable_graph();
    addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
    addValue(graph.mutable_output(), "y", to, {1, 4});
    auto* attribute = addNode(graph, "Cast", {"x"}, {"y"})->add_attribute();
    attribute->set_name("to");
    attribute->set_type(onnx::AttributeProto::INT);
    attribute->set_i(to);
    return bytesOf(model);
}

// Besides y, which is computed from x, the graph has an output "c" whose contents are stored in
// the model itself, so no input affects it.
std::string storedOutputModel(StoredOutput stored) {
    onnx::ModelProto model = emptyModel();
    onnx::GraphProto& graph = *model.mutable_graph();
    addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
    addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 4});
    addNode(graph, "Relu", {"x"}, {"y"});
    switch (stored) {
        case StoredOutput::FloatInitializer:
            addValue(graph.mutable_output(), "c", onnx::TensorProto::FLOAT, {1, 4});
            addFloats(graph, "c", {1, 4}, {5, 6, 7, 8}, false);
            break;
        case StoredOutput::HalfConstant: {
            addValue(graph.mutable_output(), "c", onnx::TensorProto::FLOAT16, {1, 4});
            auto* value = addNode(graph, "Constant", {}, {"c"})->add_attribute();
            value->set_name("value");
            value->set_type(onnx::AttributeProto::TENSOR);
            // Made as an initializer, then moved into the node.
            value->mutable_t()->Swap(addFloats(graph, "c.value", {1, 4}, {0.5f, -1.5f, 2, 1024}, true));
            // The swap left an empty tensor at the end of the initializer list, where addFloats
            // had appended it; without this removal the graph would keep a nameless initializer.
            graph.mutable_initializer()->RemoveLast();
            break;
        }
        case StoredOutput::IntegerInitializer: {
            addValue(graph.mutable_output(), "c", onnx::TensorProto::INT64, {1, 4});
            auto* tensor = graph.add_initializer();
            tensor->set_name("c");
            tensor->set_data_type(onnx::TensorProto::INT64);
            tensor->add_dims(1);
            tensor->add_dims(4);
            // These elements go into the typed int64_data field, whereas the addInts helper fills
            // raw_data, so a reader has to handle both forms.
            for (const int64_t element : {-3, 0, 40000, 7}) {
                tensor->add_int64_data(element);
            }
            break;
        }
    }
    return bytesOf(model);
}

// Pairs each model with a short description of its defect. Every model is still well-formed
// protobuf, so the trouble shows only once the graph is interpreted.
std::vector<HostileModel> hostileModels() {
    std::vector<HostileModel> models;
    // Makes a one-node model from x to y and returns it unserialized, so that the cases below can
    // alter it first. A given domain is also imported.
    const auto unary = [](const std::string& op, const std::string& domain = "") {
        onnx::ModelProto model = emptyModel();
        if (!domain.empty()) {
            auto* opset = model.add_opset_import();
            opset->set_domain(domain);
            opset->set_version(1);
        }
        onnx::GraphProto& graph = *model.mutable_graph();
        addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
        addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 4});
        addNode(graph, op, {"x"}, {"y"}, domain);
        return model;
    };
    {
        // A million floats declared, sixteen bytes stored.
        onnx::ModelProto model = unary("Add");
        onnx::GraphProto& graph = *model.mutable_graph();
        graph.mutable_node(0)->add_input("w");
        auto* weight = graph.add_initializer();
        weight->set_name("w");
        weight->set_data_type(onnx::TensorProto::FLOAT);
        weight->add_dims(1000);
        weight->add_dims(1000);
        // 1000 × 1000 floats take 4,000,000 bytes, so a reader going by the dimensions alone would
        // run far past these 16.
        weight->set_raw_data(std::string(16, '\1'));
        models.push_back({"initializer shorter than its dimensions", bytesOf(model)});
    }
    {
        onnx::ModelProto model = unary("Add");
        onnx::GraphProto& graph = *model.mutable_graph();
        graph.mutable_node(0)->add_input("w");
        auto* weight = graph.add_initializer();
        weight->set_name("w");
        weight->set_data_type(onnx::TensorProto::FLOAT);
        weight->add_dims(1);
        weight->add_dims(4);
        // The tensor's contents are said to lie in a separate file, so the model holds none of the
        // 16 bytes that {1, 4} floats need.
        weight->set_data_location(onnx::TensorProto::EXTERNAL);
        auto* location = weight->add_external_data();
        location->set_key("location");
        location->set_value("weights.bin");
        models.push_back({"external data", bytesOf(model)});
    }
    {
        onnx::ModelProto model = unary("Relu");
        onnx::GraphProto& graph = *model.mutable_graph();
        // "loop" is both an input and the output of this node, so no execution order exists for
        // it, although y does not depend on it.
        addNode(graph, "Add", {"x", "loop"}, {"loop"});
        models.push_back({"node that consumes its own output", bytesOf(model)});
    }
    models.push_back({"unknown operator", bytesOf(unary("Frobnicate"))});
    // The domain is imported here, so what fails to resolve is the operator, not the opset.
    models.push_back({"unregistered custom operator", bytesOf(unary("mystery", "test.elsewhere"))});
    {
        onnx::ModelProto model = emptyModel();
        onnx::GraphProto& graph = *model.mutable_graph();
        addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 3, 8, 8});
        addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 3, -1, -1}, "");
        graph.mutable_output(0)->mutable_type()->mutable_tensor_type()->mutable_shape()->clear_dim();
        addFloats(graph, "w", {3, 3, 1, 1}, std::vector<float>(9, 1.0f), false);
        auto* conv = addNode(graph, "Conv", {"x", "w"}, {"y"});
        addInts(*conv, "kernel_shape", {1, 1});
        // Each side grows to 8 + 2 · 2,000,000,000 = 4,000,000,008, beyond 32 bits signed, and the
        // output's element count of about 4.8 · 10^19 exceeds even 64 bits.
        addInts(*conv, "pads", {2000000000, 2000000000, 2000000000, 2000000000});
        models.push_back({"convolution padded by 2,000,000,000", bytesOf(model)});
    }
    {
        onnx::ModelProto model = emptyModel();
        onnx::GraphProto& graph = *model.mutable_graph();
        addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
        addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {2, 2});
        // The product of -4 and -1 is 4, the element count of x, so a check of the product alone
        // would let this shape pass.
        addInts(graph, "shape", {-4, -1});
        addNode(graph, "Reshape", {"x", "shape"}, {"y"});
        models.push_back({"reshape to negative dimensions", bytesOf(model)});
    }
    {
        onnx::ModelProto model = emptyModel();
        onnx::GraphProto& graph = *model.mutable_graph();
        addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 1});
        addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 1});
        // Each dimension fits in 32 bits and the 2^62 bytes of floats still fit in a signed 64-bit
        // size, so an overflow check alone does not catch it.
        addInts(graph, "shape", {int64_t{1} << 30, int64_t{1} << 30});
        addNode(graph, "Expand", {"x", "shape"}, {"y"});
        models.push_back({"expand to 2^60 elements", bytesOf(model)});
    }
    {
        onnx::ModelProto model = emptyModel();
        onnx::GraphProto& graph = *model.mutable_graph();
        addValue(graph.mutable_input(), "x", onnx::TensorProto::FLOAT, {1, 4});
        addValue(graph.mutable_output(), "y", onnx::TensorProto::FLOAT, {1, 4});
        std::string previous = "x";
        for (int node = 0; node < 10000; ++node) {
            // The values run x, r0, r1 up to r9998, and the last node writes y to reach the graph
            // output. Code that recurses along the edges would go 10,000 levels deep.
            const std::string next = node == 9999 ? "y" : "r" + std::to_string(node);
            addNode(graph, "Relu", {previous}, {next});
            previous = next;
        }
        models.push_back({"10,000 chained nodes", bytesOf(model)});
    }
    return models;
}

} // namespace OrvelQuorra::test
