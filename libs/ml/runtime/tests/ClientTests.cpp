/*
 * Checks the process-wide client from start to stop: its refusals outside that span, the devices
 * and tensor formats it reports, the requests it turns down, and the overloads of getModel. Tests
 * written with `TEST` find the client stopped and, where they need it, start and stop it
 * themselves, while those on the `RuntimeTest` fixture find it running. Failures come back as a
 * status beside a model pointer, so the tests compare codes, exact descriptions and whether a
 * model was handed out. The state under test belongs to the whole process, so a test that left the
 * client running would upset the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/runtime/QuorraClient.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;
using ::testing::HasSubstr;

namespace {

// The fixed text returned when nothing is thrown makes a comparison with the expected message fail
// readably. An exception of another type is not caught here and reaches the test framework.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

// Declares the shapes that the graph itself gives, so a load through it raises no shape warning,
// unlike the [1, 8] output declared further down.
std::shared_ptr<ModelMetadata> reluMetadata() {
    return metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})});
}

} // namespace

TEST(Client, StartsOnceAndRefusesUseBeforeAndAfter) {
    EXPECT_EQ(thrownText([] { QuorraClient::instance(); }),
              "Trying to use quorra client before the sdk was initialized!");
    // Asking for devices while stopped gives an empty map instead of the exception that instance()
    // throws.
    EXPECT_TRUE(QuorraClient::getDevicePtrsMap().empty());
    // Terminating a client that was not started must do no harm: the start that follows has to
    // succeed.
    QuorraClient::terminate();
    {
        // The guard ties the running client to this block. Its destructor at the closing brace is
        // what the checks after the block rely on.
        const QuorraClientInitTerm first{QuorraConfig()};
        EXPECT_TRUE(QuorraClient::isInitialized());
        // The same refusal has two forms: init returns a bare code with no description, while a
        // second guard throws an exception with a text.
        const QuorraStatus second = QuorraClient::init(QuorraConfig());
        EXPECT_EQ(second.getCode(), UNKNOWN_ERROR);
        EXPECT_EQ(second.getDescription(), "");
        EXPECT_EQ(thrownText([] { QuorraClientInitTerm again{QuorraConfig()}; }),
                  "Quorra client failed to initialize. It may be already initialized.");
        // Neither refused start may stop the client that the first guard holds.
        EXPECT_TRUE(QuorraClient::isInitialized());
        EXPECT_NO_THROW(QuorraClient::instance());
    }
    EXPECT_FALSE(QuorraClient::isInitialized());
    EXPECT_EQ(thrownText([] { QuorraClient::instance(); }),
              "Trying to use quorra client before the sdk was initialized!");
}

TEST(Client, TensorFormatsFollowTheBackEnd) {
    EXPECT_EQ(QuorraClient::getEngineType(), QuorraModelType::WinML);
    // Raw numbers are cast so that values outside the single formats can be tried too. For
    // instance 1 and 2 both give ChannelsFirst, yet 3, which has the bits of both, gives
    // Undefined: the value is matched whole and not bit by bit.
    const std::pair<uint64_t, QuorraTensorFormat> cases[] = {
        {8, QuorraTensorFormat::ChannelsLast},  {1, QuorraTensorFormat::ChannelsFirst},
        {2, QuorraTensorFormat::ChannelsFirst}, {4, QuorraTensorFormat::ChannelsFirst},
        {0, QuorraTensorFormat::Undefined},     {16, QuorraTensorFormat::Undefined},
        {32, QuorraTensorFormat::Undefined},    {3, QuorraTensorFormat::Undefined}};
    for (const auto& [type, format] : cases) {
        EXPECT_EQ(QuorraClient::getTensorFormat(static_cast<QuorraModelType>(type)), format) << type;
    }
}

// Holds only where the runtime finds no device besides the CPU, so the result depends on the
// machine that runs the test.
TEST_F(RuntimeTest, ThisMachineListsExactlyTheCpuDevice) {
    const DevicePtrsMap map = QuorraClient::getDevicePtrsMap();
    ASSERT_EQ(map.size(), 1u);
    const auto& devices = map.at(QuorraModelType::WinML);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->getDeviceName(), "CPU");
    EXPECT_EQ(devices[0]->getDeviceType(), DeviceType::CPU);
    EXPECT_EQ(devices[0]->getId(), 0u);
    EXPECT_EQ(devices[0]->getLUID(), 0u);
    // The pointer leads to the back end's own device class, which a caller can get back with a
    // dynamic_cast.
    EXPECT_NE(dynamic_cast<WinMLDevice*>(devices[0].get()), nullptr);
    const DevicesMap values = QuorraClient::getDevices();
    ASSERT_EQ(values.at(QuorraModelType::WinML).size(), 1u);
    EXPECT_EQ(values.at(QuorraModelType::WinML)[0].getDeviceName(), "CPU");
}

TEST_F(RuntimeTest, RequestsThatCannotBeServedAreRefused) {
    QuorraClient& client = QuorraClient::instance();
    {
        // The explicit std::string picks the overload that takes a folder path. Each request sits
        // in its own block so that the names `status` and `model` can be used again.
        auto [status, model] = client.getModel(std::string(), QuorraModelType::WinML);
        EXPECT_EQ(status.getCode(), INVALID_MODEL_PATH_FAILURE);
        EXPECT_EQ(status.getDescription(), "modelpath specified is empty");
        EXPECT_EQ(model, nullptr);
    }
    {
        auto metadata = reluMetadata();
        ModelTargets targets = metadata->getTargets();
        // The entry is copied under the other key before the original is erased. The metadata then
        // still has a target, but none for this back end.
        targets[QuorraModelType::CoreML] = targets[QuorraModelType::WinML];
        targets.erase(QuorraModelType::WinML);
        metadata->setTargets(targets);
        auto [status, model] = client.getModel(metadata, cpu(), QuorraModelType::WinML);
        EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE);
        EXPECT_EQ(status.getDescription(), "None of the target applicable for the platform found");
        EXPECT_EQ(model, nullptr);
    }
    {
        // Here the metadata fits and only the device names another back end, which gives the same
        // code as a missing target.
        Device coreml;
        coreml.setModelType(QuorraModelType::CoreML);
        auto [status, model] = client.getModel(reluMetadata(), coreml, QuorraModelType::WinML);
        EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE);
        EXPECT_EQ(model, nullptr);
    }
    {
        // Metadata and device both fit, and the requested back end alone is wrong, which gives a
        // different code from the two mismatches above.
        auto [status, model] = client.getModel(reluMetadata(), cpu(), QuorraModelType::CoreML);
        EXPECT_EQ(status.getCode(), UNKNOWN_ERROR);
        EXPECT_EQ(model, nullptr);
    }
    {
        // Typed null pointers choose the overloads for metadata and for a device pointer. Both
        // nulls come back as a status and not as an exception.
        auto [status, model] = client.getModel(std::shared_ptr<ModelMetadata>(), cpu(), QuorraModelType::WinML);
        EXPECT_EQ(status.getCode(), INVALID_ARGUMENT_FAILURE);
        auto [deviceStatus, none] = client.getModel(reluMetadata(), std::shared_ptr<Device>(), QuorraModelType::WinML);
        EXPECT_EQ(deviceStatus.getCode(), INVALID_ARGUMENT_FAILURE);
    }
    std::shared_ptr<QuorraModel> none;
    EXPECT_EQ(client.unloadModel(none).getDescription(), "There is no model loaded");
    // A folder that does not exist counts as not cached, and the query itself succeeds.
    auto [status, cached] = client.getModelCacheStatus("/nonexistent-folder", Device(), QuorraModelType::WinML);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(cached, QuorraCacheStatus::NotCached);
}

TEST_F(RuntimeTest, AModelLoadsOnEveryDeviceFormAndPredicts) {
    QuorraClient& client = QuorraClient::instance();
    const std::vector<float> x = {-1.0f, 2.0f, -3.0f, 4.0f};
    // ASSERT macros return only from the lambda, so a failure with one form of the device still
    // lets the next form run.
    const auto check = [&](QuorraModelResult result) {
        auto [status, model] = result;
        ASSERT_TRUE(status.ok()) << status.getDescription();
        ASSERT_NE(model, nullptr);
        EXPECT_NE(model->getDevice(), nullptr);
        EXPECT_EQ(status.getProperty("quorraondevice.method"), "LOAD");
        EXPECT_EQ(status.getProperty("quorraondevice.version"), "5.4.0");
        EXPECT_EQ(status.getProperty("quorraondevice.modelName"), "test-model");
        OutputFeatures outputs;
        const QuorraStatus predicted = model->predict({tensorFeature("x", {1, 4}, x, DataType::Float)}, outputs);
        ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
        ASSERT_EQ(outputs.size(), 1u);
        // Relu turns negative elements into zero and keeps the others: -1, 2, -3, 4 become 0, 2,
        // 0, 4.
        EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0.0f, 2.0f, 0.0f, 4.0f}));
        // Unloading goes through a second pointer to the same model. That pointer stays set, but
        // the model behind it is unloaded for its other holders too, so predicting through `model`
        // fails.
        std::shared_ptr<QuorraModel> held = model;
        EXPECT_TRUE(client.unloadModel(held).ok());
        EXPECT_NE(held, nullptr);
        OutputFeatures after;
        EXPECT_EQ(model->predict({tensorFeature("x", {1, 4}, x, DataType::Float)}, after).getCode(),
                  MODEL_LOADING_FAILURE);
    };
    check(client.getModel(reluMetadata(), cpu(), QuorraModelType::WinML));
    check(client.getModel(reluMetadata(), *cpu(), QuorraModelType::WinML));
    check(client.getModel(reluMetadata(), QuorraModelType::WinML));
    // Each check unloaded its own model, so none may remain listed.
    EXPECT_TRUE(client.queryRuntimeStatus().getLoadedModels().empty());
}

namespace {

/// A package of the relu graph whose manifest declares the output [1, 8] where the graph gives [1, 4]: its load
/// reports a shape warning.
const char* const kWideOutputManifest = R"({
  "id": "test.relu", "name": "relu", "author": "", "description": "", "version": 1, "sdkVersion": "1.0.0",
  "targets": {"WinML": {
    "components": [{"name": "file", "path": "model.onnx"}],
    "inputs": [{"name": "x", "featureType": "tensor", "tensor": {"shape": [1, 4], "dataType": "float"}}],
    "outputs": [{"name": "y", "featureType": "tensor", "tensor": {"shape": [1, 8], "dataType": "float"}}]}},
  "encryption": {}
})";

} // namespace

TEST_F(RuntimeTest, AShapeWarningKeepsTheModelExceptWhereAFolderIsLoadedOnAGivenDevice) {
    // Declared first and so destroyed last: the models loaded from the folder are released before
    // it goes.
    const ScratchFolder folder;
    writeFile(folder / "model.onnx", reluModel());
    writeFile(folder / "manifest.json", kWideOutputManifest);
    const std::string path = folder.path().string();
    auto metadata = metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 8})});
    QuorraClient& client = QuorraClient::instance();
    // All six loads run while this array is built, before the loop starts. The code is the same
    // for all of them, and only `kept`, whether a model comes with the warning, differs.
    const struct {
        const char* road;
        QuorraModelResult result;
        bool kept;
    } cases[] = {
        {"folder, device pointer", client.getModel(path, cpu(), QuorraModelType::WinML), false},
        {"folder, device value", client.getModel(path, *cpu(), QuorraModelType::WinML), false},
        {"folder alone", client.getModel(path, QuorraModelType::WinML), true},
        {"metadata, device pointer", client.getModel(metadata, cpu(), QuorraModelType::WinML), true},
        {"metadata, device value", client.getModel(metadata, *cpu(), QuorraModelType::WinML), true},
        {"metadata alone", client.getModel(metadata, QuorraModelType::WinML), true},
    };
    for (const auto& [road, result, kept] : cases) {
        SCOPED_TRACE(road);
        const auto& [status, model] = result;
        EXPECT_EQ(status.getCode(), MODEL_SHAPE_WARNING) << status.getDescription();
        EXPECT_EQ(model != nullptr, kept);
    }
}

TEST(Client, UninitialisedRequestsGiveTheirStatuses) {
    ASSERT_FALSE(QuorraClient::isInitialized());
    // The client object outlives a terminate, so the calls are made on it after one cycle.
    QuorraClient::init(QuorraConfig());
    // The reference has to be taken between init and terminate, because instance() throws while
    // the client is stopped.
    QuorraClient& client = QuorraClient::instance();
    QuorraClient::terminate();
    auto [pathStatus, pathModel] = client.getModel(std::string("folder"), QuorraModelType::WinML);
    EXPECT_EQ(pathStatus.getCode(), SDK_UNINITIALIZED);
    EXPECT_EQ(pathStatus.getDescription(), "Trying to use quorra client before the sdk was initialized!");
    // The path overload explains itself with a text, while the metadata overload gives the same
    // code with an empty description.
    auto [status, model] = client.getModel(reluMetadata(), Device(), QuorraModelType::WinML);
    EXPECT_EQ(status.getCode(), SDK_UNINITIALIZED);
    EXPECT_EQ(status.getDescription(), "");
    EXPECT_EQ(model, nullptr);
    std::shared_ptr<QuorraModel> none;
    EXPECT_EQ(client.unloadModel(none).getCode(), MODEL_UNLOADING_FAILURE);
    // Querying a stopped client is allowed and lists no models.
    EXPECT_TRUE(client.queryRuntimeStatus().getLoadedModels().empty());
}
