/*
 * Loads small ONNX models whose node is a custom operator and checks what the operator is given,
 * what it returns and which models are refused. An operator is registered as a factory under a
 * name before the client starts, and a model reaches it when it is loaded and run. The operators
 * here derive from `ScaleOperator`, apart from one without a domain, and report through static
 * state, because the client and not the test holds the instances. That state outlives a test, so
 * it is reset before it is relied on. Tests that need another factory for each case start a client
 * per case through `ScaleClient`, the others use the `CustomOperator` fixture or start the client
 * by hand.
 */
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/runtime/testing/ScaleOperator.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

// Fits a model with inputs a and b and outputs y and z, all of shape [1, 4]. Tests that change the
// shapes, the types or the set of inputs and outputs build their own metadata instead.
std::shared_ptr<ModelMetadata> scaleMetadata(const std::string& bytes) {
    return metadataFor(bytes, {tensorDescriptor("a", {1, 4}), tensorDescriptor("b", {1, 4})},
                       {tensorDescriptor("y", {1, 4}), tensorDescriptor("z", {1, 4})});
}

// The operator gives y as a times alpha and z as a plus b. With alpha 2 these inputs give y = 2,
// 4, 6, 8 and z = 11, 22, 33, 44. As b is ten times a, swapped inputs would show in y.
InputFeatures scaleInputs() {
    return {tensorFeature("a", {1, 4}, std::vector<float>{1, 2, 3, 4}, DataType::Float),
            tensorFeature("b", {1, 4}, std::vector<float>{10, 20, 30, 40}, DataType::Float)};
}

/// The client started with `factory` registered as the operator "scale", and stopped, its registry empty, when this
/// goes.
class ScaleClient {
public:
    // The order of the two operands matters: the operator is registered first, and the client does
    // not start if that is refused. The outcome is kept in a field because an ASSERT cannot be
    // used in a constructor.
    explicit ScaleClient(CustomOperators::OperatorFactory factory)
        : started(CustomOperators::registerCustomOperator("scale", std::move(factory)) &&
                  QuorraClient::init(QuorraConfig()).ok()) {}
    // The client stops before the registry is emptied, so no running client sees it change. The
    // next guard can then register a different factory under the same name.
    ~ScaleClient() {
        QuorraClient::terminate();
        CustomOperators::getMutableOperatorRegistry().clear();
    }
    // A copy would stop the client and empty the registry while the first guard is still in use.
    ScaleClient(const ScaleClient&) = delete;
    ScaleClient& operator=(const ScaleClient&) = delete;

    /// `metadata` loaded on the CPU device.
    static QuorraModelResult load(const std::shared_ptr<ModelMetadata>& metadata) {
        // If the back end had no entry, the subscript would add an empty list to the map and at(0)
        // would throw, so a missing device shows as an exception and not as a bad access.
        return QuorraClient::instance().getModel(
            metadata, QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML].at(0), QuorraModelType::WinML);
    }

    // To be asserted before any load, since instance() throws when no client is running.
    const bool started;
};

/// The model `bytes` after `edit`.
std::string editedModel(const std::string& bytes, const std::function<void(onnx::ModelProto&)>& edit) {
    onnx::ModelProto model;
    // EXPECT is used because the function returns a value, which rules out ASSERT. A failed parse
    // is reported, and the edit still runs on whatever was read.
    EXPECT_TRUE(model.ParseFromString(bytes));
    edit(model);
    std::string edited;
    EXPECT_TRUE(model.SerializeToString(&edited));
    return edited;
}

/// The test operator with a list of integers and one of floats beside its own two parameters, and with
/// `withNames` a list of strings too.
class ListedScaleOperator : public ScaleOperator {
public:
    explicit ListedScaleOperator(bool withNames) : m_withNames(withNames) {}
    std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const override {
        // Starts from the base operator's own set, so alpha and mode stay expected beside the
        // lists.
        auto expected = ScaleOperator::getExpectedParameters();
        expected.insert({{"taps", ParameterTypes::IntArray}, {"gains", ParameterTypes::FloatArray}});
        if (m_withNames) expected.insert({"names", ParameterTypes::StringArray});
        return expected;
    }

private:
    bool m_withNames;
};

using AttributeType = onnx::AttributeProto::AttributeType;

