#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Exception.h"
#include "libs/ml/core/ModelManager.h"
#include "libs/ml/core/QuorraBatch.h"
#include "libs/ml/core/QuorraModel.h"

using namespace OrvelQuorra;

namespace {

/// A back-end whose hooks return what the test sets and count their calls.
class ScriptedModel : public QuorraModel {
public:
    using QuorraModel::QuorraModel;
    // Tests set these two before the call. The hooks return them as they are, so whatever else the
    // caller sees was added by the base class.
    QuorraStatus loadStatus{OK, ""};
    QuorraStatus unloadStatus{OK, ""};
    // Counts calls of onLoad, which lets a test prove that load() refused its argument before it
    // reached the back-end.
    mutable int loads = 0;

protected:
    QuorraStatus onPredict(const InputFeatures&, OutputFeatures&) const override { return {OK, ""}; }
    QuorraStatus onPredictBatch(const InputFeatures&, OutputFeatures&) const override { return {OK, ""}; }
    QuorraStatus onLoad(const std::vector<ModelComponent>&) override {
        ++loads;
        return loadStatus;
    }
    QuorraStatus onUnload() override { return unloadStatus; }
    QuorraStatus onSetBatchSize(const uint32_t&) override { return {OK, ""}; }
};

// Records what the base class asks for without needing a device. The count starts at 5, so the
// first signal gives 6, a number that a test can tell from a default of 0 or 1.
class ScriptedFence : public DeviceFence {
public:
    ScriptedFence() : DeviceFence(5, false) {}
    std::vector<std::pair<uint64_t, bool>> waits;
    int signals = 0;
    std::pair<QuorraStatus, void*> getSharedResourceHandle() override { return {{OK, ""}, nullptr}; }
    uint64_t signal(Device*) override {
        ++signals;
        // Raises the base class's own counter through its pointer and returns the new value, so
        // getFenceValue() agrees with what was signalled.
        return ++*getFenceValuePtr();
    }
    QuorraStatus waitForFenceValue(Device*, uint64_t value, bool gpu) override {
        // Returns at once after noting the request; a real wait would never end here, because no
        // device completes the work.
        waits.emplace_back(value, gpu);
        return {OK, ""};
    }
    void* fence() const override { return nullptr; }
};

// Gives the name to both the feature and its tensor descriptor. The element type is Float, so a
// size in bytes is four times the number of elements.
ModelFeatureDescriptor tensorInput(const std::string& name, TensorShape shape) {
    return {QuorraFeatureType::Tensor, true, name, "", TensorDescriptor(name, shape, false, DataType::Float)};
}

// The components are default-made and the root doesn't exist. That is enough for load(), as the
// scripted hook opens nothing, and it is what the cache query needs to find no folder.
ModelComponents componentsWith(size_t count) {
    ModelTarget target;
    target.components.resize(count);
    return {QuorraModelType::WinML, target, Filepath("/nonexistent-root")};
}

} // namespace

TEST(ModelBase, LoadPredictAndUnloadStampTheirStatuses) {
    auto model = std::make_shared<ScriptedModel>("stamped", QuorraModelType::WinML);
    // A load without components is refused before the hook runs, hence the zero count below, but
    // its status is still stamped.
    const QuorraStatus none = model->load(componentsWith(0));
    EXPECT_EQ(none.getCode(), MODELMETADATA_FAILURE);
    EXPECT_EQ(none.getDescription(), "No model component found");
    EXPECT_EQ(model->loads, 0);
    // Property values are text, so the status code appears in decimal. The version is written out
    // here and has to be changed together with the library's own.
    const std::pair<const char*, const char*> expected[] = {{"quorraondevice.sdkName", "QuorraOnDevice"},
                                                            {"quorraondevice.version", "5.4.0"},
                                                            {"quorraondevice.method", "LOAD"},
                                                            {"quorraondevice.status", "12"},
                                                            {"quorraondevice.modelType", "WinML"},
                                                            {"quorraondevice.modelName", "stamped"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(none.getProperty(key), value) << key;
    }

    // The hook's status already carries a method, and stamping must not overwrite it. The status
    // code, which the hook left out, is still added. This keeps the details set closest to the
    // cause.
    model->loadStatus = QuorraStatus(MODEL_SHAPE_WARNING, "");
    model->loadStatus.addProperty("quorraondevice.method", "EARLIER");
    const QuorraStatus warned = model->load(componentsWith(1));
    EXPECT_EQ(warned.getProperty("quorraondevice.status"), "27");
    EXPECT_EQ(warned.getProperty("quorraondevice.method"), "EARLIER");

    InputFeatures inputs;
    OutputFeatures outputs;
    EXPECT_EQ(model->predict(inputs, outputs).getProperty("quorraondevice.method"), "PREDICT");
    EXPECT_EQ(model->doUnload().getProperty("quorraondevice.method"), "UNLOAD");
    // Predict and unload stamp their statuses, but these two calls hand the hook's status back
    // without properties.
    EXPECT_TRUE(model->predictBatch(inputs, outputs).getPropertyMap().empty());
    EXPECT_TRUE(model->setBatchSize(2).getPropertyMap().empty());
    // ScriptedModel doesn't override bind, so the base version runs. It throws an Exception
    // instead of returning a status, which is why the test needs a try block.
    std::shared_ptr<QuorraModel::QuorraBinding> binding;
    try {
        model->bind(inputs, outputs, binding);
        ADD_FAILURE() << "bind did not throw";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getStatusCode(), UNSUPPORTED);
        EXPECT_STREQ(e.what(), "Not implemented on current selected backend.");
    }
}