/// The scale model with the attributes "taps", "gains" and, unless its type is `UNDEFINED`, "names", of the types
/// given.
std::string listedScaleModel(AttributeType taps, AttributeType gains, AttributeType names) {
    return editedModel(scaleOperatorModel(4, 2.0f, 0), [&](onnx::ModelProto& model) {
        onnx::NodeProto& node = *model.mutable_graph()->mutable_node(0);
        // Only the first entry spells out the pair, and the other two take its type.
        for (const auto& [name, type] : {std::pair{"taps", taps}, {"gains", gains}, {"names", names}}) {
            // Skipping applies to all three attributes, which is how a case can leave out the
            // float list as well.
            if (type == onnx::AttributeProto::UNDEFINED) continue;
            onnx::AttributeProto& attribute = *node.add_attribute();
            attribute.set_name(name);
            attribute.set_type(type);
            // The value goes into the field that belongs to the type, so the attribute is well
            // formed in itself and only its kind can be wrong for the operator. With INT, taps is
            // the single number 3, and with INTS it is a list holding one 3.
            switch (type) {
                case onnx::AttributeProto::INTS: attribute.add_ints(3); break;
                case onnx::AttributeProto::FLOATS: attribute.add_floats(0.5f); break;
                case onnx::AttributeProto::STRINGS: attribute.add_strings("left"); break;
                case onnx::AttributeProto::INT: attribute.set_i(3); break;
                case onnx::AttributeProto::FLOAT: attribute.set_f(0.5f); break;
                default: attribute.set_s("left"); break;
            }
        }
    });
}

/// Registers the test operator, then starts the client.
class CustomOperator : public RuntimeTest {
protected:
    // The static settings of the operator outlive a test, so they are put back first: two inferred
    // outputs, as the operator really has, and 0 for the dimension, the value it has when no test
    // changes it. Registration comes before the base SetUp because that one starts the client. If
    // registration fails, the ASSERT leaves before the start and the test body does not run.
    void SetUp() override {
        ScaleOperator::inferredOutputs() = 2;
        ScaleOperator::inferredDimension() = 0;
        ScaleOperator::seen() = {};
        ASSERT_TRUE(CustomOperators::registerCustomOperator("scale", [] { return std::make_unique<ScaleOperator>(); }));
        RuntimeTest::SetUp();
    }
};

} // namespace

TEST_F(CustomOperator, RunsInsideAModelOnTheCpu) {
    auto [status, model] = load(scaleMetadata(scaleOperatorModel(4, 2.5f, 7, true)));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    OutputFeatures outputs;
    const QuorraStatus predicted = model->predict(scaleInputs(), outputs);
    ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
    ASSERT_EQ(outputs.size(), 2u);
    // The first output is a times 2.5 and the second is a plus b, element by element.
    EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{2.5f, 5.0f, 7.5f, 10.0f}));
    EXPECT_EQ(elementsOf<float>(*outputs[1]), (std::vector<float>{11, 22, 33, 44}));

    // The record is filled while the model runs, so it is read only after predict has succeeded.
    const ScaleOperator::Seen& seen = ScaleOperator::seen();
    EXPECT_EQ(seen.alpha, 2.5f);
    EXPECT_EQ(seen.mode, 7);
    // Reading an undeclared parameter gives a fallback and does not fail: positive infinity for a
    // float and 0 for an integer.
    EXPECT_TRUE(std::isinf(seen.undeclaredFloat) && seen.undeclaredFloat > 0);
    EXPECT_EQ(seen.undeclaredInt, 0);
    EXPECT_EQ(seen.label, "");
    EXPECT_EQ(seen.weights, 0u);
    EXPECT_TRUE(seen.allHostData);
    // Four buffers are recorded, for the two inputs and the two outputs.
    ASSERT_EQ(seen.shapes.size(), 4u);
    EXPECT_EQ(seen.shapes[0], TensorShape(1, 4));
    // Strides count elements: in a [1, 4] tensor one step along the first dimension passes 4
    // elements, and one along the last passes 1.
    EXPECT_EQ(seen.strides[0], TensorShape(4, 1));
}