TEST(ModelBase, AllocatesDeclaredInputsAndRefusesOtherKinds) {
    ModelTarget target;
    // Order matters: inputs are allocated one after the other, and the image stops the work at the
    // third. The two tensors made before it stay in the caller's list, so a failed call can leave
    // a partly filled result.
    target.inputs = {tensorInput("fixed", {2, 3}), tensorInput("variable", {-1, 3}),
                     ModelFeatureDescriptor(QuorraFeatureType::Image, true, "image", "", ImageDescriptor())};
    auto model = std::make_shared<ScriptedModel>("inputs", QuorraModelType::WinML, target);
    std::vector<std::shared_ptr<QuorraFeature>> inputs;
    const QuorraStatus status = model->allocateInputs(inputs);
    EXPECT_EQ(status.getCode(), INVALID_TYPE_FAILURE);
    EXPECT_EQ(status.getDescription(), "Undefined feature type for allocating inputs");
    ASSERT_EQ(inputs.size(), 2u);
    // 2 * 3 elements of 4 bytes each.
    EXPECT_EQ(inputs[0]->asTensor()->bytes(), 24);
    // A declared -1 makes a variable tensor, not one of negative size.
    EXPECT_TRUE(inputs[1]->asTensor()->hasVariableShape());

    // Scalar and text inputs have no tensor to allocate.
    for (const QuorraFeatureType type : {QuorraFeatureType::Bool, QuorraFeatureType::UInt8, QuorraFeatureType::Int32,
                                         QuorraFeatureType::Int64, QuorraFeatureType::String}) {
        ModelTarget scalars;
        // The tensor in front shows that the refusal comes at the second input and not before the
        // start: one feature is allocated each time.
        scalars.inputs = {tensorInput("first", {1}), ModelFeatureDescriptor(type)};
        std::vector<std::shared_ptr<QuorraFeature>> allocated;
        const QuorraStatus refused =
            std::make_shared<ScriptedModel>("s", QuorraModelType::WinML, scalars)->allocateInputs(allocated);
        EXPECT_EQ(refused.getCode(), INVALID_TYPE_FAILURE) << static_cast<int>(type);
        EXPECT_EQ(refused.getDescription(), "Unsupported feature type for ModelFeatureDescriptor")
            << static_cast<int>(type);
        EXPECT_EQ(allocated.size(), 1u) << static_cast<int>(type);
    }

    // Doubles are refused with a message of their own that tells the user what to do, so they are
    // kept out of the loop above.
    ModelTarget doubles;
    doubles.inputs = {ModelFeatureDescriptor(QuorraFeatureType::Double)};
    std::vector<std::shared_ptr<QuorraFeature>> none;
    EXPECT_EQ(
        std::make_shared<ScriptedModel>("d", QuorraModelType::WinML, doubles)->allocateInputs(none).getDescription(),
        "Unsupported feature type for ModelFeatureDescriptor.  Please quantize your model to float32/16");

    // The query reports on std::cerr, so the stream is pointed at a local buffer for this one
    // call. It must be put back before the test ends, since std::cerr outlives the buffer.
    std::stringstream captured;
    auto* previous = std::cerr.rdbuf(captured.rdbuf());
    const QuorraCacheStatus cache = model->queryCacheStatus(componentsWith(1));
    std::cerr.rdbuf(previous);
    EXPECT_EQ(cache, QuorraCacheStatus::NotCached);
    EXPECT_EQ(captured.str(), "The model directory does not exist\n");
}