TEST_F(CustomOperator, SeesTheRankThatTheModelDeclaresEvenBelowTwo) {
    // The evaluator keeps tensors of rank 1 in two-dimensional blobs: the operator must not see them so.
    for (const TensorShape& shape : {TensorShape{4}, TensorShape{2, 3}, TensorShape{3, 1}}) {
        const auto elements = static_cast<size_t>(shape.size());
        std::vector<float> a(elements), b(elements);
        // The values follow from the index, so all shapes share one rule: for [3, 1], a is 1, 2, 3
        // and b is 10, 20, 30.
        for (size_t i = 0; i < elements; ++i) {
            a[i] = static_cast<float>(i + 1);
            b[i] = static_cast<float>(10 * (i + 1));
        }
        // The shape is given to the graph and to the metadata alike, so the two agree and no shape
        // warning can hide the result.
        auto [status, model] = load(metadataFor(scaleOperatorModel(shape.dims, 2.0f, 0),
                                                {tensorDescriptor("a", shape), tensorDescriptor("b", shape)},
                                                {tensorDescriptor("y", shape), tensorDescriptor("z", shape)}));
        ASSERT_TRUE(status.ok()) << status.getCode() << " " << status.getDescription();
        OutputFeatures outputs;
        const QuorraStatus predicted = model->predict(
            {tensorFeature("a", shape, a, DataType::Float), tensorFeature("b", shape, b, DataType::Float)}, outputs);
        ASSERT_TRUE(predicted.ok()) << predicted.getDescription();

        const ScaleOperator::Seen& seen = ScaleOperator::seen();
        ASSERT_EQ(seen.shapes.size(), 4u);
        for (size_t i = 0; i < seen.shapes.size(); ++i) {
            // Rank is part of the comparison here: a tensor declared as [4] has to arrive with one
            // dimension, although [1, 4] would hold the same elements.
            EXPECT_TRUE(seen.shapes[i].compare(shape)) << "buffer " << i << " of rank " << shape.dimension()
                                                       << " is seen with rank " << seen.shapes[i].dimension();
            EXPECT_TRUE(seen.strides[i].compare(ITensor::getStrideFromShape(shape))) << i;
        }
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_TRUE(outputs[0]->asTensor()->shape().compare(shape));
        std::vector<float> scaled(elements), summed(elements);
        // For [3, 1] this expects 2, 4, 6 from scaling and 11, 22, 33 from adding.
        for (size_t i = 0; i < elements; ++i) {
            scaled[i] = a[i] * 2.0f;
            summed[i] = a[i] + b[i];
        }
        EXPECT_EQ(elementsOf<float>(*outputs[0]), scaled);
        EXPECT_EQ(elementsOf<float>(*outputs[1]), summed);
    }
}

// One fault is set up at a time. Where a fault is a static setting of the operator, the block puts
// it back at its end, or the next load would fail for the wrong reason.
TEST_F(CustomOperator, FaultyNodesAndShapeInferenceFailTheLoad) {
    {
        // The model names the operator with another attribute set than it expects.
        auto [status, model] = load(scaleMetadata([] {
            std::string bytes = scaleOperatorModel(4, 1.0f, 0);
            const std::string from = "mode";
            // The serialized model stores the length in front of each string, so the new name must
            // be as long as the old one: four letters for four. A name of another length would
            // break the parsing, and the load would fail before the attribute was looked at.
            bytes.replace(bytes.find(from), from.size(), "made");
            return bytes;
        }()));
        EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
    }
    {
        // One more shape than the operator has outputs, which must fail the load and not be cut
        // down to two.
        ScaleOperator::inferredOutputs() = 3;
        auto [status, model] = load(scaleMetadata(scaleOperatorModel(4, 1.0f, 0)));
        EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
        EXPECT_EQ(model, nullptr);
        ScaleOperator::inferredOutputs() = 2;
    }
    {
        // A dimension past the evaluator's int shapes would be cut to 5 and under-allocated.
        ScaleOperator::inferredDimension() = (int64_t{1} << 32) + 5;
        auto [status, model] = load(scaleMetadata(scaleOperatorModel(4, 1.0f, 0)));
        QuorraStatus outcome = status;
        // The refusal may come at the load or at the first run. If a model was handed out, the
        // outcome of predict is judged in place of the load status.
        if (model) {
            OutputFeatures outputs;
            outcome = model->predict(scaleInputs(), outputs);
        }
        EXPECT_EQ(outcome.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << outcome.getDescription();
        ScaleOperator::inferredDimension() = 0;
    }
    // Every input and output of the operator is required: a node may not leave one out under an empty name.
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input left out" : "output left out");
        const std::string bytes = editedModel(scaleOperatorModel(4, 1.0f, 0), [&](onnx::ModelProto& model) {
            onnx::GraphProto& graph = *model.mutable_graph();
            if (input) {
                // In ONNX an empty name in the list of a node means that this input is omitted.
                // Index 1 is b, and the message checked below uses the same index.
                graph.mutable_node(0)->set_input(1, "");
            } else {
                graph.mutable_node(0)->set_output(1, "");
                // With the name gone from the node nothing would produce z any more, so the graph
                // stops listing it and the metadata below declares only y. The empty name is then
                // the only thing left to object to.
                graph.mutable_output()->RemoveLast();
            }
        });
        auto [status, model] =
            load(input ? scaleMetadata(bytes)
                       : metadataFor(bytes, {tensorDescriptor("a", {1, 4}), tensorDescriptor("b", {1, 4})},
                                     {tensorDescriptor("y", {1, 4})}));
        EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
        // The message must say which side and which index is missing, since the code alone is
        // shared with the other faults in this test.
        EXPECT_NE(status.getDescription().find(input ? "leaves its input 1 out" : "leaves its output 1 out"),
                  std::string::npos)
            << status.getDescription();
        EXPECT_EQ(model, nullptr);
    }
}

TEST_F(CustomOperator, TerminateWithdrawsItAndARegistrationBeforeTheNextInitRestoresIt) {
    // Shows that the operator works in the first session, so the failure after the restart can
    // only come from the restart.
    ASSERT_TRUE(std::get<0>(load(scaleMetadata(scaleOperatorModel(4, 1.0f, 0)))).ok());
    QuorraClient::terminate();
    // The client starts again without a new registration, and the same model is now refused: what
    // was registered for one session does not carry over to the next.
    ASSERT_TRUE(QuorraClient::init(QuorraConfig()).ok());
    auto [gone, none] = load(scaleMetadata(scaleOperatorModel(4, 1.0f, 0)));
    EXPECT_EQ(gone.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE);
    QuorraClient::terminate();
    // Registration falls between terminate and init, the same order that the fixture uses.
    ASSERT_TRUE(CustomOperators::registerCustomOperator("scale", [] { return std::make_unique<ScaleOperator>(); }));
    ASSERT_TRUE(QuorraClient::init(QuorraConfig()).ok());
    auto [back, model] = load(scaleMetadata(scaleOperatorModel(4, 3.0f, 0)));
    ASSERT_TRUE(back.ok()) << back.getDescription();
    OutputFeatures outputs;
    ASSERT_TRUE(model->predict(scaleInputs(), outputs).ok());
    // Alpha is 3 in this last model, so 1, 2, 3, 4 become 3, 6, 9, 12.
    EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{3, 6, 9, 12}));
}

TEST(CustomOperatorAttributes, ListParametersMustComeAsListsOfTheirKind) {
    using Type = onnx::AttributeProto;
    struct Case {
        const char* what;
        bool withNames;
        AttributeType taps, gains, names;
        bool loads;
    };
    // The refused rows differ from a loading one in a single attribute: a single value in place of
    // a list, a list of the wrong kind, or a list left out.
    const Case cases[] = {
        {"numeric lists of their kinds", false, Type::INTS, Type::FLOATS, Type::UNDEFINED, true},
        {"one integer for the integer list", false, Type::INT, Type::FLOATS, Type::UNDEFINED, false},
        {"integers for the float list", false, Type::INTS, Type::INTS, Type::UNDEFINED, false},
        {"no float list", false, Type::INTS, Type::UNDEFINED, Type::UNDEFINED, false},
        {"every list of its kind", true, Type::INTS, Type::FLOATS, Type::STRINGS, true},
        {"one string for the string list", true, Type::INTS, Type::FLOATS, Type::STRING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The set of expected parameters comes from the registered factory, so each case needs a
        // client of its own, which ends with the iteration. The flag is captured by value, so the
        // factory does not refer back to the case.
        const ScaleClient client(
            [withNames = c.withNames] { return std::make_unique<ListedScaleOperator>(withNames); });
        ASSERT_TRUE(client.started);
        auto [status, model] = client.load(scaleMetadata(listedScaleModel(c.taps, c.gains, c.names)));
        if (c.loads) {
            ASSERT_TRUE(status.ok()) << status.getDescription();
            OutputFeatures outputs;
            ASSERT_TRUE(model->predict(scaleInputs(), outputs).ok());
            EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{2, 4, 6, 8}));
            // The extra lists must not disturb the parameters that the base operator reads.
            EXPECT_EQ(ScaleOperator::seen().alpha, 2.0f);
        } else {
            EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
            EXPECT_EQ(model, nullptr);
        }
    }
}