TEST(ModelBase, DevicesTakeThreadsOnlyOnTfLiteAndFencesFlushBySignalAndWait) {
    Device device;
    device.setModelType(QuorraModelType::WinML);
    // The model type has to be set before the number of threads, because it decides whether the
    // number is accepted. A refusal leaves the earlier value, 1, in place.
    const QuorraStatus refused = device.setNumThreads(4);
    EXPECT_EQ(refused.getCode(), INVALID_ARGUMENT_FAILURE);
    EXPECT_EQ(refused.getDescription(), "Setting number of threads only supported on TFLite");
    EXPECT_EQ(device.getNumThreads(), 1u);
    device.setModelType(QuorraModelType::TFLite);
    EXPECT_TRUE(device.setNumThreads(4).ok());
    EXPECT_EQ(device.getNumThreads(), 4u);

    auto fence = std::make_shared<ScriptedFence>();
    // flush() signals once, which raises the value from 5 to 6, and then waits for that same 6.
    // The false in the recorded pair means that it asks for no wait on the GPU.
    EXPECT_TRUE(fence->flush(&device).ok());
    EXPECT_EQ(fence->signals, 1);
    ASSERT_EQ(fence->waits.size(), 1u);
    EXPECT_EQ(fence->waits[0], std::make_pair(uint64_t{6}, false));
    EXPECT_EQ(fence->getFenceValue(), 6u);
}

TEST(ModelManager, RegistersUnloadsAndAccountsMemory) {
    ModelManager manager;
    auto twice = std::make_shared<ScriptedModel>("twice", QuorraModelType::WinML);
    // Registering does not look for duplicates, so the model is listed twice. Unloading it then
    // reports a failure, yet both entries are gone afterwards. The status comes from the manager
    // and not from the model, so it has no properties.
    manager.registerModel(twice);
    manager.registerModel(twice);
    const QuorraStatus removed = manager.unloadModel(twice);
    EXPECT_EQ(removed.getCode(), MODEL_UNLOADING_FAILURE);
    EXPECT_EQ(removed.getDescription(), "Could not remove model from references");
    EXPECT_TRUE(removed.getPropertyMap().empty());
    EXPECT_TRUE(manager.getRuntimeStatus().getLoadedModels().empty());

    auto failing = std::make_shared<ScriptedModel>("failing", QuorraModelType::WinML);
    // When the model itself fails to unload, the manager passes on the model's stamped status and
    // keeps the model registered.
    failing->unloadStatus = QuorraStatus(INVALID_OPERATION_FAILURE, "");
    manager.registerModel(failing);
    // Taken while just the failing model is listed, so asking it for the model removed earlier
    // throws instead of returning an empty record.
    const RuntimeStatus snapshot = manager.getRuntimeStatus();
    EXPECT_EQ(manager.unloadModel(failing).getProperty("quorraondevice.method"), "UNLOAD");
    EXPECT_EQ(manager.getRuntimeStatus().getLoadedModels().size(), 1u);
    EXPECT_EQ(snapshot.getTotalMemoryConsumption(), 0u);
    try {
        snapshot.getModelRuntimeStatus(twice);
        ADD_FAILURE() << "a model that the snapshot does not list was found";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getStatusCode(), UNKNOWN_ERROR);
        EXPECT_STREQ(e.what(), "model not found - this should not occur");
    }

    // A snapshot keeps its models alive; a successful unload lets go of the record that held the model.
    std::weak_ptr<QuorraModel> released;
    // An optional, so that the snapshot can be destroyed at a chosen moment with reset().
    std::optional<RuntimeStatus> kept;
    {
        // The inner block ends the test's own ownership. From there on, the snapshot is the one
        // owner left, as the manager has let the model go.
        auto model = std::make_shared<ScriptedModel>("kept", QuorraModelType::WinML);
        released = model;
        manager.registerModel(model);
        kept = manager.getRuntimeStatus();
        EXPECT_TRUE(manager.unloadModel(model).ok());
    }
    ASSERT_FALSE(released.expired());
    EXPECT_EQ(kept->getModelRuntimeStatus(released.lock()).getModel(), released.lock());
    // Two models: the one that failed to unload is still registered, and this one was added after
    // it.
    EXPECT_EQ(kept->getLoadedModels().size(), 2u);
    // Dropping the snapshot must free the model. If it stayed alive, the manager would still hold
    // a reference.
    kept.reset();
    EXPECT_TRUE(released.expired());

    // The first argument is the limit. Removing 200 from 100 is done in unsigned 64-bit arithmetic
    // and isn't held at zero: the result is 2^64 - 100, the same as UINT64_MAX - 99.
    ModelRuntimeStatus record(UINT64_MAX, nullptr);
    EXPECT_TRUE(record.addCurrentMemoryConsumption(100).ok());
    EXPECT_TRUE(record.removeCurrentMemoryConsumption(200).ok());
    EXPECT_EQ(record.getCurrentMemoryConsumption(), UINT64_MAX - 99);
    // The limit itself counts as exceeded: with a limit of 50, setting 50 fails, so the highest
    // accepted value is 49.
    ModelRuntimeStatus limited(50, nullptr);
    const QuorraStatus over = limited.setCurrentMemoryConsumption(50);
    EXPECT_EQ(over.getCode(), MEMORY_CONSUMPTION_EXCEEDED_ERROR);
    EXPECT_EQ(over.getDescription(), "Current Memory consumption = 50");
}

TEST(Batch, GroupsItemsByNameAndSortsByDescriptors) {
    const auto feature = [](const std::string& name) -> std::shared_ptr<const QuorraFeature> {
        return std::make_shared<QuorraFeatureInt32>(tensorInput(name, {1}), 0);
    };
    const auto a1 = feature("a"), b1 = feature("b"), a2 = feature("a"), b2 = feature("b");
    // The list is flat, and a name that occurs again starts the next item. Here it holds two items
    // with an a and a b each; without a repeated name it is no batch.
    const InputFeatures inputs = {a1, b1, a2, b2};
    EXPECT_TRUE(QuorraBatch::isBatch(inputs));
    EXPECT_FALSE(QuorraBatch::isBatch({a1, b1}));
    const QuorraBatch batch(inputs);
    // Turns the grouping round: the batch keeps a list per name, {a1, a2} and {b1, b2}, and the
    // set has a list per item, {a1, b1} and {a2, b2}.
    const QuorraFeatureSet set = batch.getFeatureSet();
    ASSERT_EQ(set.featureLists.size(), 2u);
    // The order of names within an item follows the iteration order of featuresByName, which the
    // test looks up instead of assuming one.
    const bool aFirst = batch.featuresByName.begin()->first == "a";
    EXPECT_EQ(set.featureLists[0], (aFirst ? InputFeatures{a1, b1} : InputFeatures{b1, a1}));
    EXPECT_EQ(set.featureLists[1], (aFirst ? InputFeatures{a2, b2} : InputFeatures{b2, a2}));
    // The descriptors set the order of the names, and the items of one name stay together in their
    // original order: b1, b2, a1, a2.
    const auto sorted = batch.getSortedFetures({tensorInput("b", {1}), tensorInput("a", {1})});
    EXPECT_EQ(InputFeatures(sorted.begin(), sorted.end()), (InputFeatures{b1, b2, a1, a2}));
    EXPECT_THROW(batch.getSortedFetures({tensorInput("c", {1})}), std::out_of_range);
    try {
        // The name a has two features and b has one, so they can't be dealt out into whole items.
        // The constructor throws, and no such batch comes to exist.
        QuorraBatch uneven({a1, a2, b1});
        ADD_FAILURE() << "an uneven batch was made";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getStatusCode(), INVALID_TYPE_FAILURE);
        EXPECT_STREQ(e.what(), "An uneven number of batches per input");
    }
    EXPECT_TRUE(QuorraBatch({}).getFeatureSet().featureLists.empty());
}