TEST(CustomOperatorDomain, AnOperatorWithoutADomainOfItsOwnIsNotDeclared) {
    // The name is also that of a standard ONNX operator. Registering it succeeds, and it is only
    // when the client starts that the declaration is left out.
    ASSERT_TRUE(CustomOperators::registerCustomOperator("Relu", [] { return std::make_unique<DomainlessOperator>(); }));
    // The logger has to be in the configuration before init, because the message is expected as
    // soon as init has returned. Exactly one message means that nothing else was logged on the
    // way.
    auto log = std::make_shared<QuietLog>();
    QuorraConfig config;
    config.SetLogger(log);
    ASSERT_TRUE(QuorraClient::init(config).ok());
    ASSERT_EQ(log->messages.size(), 1u);
    EXPECT_EQ(log->messages[0], "Custom operator Relu is not declared: it needs a domain of its own");
    // The evaluator's own operator still serves the model.
    auto [status, model] = QuorraClient::instance().getModel(
        metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}),
        QuorraModelType::WinML);
    ASSERT_TRUE(status.ok());
    OutputFeatures outputs;
    ASSERT_TRUE(
        model->predict({tensorFeature("x", {1, 4}, std::vector<float>{-1, 1, -1, 1}, DataType::Float)}, outputs).ok());
    // Plain relu results, -1 to 0 and 1 to 1, show that the standard operator did the work.
    EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0, 1, 0, 1}));
    // No guard is used in this test, so it stops the client itself.
    QuorraClient::terminate();
}

namespace {

/// The test operator at another version of its domain.
class VersionedScaleOperator : public ScaleOperator {
public:
    explicit VersionedScaleOperator(uint8_t version) : m_version(version) {}
    // This is the highest version of the domain that a model may import.
    uint8_t getOperatorSetVersion() const override { return m_version; }

private:
    uint8_t m_version;
};

} // namespace

namespace {

/// The test operator that counts its live instances and notes which of them inferred shapes and which ran.
class TracedScaleOperator : public ScaleOperator {
public:
    // Copying is deleted below, so this constructor and the destructor account for every instance
    // and the count stays exact.
    TracedScaleOperator() { ++live(); }
    ~TracedScaleOperator() override { --live(); }
    TracedScaleOperator(const TracedScaleOperator&) = delete;
    TracedScaleOperator& operator=(const TracedScaleOperator&) = delete;

    std::tuple<bool, std::vector<TensorShape>> inferOutputShapesFromInputShapes(
        const std::vector<TensorShape>& inputShapes,
        const CustomOperators::Definitions::Parameters& parameters) const override {
        // Only the address is kept, for comparing identities. The instance may be gone by the time
        // the test looks, so the pointer must not be followed.
        inferredBy().push_back(this);
        return ScaleOperator::inferOutputShapesFromInputShapes(inputShapes, parameters);
    }
    bool runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                  const CustomOperators::Definitions::Weights& weights,
                  const CustomOperators::Definitions::Parameters& parameters) const override {
        ranBy() = this;
        return ScaleOperator::runOnCPU(inInputs, ioOutputs, weights, parameters);
    }

    // Static state shared by all instances, since the factory makes them inside the client and the
    // test has no pointer to any of them.
    static int& live() {
        static int count = 0;
        return count;
    }
    static std::vector<const void*>& inferredBy() {
        static std::vector<const void*> instances;
        return instances;
    }
    static const void*& ranBy() {
        static const void* instance = nullptr;
        return instance;
    }
};

} // namespace

TEST(CustomOperatorShapes, AreInferredEachTimeOnAFreshInstanceThatGoesAfterwards) {
    TracedScaleOperator::inferredBy().clear();
    const ScaleClient client([] { return std::make_unique<TracedScaleOperator>(); });
    ASSERT_TRUE(client.started);
    // Counting starts here, so instances made while registering and starting are left out.
    TracedScaleOperator::live() = 0;
    auto [status, model] = ScaleClient::load(scaleMetadata(scaleOperatorModel(4, 2.0f, 0)));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    OutputFeatures outputs;
    ASSERT_TRUE(model->predict(scaleInputs(), outputs).ok());
    // Without this the loop below would pass without comparing anything.
    ASSERT_FALSE(TracedScaleOperator::inferredBy().empty());
    // Only the node's own instance, which runs it, is left; it never inferred a shape.
    EXPECT_EQ(TracedScaleOperator::live(), 1);
    for (const void* inferring : TracedScaleOperator::inferredBy()) {
        EXPECT_NE(inferring, TracedScaleOperator::ranBy());
    }
    // Dropping the test's pointer must also destroy the instance that belonged to the node, so
    // nothing else may hold on to the model.
    model.reset();
    EXPECT_EQ(TracedScaleOperator::live(), 0);
}

// The imported version has to lie between 1 and the operator's own. At version 3 an import of 1 or
// 3 loads, 4 is above the range and 0 below it. An operator at version 0 leaves the range empty,
// so even an import of 1 is refused.
TEST(CustomOperatorVersion, AModelUsesAnOperatorAtVersionsOfItsDomainFromOneToTheOperatorsOwn) {
    const struct {
        uint8_t operatorVersion;
        int64_t importedVersion;
        bool loads;
    } cases[] = {
        {1, 1, true}, {3, 1, true}, {3, 3, true}, {1, 2, false}, {3, 4, false}, {3, 0, false}, {0, 1, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE("operator at version " + std::to_string(test.operatorVersion) + ", model importing version " +
                     std::to_string(test.importedVersion));
        const uint8_t version = test.operatorVersion;
        const ScaleClient client([version] { return std::make_unique<VersionedScaleOperator>(version); });
        ASSERT_TRUE(client.started);
        const std::string bytes = editedModel(scaleOperatorModel(4, 2.0f, 0), [&](onnx::ModelProto& model) {
            for (auto& opset : *model.mutable_opset_import()) {
                // Only the import of the operator's own domain is changed. Touching the version of
                // the standard operators could fail the load for another reason.
                if (opset.domain() == "test.scale") opset.set_version(test.importedVersion);
            }
        });
        auto [status, model] = ScaleClient::load(scaleMetadata(bytes));
        if (test.loads) {
            ASSERT_TRUE(status.ok()) << status.getDescription();
            OutputFeatures outputs;
            ASSERT_TRUE(model->predict(scaleInputs(), outputs).ok());
            EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{2, 4, 6, 8}));
        } else {
            EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
            // The message names both versions, also when the import is too low: for an operator at
            // 3 and an import of 0 it still reads "up to version 3".
            EXPECT_NE(status.getDescription().find(
                          "is registered up to version " + std::to_string(test.operatorVersion) +
                          " of its domain, and the model imports version " + std::to_string(test.importedVersion)),
                      std::string::npos)
                << status.getDescription();
            EXPECT_EQ(model, nullptr);
        }
    }
}

namespace {

/// The test operator with its integer parameter under another name, which records what it read of it.
class RenamedScaleOperator : public ScaleOperator {
public:
    explicit RenamedScaleOperator(std::string name) : m_name(std::move(name)) {}
    // Builds the set afresh and does not extend the base one, so the integer is expected under the
    // new name alone and "mode" is no longer asked for.
    std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const override {
        return {{"alpha", ParameterTypes::Float}, {m_name, ParameterTypes::Int}};
    }
    bool runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                  const CustomOperators::Definitions::Weights& weights,
                  const CustomOperators::Definitions::Parameters& parameters) const override {
        // Read under the new name before the base operator runs, as a full 64-bit integer.
        read() = parameters.getIntParameter(m_name);
        return ScaleOperator::runOnCPU(inInputs, ioOutputs, weights, parameters);
    }
    // Static because the running instance belongs to the client. It keeps its value between runs,
    // so a test clears it first.
    static int64_t& read() {
        static int64_t value = 0;
        return value;
    }

private:
    std::string m_name;
};

} // namespace

TEST(CustomOperatorAttributes, EveryNumberReachesTheOperatorAsTheModelGivesItUnderAnyName) {
    // Integers are 64 bits wide, and a parameter may bear a name that the evaluator's own operators use.
    const struct {
        const char* name;
        int64_t value;
    } cases[] = {{"mode", 7},
                 {"mode", (int64_t{1} << 40) + 3},
                 {"mode", -(int64_t{1} << 35)},
                 {"mode", INT64_MIN},
                 {"strides", 3},
                 {"dilations", 2},
                 {"pads", 1},
                 {"kernel_shape", 5},
                 {"auto_pad", 4}};
    // The large values show any narrowing: 2^40 + 3 would come out as 3 if cut to 32 bits and
    // would lose the 3 in a float, and the low 32 bits of -2^35 are all zero. The rows after them
    // give the integer names that standard operators such as convolutions and poolings use for
    // their own attributes.
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(std::string(name) + " = " + std::to_string(value));
        // The operator and the model must agree on the name, so it goes into the factory here and
        // into the node's attribute below.
        const ScaleClient client([name = std::string(name)] { return std::make_unique<RenamedScaleOperator>(name); });
        ASSERT_TRUE(client.started);
        const std::string bytes = editedModel(scaleOperatorModel(4, 1.5f, value), [&](onnx::ModelProto& model) {
            for (auto& attribute : *model.mutable_graph()->mutable_node(0)->mutable_attribute()) {
                // Only the name changes, and the attribute keeps the value that the model was
                // built with.
                if (attribute.name() == "mode") attribute.set_name(name);
            }
        });
        auto [status, loaded] = client.load(scaleMetadata(bytes));
        if (!status.ok()) {
            // A failure is noted and the loop goes on, so one name that does not load does not
            // hide the results of the others.
            ADD_FAILURE() << status.getDescription();
            continue;
        }
        // None of the values tried is 0, so a run that did not reach the operator cannot pass on a
        // number left by an earlier case.
        RenamedScaleOperator::read() = 0;
        OutputFeatures outputs;
        ASSERT_TRUE(loaded->predict(scaleInputs(), outputs).ok());
        EXPECT_EQ(RenamedScaleOperator::read(), value);
        EXPECT_EQ(ScaleOperator::seen().alpha, 1.5f);
    }
}