TEST(Batch, DistinctNamesMakeOneItemAndAnEmptyListNone) {
    const auto feature = [](const std::string& name) -> std::shared_ptr<const QuorraFeature> {
        return std::make_shared<QuorraFeatureInt32>(tensorInput(name, {1}), 0);
    };
    const auto a = feature("a"), b = feature("b"), c = feature("c");
    // Nothing requires isBatch() to be true first: a list without repeated names makes a batch of
    // one item.
    const QuorraBatch single({a, b, c});
    ASSERT_EQ(single.featuresByName.size(), 3u);
    for (const auto& [name, features] : single.featuresByName)
        EXPECT_EQ(features.size(), 1u) << name;
    const QuorraFeatureSet items = single.getFeatureSet();
    ASSERT_EQ(items.featureLists.size(), 1u);
    EXPECT_EQ(items.featureLists[0].size(), 3u);
    // Only the described inputs, in the descriptors' order.
    const auto some = single.getSortedFetures({tensorInput("c", {1}), tensorInput("a", {1})});
    EXPECT_EQ(InputFeatures(some.begin(), some.end()), (InputFeatures{c, a}));

    // An empty list is no batch, but building one from it is allowed. It has no names, and asking
    // for a described input still throws.
    EXPECT_FALSE(QuorraBatch::isBatch({}));
    const QuorraBatch empty({});
    EXPECT_TRUE(empty.featuresByName.empty());
    EXPECT_TRUE(empty.getSortedFetures({}).empty());
    EXPECT_THROW(empty.getSortedFetures({tensorInput("a", {1})}), std::out_of_range);
}

namespace {

// The id tells which factory made an operator. The overrides return the least that the interface
// accepts, as the registry tests never run an operator.
class NamedOperator : public CustomOperators::Operator {
public:
    explicit NamedOperator(int id) : id(id) {}
    int id;
    std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const override { return {}; }
    uint8_t getNumOfInputs() const override { return 1; }
    uint8_t getNumOfOutputs() const override { return 1; }
    bool runOnCPU(const std::vector<TensorBuffer>&, std::vector<TensorBuffer>&,
                  const CustomOperators::Definitions::Weights&,
                  const CustomOperators::Definitions::Parameters&) const override {
        return true;
    }
    bool runOnHardware(CustomOperators::HardwareOperators::HardwarePipeline&,
                       const CustomOperators::Definitions::Weights&,
                       const CustomOperators::Definitions::Parameters&) const override {
        return false;
    }
    bool canRunOnHardware(CustomOperators::HardwareOperators::HardwareType) const override { return false; }
    std::bitset<64> getSupportedOperatorPrecision(CustomOperators::HardwareOperators::HardwareType) const override {
        return {};
    }
    std::tuple<bool, std::vector<TensorShape>> inferOutputShapesFromInputShapes(
        const std::vector<TensorShape>& shapes, const CustomOperators::Definitions::Parameters&) const override {
        return {true, shapes};
    }
};

// Captures the id by value, so the factory can be stored and called after this function has
// returned. Each call makes a new object.
CustomOperators::OperatorFactory factory(int id) {
    return [id] { return std::make_unique<NamedOperator>(id); };
}

} // namespace