namespace {

/// The test operator taking Float on the CPU and, with `halfOnHardware`, Float16 on the hardware kernel.
class TypedScaleOperator : public ScaleOperator {
public:
    explicit TypedScaleOperator(bool halfOnHardware) : m_halfOnHardware(halfOnHardware) {}
    std::bitset<64> getSupportedOperatorPrecision(
        CustomOperators::HardwareOperators::HardwareType type) const override {
        // The lowest bit stands for Float and the next for Float16. The CPU answers with Float
        // whatever the flag says, and so does the hardware when the flag is off.
        const bool hardware = type != CustomOperators::HardwareOperators::HardwareType::CPU;
        return std::bitset<64>(hardware && m_halfOnHardware ? 0b10 : 0b01);
    }

private:
    bool m_halfOnHardware;
};

} // namespace

TEST(CustomOperatorTypes, EveryTensorOfANodeHasOneTypeThatAKernelOfItsOperatorTakes) {
    using Type = onnx::TensorProto;
    // Two rules meet in these cases: some kernel must take the type, and all tensors of the node
    // must share it. The last row keeps the first rule, as Float and Float16 each have a kernel,
    // and fails by the second.
    const struct {
        const char* what;
        bool halfOnHardware;
        int32_t a, b, outputs;
        bool loads;
    } cases[] = {
        {"Float everywhere", false, Type::FLOAT, Type::FLOAT, Type::FLOAT, true},
        // The schema takes the hardware kernel's types too, on whatever device the model loads.
        {"Float16 that the hardware kernel takes", true, Type::FLOAT16, Type::FLOAT16, Type::FLOAT16, true},
        {"Float16 that no kernel takes", false, Type::FLOAT16, Type::FLOAT16, Type::FLOAT16, false},
        {"Double", false, Type::DOUBLE, Type::DOUBLE, Type::DOUBLE, false},
        {"an integer input", false, Type::INT32, Type::FLOAT, Type::FLOAT, false},
        {"Float beside Float16", true, Type::FLOAT, Type::FLOAT16, Type::FLOAT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScaleClient client([half = c.halfOnHardware] { return std::make_unique<TypedScaleOperator>(half); });
        ASSERT_TRUE(client.started);
        const std::string bytes = editedModel(scaleOperatorModel(4, 2.0f, 0), [&](onnx::ModelProto& model) {
            onnx::GraphProto& graph = *model.mutable_graph();
            // The two inputs are typed separately so that they can differ, while both outputs get
            // the same type.
            graph.mutable_input(0)->mutable_type()->mutable_tensor_type()->set_elem_type(c.a);
            graph.mutable_input(1)->mutable_type()->mutable_tensor_type()->set_elem_type(c.b);
            for (auto& output : *graph.mutable_output())
                output.mutable_type()->mutable_tensor_type()->set_elem_type(c.outputs);
        });
        // The metadata has to declare the types that the graph now has. Otherwise a refusal could
        // come from their disagreement and not from the operator. Any type not listed falls to
        // Float, which is right for the types used in the cases.
        const auto sdkType = [](int32_t type) {
            return type == Type::FLOAT16  ? DataType::Float16
                   : type == Type::DOUBLE ? DataType::Double
                   : type == Type::INT32  ? DataType::Int32
                                          : DataType::Float;
        };
        const auto metadata = metadataFor(
            bytes, {tensorDescriptor("a", {1, 4}, sdkType(c.a)), tensorDescriptor("b", {1, 4}, sdkType(c.b))},
            {tensorDescriptor("y", {1, 4}, sdkType(c.outputs)), tensorDescriptor("z", {1, 4}, sdkType(c.outputs))});
        auto [status, loaded] = client.load(metadata);
        // The test ends at the load and runs nothing, since loading is the point at which the
        // types are judged.
        EXPECT_EQ(status.ok(), c.loads) << status.getDescription();
        if (!c.loads) {
            EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << status.getDescription();
            EXPECT_EQ(loaded, nullptr);
        }
    }
}

TEST_F(CustomOperator, InputsThatTheModelStoresReachTheOperatorInTheirPlaces) {
    // Three ways for a model to supply an input itself: as stored data, as the output of a
    // constant node, or as a result computed from stored data.
    enum class Stored { Initializer, ConstantNode, CastOfAnInitializer };
    const std::vector<float> stored = {1, 2, 3, 4};
    const std::vector<float> given = {10, 20, 30, 40};
    const struct {
        const char* name;
        const char* input;
        Stored kind;
    } cases[] = {
        {"the second input as an initializer", "b", Stored::Initializer},
        {"the first input as an initializer", "a", Stored::Initializer},
        {"the second input as a constant node", "b", Stored::ConstantNode},
        {"the second input cast from an initializer", "b", Stored::CastOfAnInitializer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onnx::ModelProto proto;
        ASSERT_TRUE(proto.ParseFromString(scaleOperatorModel(4, 2.5f, 7)));
        onnx::GraphProto& graph = *proto.mutable_graph();
        const std::string name = c.input;
        const std::string other = name == "a" ? "b" : "a";
        // The name leaves the inputs of the graph because the model now provides it. The
        // operator's node still refers to it and needs no change. The order of the inputs is a,
        // then b.
        graph.mutable_input()->erase(graph.mutable_input()->begin() + (name == "a" ? 0 : 1));
        onnx::TensorProto tensor;
        tensor.set_data_type(onnx::TensorProto::FLOAT);
        tensor.add_dims(1);
        tensor.add_dims(4);
        for (const float value : stored)
            tensor.add_float_data(value);
        if (c.kind == Stored::ConstantNode) {
            // The output of this node takes the name of the removed input, which connects it to
            // the operator.
            onnx::NodeProto& constant = *graph.mutable_node()->Add();
            constant.set_op_type("Constant");
            constant.add_output(name);
            onnx::AttributeProto& value = *constant.add_attribute();
            value.set_name("value");
            value.set_type(onnx::AttributeProto::TENSOR);
            *value.mutable_t() = tensor;
            // Nodes come in the order in which they run.
            graph.mutable_node()->SwapElements(0, 1);
        } else if (c.kind == Stored::CastOfAnInitializer) {
            // The stored tensor needs a name of its own, because the output of the cast already
            // takes the name of the input. Casting float to float leaves the values alone, so the
            // case differs from a plain initializer only in that the input is computed.
            tensor.set_name(name + ".stored");
            *graph.add_initializer() = tensor;
            onnx::NodeProto& cast = *graph.mutable_node()->Add();
            cast.set_op_type("Cast");
            cast.add_input(name + ".stored");
            cast.add_output(name);
            onnx::AttributeProto& to = *cast.add_attribute();
            to.set_name("to");
            to.set_type(onnx::AttributeProto::INT);
            to.set_i(onnx::TensorProto::FLOAT);
            // The cast was appended behind the operator that uses its result and has to come
            // before it. Swapping the first two nodes relies on the graph having held the operator
            // alone.
            graph.mutable_node()->SwapElements(0, 1);
        } else {
            tensor.set_name(name);
            *graph.add_initializer() = tensor;
        }
        // The metadata lists only the input that the caller still gives.
        auto [status, model] = load(metadataFor(proto.SerializeAsString(), {tensorDescriptor(other, {1, 4})},
                                                {tensorDescriptor("y", {1, 4}), tensorDescriptor("z", {1, 4})}));
        if (c.kind == Stored::CastOfAnInitializer) {
            // The evaluator folds the cast while it loads, and no longer knows where its result goes.
            EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE);
            // The load must be refused with this reason, and not succeed with the input in a wrong
            // place.
            EXPECT_THAT(status.getDescription(), testing::HasSubstr("computes while it loads the model"));
            continue;
        }
        ASSERT_TRUE(status.ok()) << status.getDescription();
        OutputFeatures outputs;
        const QuorraStatus predicted = model->predict({tensorFeature(other, {1, 4}, given, DataType::Float)}, outputs);
        ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
        ASSERT_EQ(outputs.size(), 2u);
        // y scales the first input and z adds the two.
        const std::vector<float>& first = name == "a" ? stored : given;
        EXPECT_EQ(elementsOf<float>(*outputs[0]),
                  (std::vector<float>{first[0] * 2.5f, first[1] * 2.5f, first[2] * 2.5f, first[3] * 2.5f}));
        EXPECT_EQ(elementsOf<float>(*outputs[1]), (std::vector<float>{11, 22, 33, 44}));
        // The stored input has to reach the operator as a [1, 4] buffer like the given one, so all
        // four recorded shapes are equal.
        EXPECT_EQ(ScaleOperator::seen().shapes, (std::vector<TensorShape>(4, TensorShape(1, 4))));
    }
}