TEST(OperatorRegistry, IsWritableUntilFinalisedAndCreatesOnlyAfter) {
    CustomOperators::OperatorRegistry registry;
    // The first registration of a name wins. The second is refused and doesn't replace it, and a
    // null factory is refused as well.
    EXPECT_TRUE(registry.addOperatorToRegistry("custom_gather", factory(1)));
    EXPECT_FALSE(registry.addOperatorToRegistry("custom_gather", factory(2)));
    EXPECT_FALSE(registry.addOperatorToRegistry("empty", nullptr));
    // Before finalising, the registry accepts entries but gives nothing out: no operators, no
    // library paths and no enumeration.
    EXPECT_EQ(registry.createOperator("custom_gather"), nullptr);
    registry.addCustomOperatorDLL(Filepath("one.so"));
    registry.addCustomOperatorDLL(Filepath("two.so"));
    EXPECT_TRUE(registry.getCustomOperatorDLLList().empty());
    int calls = 0;
    registry.enumerateThroughRegisteredOperators(
        [&](const std::string&, std::unique_ptr<CustomOperators::Operator>) { ++calls; });
    EXPECT_EQ(calls, 0);

    // Done while the registry is still writable; the placement is read back after clear() further
    // down.
    registry.updateOpPlacement({{"a"}, {"b"}});
    registry.markRegistryAsReadOnly();
    const auto made = registry.createOperator("custom_gather");
    ASSERT_NE(made, nullptr);
    // The id is 1 and not 2, so the refused second factory left no trace.
    EXPECT_EQ(static_cast<NamedOperator&>(*made).id, 1);
    // Each call makes a new operator, so callers don't share state.
    EXPECT_NE(registry.createOperator("custom_gather"), made);
    EXPECT_EQ(made->getOperatorDomainName(), std::string());
    EXPECT_EQ(made->getOperatorSetVersion(), 0);
    EXPECT_FALSE(registry.addOperatorToRegistry("late", factory(3)));
    // This call returns nothing, so a late path is dropped silently; the two paths in the list
    // below are the evidence.
    registry.addCustomOperatorDLL(Filepath("late.so"));
    const auto paths = registry.getCustomOperatorDLLList();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].getPathString(), "one.so");
    EXPECT_EQ(paths[1].getPathString(), "two.so");
    registry.enumerateThroughRegisteredOperators(
        [&](const std::string& name, std::unique_ptr<CustomOperators::Operator> op) {
            ++calls;
            EXPECT_EQ(name, "custom_gather");
            EXPECT_NE(op, nullptr);
        });
    EXPECT_EQ(calls, 1);

    // Clearing makes the registry writable again and forgets the operators, so the old name can be
    // registered anew. The placement survives.
    registry.clear();
    EXPECT_FALSE(registry.isRegistryReadOnly());
    EXPECT_EQ(registry.getOpPlacement().first, std::set<std::string>{"a"});
    EXPECT_TRUE(registry.addOperatorToRegistry("custom_gather", factory(4)));

    // From here on the test works on the registry of the whole process. It goes through the same
    // steps, and the clear() at the end reopens it for other tests in this program.
    EXPECT_TRUE(CustomOperators::registerCustomOperator("process_wide", factory(5)));
    CustomOperators::finalizeOperatorRegistry();
    EXPECT_FALSE(CustomOperators::registerCustomOperator("after", factory(6)));
    EXPECT_NE(CustomOperators::getOperatorRegistry().createOperator("process_wide"), nullptr);
    CustomOperators::getMutableOperatorRegistry().clear();
}

TEST(OperatorRegistry, CopiesAndMovesCarryEveryFieldAndAssigningItselfChangesNothing) {
    CustomOperators::OperatorRegistry original;
    original.addOperatorToRegistry("custom_gather", factory(7));
    original.addCustomOperatorDLL(Filepath("one.so"));
    original.updateOpPlacement({{"a"}, {"b"}});
    original.markRegistryAsReadOnly();
    // Checks each field that a copy or a move has to carry: the read-only mark, the factory, the
    // library path and both placement sets. Creating an operator needs the read-only mark as well,
    // so losing the mark would also lose the operators.
    const auto expectOriginal = [](const CustomOperators::OperatorRegistry& registry, const char* how) {
        SCOPED_TRACE(how);
        EXPECT_TRUE(registry.isRegistryReadOnly());
        const auto made = registry.createOperator("custom_gather");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(static_cast<NamedOperator&>(*made).id, 7);
        const auto paths = registry.getCustomOperatorDLLList();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].getPathString(), "one.so");
        EXPECT_EQ(registry.getOpPlacement().first, std::set<std::string>{"a"});
        EXPECT_EQ(registry.getOpPlacement().second, std::set<std::string>{"b"});
    };

    // Each step takes its source from an earlier result, so a field lost once would be missing in
    // what follows. Objects that were moved from are not looked at again.
    CustomOperators::OperatorRegistry copied(original);
    expectOriginal(copied, "copy-constructed");
    CustomOperators::OperatorRegistry assigned;
    assigned = copied;
    expectOriginal(assigned, "copy-assigned");
    CustomOperators::OperatorRegistry moved(std::move(copied));
    expectOriginal(moved, "move-constructed");
    CustomOperators::OperatorRegistry moveAssigned;
    moveAssigned = std::move(moved);
    expectOriginal(moveAssigned, "move-assigned");

    // Source and target are one object through this alias. An assignment that emptied its target
    // before reading the source would lose everything here.
    CustomOperators::OperatorRegistry& itself = original;
    original = itself;
    expectOriginal(original, "copy-assigned to itself");
    original = std::move(itself);
    expectOriginal(original, "move-assigned to itself");
}
