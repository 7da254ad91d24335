/*
 * Feeds the runtime damaged models, oversized or misplaced files, wrong manifests and unfit
 * tensors, and checks that the load or call ends in the expected status instead of a crash, a long
 * wait or a large allocation. Most tests build metadata with metadataFor, pass it to load and look
 * at the returned pair of status and model, where a refused load must give a null model. Cases
 * that load go on to predict, bind or evaluate. The evaluator's memory limit is shared state: a
 * test that lowers it sets it back to 0 before it ends. Random input comes from fixed seeds, so a
 * failing case comes up again on the next run.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/Mutator.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/runtime/Evaluator.h"
#include "libs/ml/runtime/QuorraWinML.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

// Wall-clock bound of one case. The hostile models are timed over the load alone, the seeded
// mutations over load and predict together.
constexpr auto kCaseTime = std::chrono::seconds(2);

// The descriptors stay x and y of [1, 4] whatever bytes are passed, so a caller with other bytes
// tests the model data under a plain, well-formed manifest.
std::shared_ptr<ModelMetadata> reluMetadata(const std::string& bytes = reluModel()) {
    return metadataFor(bytes, {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})});
}

/// A tensor whose buffer is smaller than its shape says.
class ShortTensor : public ITensor {
public:
    // The shape asks for 4 floats, 16 bytes, while bytes() reports the 8 that are really there. A
    // check that trusted the shape alone would read past m_bytes.
    ShortTensor() : ITensor(DataType::Float, TensorShape(1, 4)) {}
    int64_t bytes() const override { return 8; }
    const uint8_t* buffer() const override { return m_bytes; }
    uint8_t* buffer() override { return m_bytes; }

protected:
    // The storage is the fixed member array, so a request for a buffer of another size is turned
    // down.
    bool allocateBufferOfSize(uint64_t) override { return false; }

private:
    uint8_t m_bytes[8] = {};
};

/// A device tensor of a device that is not the model's.
class ForeignDeviceTensor : public DeviceTensor {
public:
    // Type, shape and the 16 bytes of storage all fit the input x, which leaves the kind of device
    // tensor as the thing to refuse.
    ForeignDeviceTensor() : DeviceTensor(DataType::Float, TensorShape(1, 4), false) {}
    const uint8_t* buffer() const override { return m_bytes; }
    uint8_t* buffer() override { return m_bytes; }
    // Both transfers report success, so a refusal seen by the test can't come from a failed copy.
    QuorraStatus updateResourceData(Device*, void*) override { return {OK, ""}; }
    QuorraStatus fetchResourceData(Device*, void*) override { return {OK, ""}; }
    std::pair<QuorraStatus, void*> getSharedResourceHandle() const override { return {{OK, ""}, nullptr}; }

private:
    uint8_t m_bytes[16] = {};
};

// Adds nothing to RuntimeTest but a suite name for the tests below.
class BadInput : public RuntimeTest {};

} // namespace

TEST_F(BadInput, HostileModelsAreRefusedWithTheirStatus) {
    // Keyed by HostileModel::name, so the strings must match those of hostileModels() exactly. A
    // name that isn't listed is still checked, against the fallback code chosen in the loop.
    const std::map<std::string, STATUS_CODE> expected = {
        {"initializer shorter than its dimensions", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"external data", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"node that consumes its own output", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"unknown operator", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"unregistered custom operator", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"convolution padded by 2,000,000,000", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"reshape to negative dimensions", PLATFORM_ML_FRAMEWORK_FAILURE},
        {"expand to 2^60 elements", PLATFORM_ML_FRAMEWORK_FAILURE},
    };
    std::vector<HostileModel> models = hostileModels();
    // The engine's sequence is fixed by the standard, so seed 11 gives the same 4096 bytes on each
    // run.
    std::mt19937 random(11);
    std::string noise(4096, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    models.push_back({"random bytes", noise});
    const std::string encoder = pointNetEncoder({.batch = 2, .points = 64});
    // Half of a valid model: it begins as a model should and then breaks off, unlike the noise,
    // which is wrong from the start.
    models.push_back({"truncated encoder", encoder.substr(0, encoder.size() / 2)});

    CaseBounds bounds;
    for (const HostileModel& model : models) {
        SCOPED_TRACE(model.name);
        // The case body is a lambda, so a return or a failed ASSERT inside it ends this model's
        // case only and the loop goes on with the next.
        bounds.measure([&] {
            const auto start = std::chrono::steady_clock::now();
            auto [status, loaded] = load(reluMetadata(model.bytes));
            // Checked straight after the load, before the branch, so that the long chain of nodes
            // is held to the same time as the refused models.
            EXPECT_LT(std::chrono::steady_clock::now() - start, kCaseTime);
            if (model.name == "10,000 chained nodes") {
                // A long graph is no fault: it loads and runs.
                ASSERT_TRUE(status.ok()) << status.getDescription();
                OutputFeatures outputs;
                ASSERT_TRUE(
                    loaded
                        ->predict({tensorFeature("x", {1, 4}, std::vector<float>{-1, 1, -2, 2}, DataType::Float)},
                                  outputs)
                        .ok());
                // The negative elements become 0 and the positive ones pass: -1, 1, -2, 2 gives 0,
                // 1, 0, 2.
                EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0, 1, 0, 2}));
                return;
            }
            const auto code = expected.contains(model.name) ? expected.at(model.name) : PLATFORM_ML_FRAMEWORK_FAILURE;
            EXPECT_EQ(status.getCode(), code) << status.getDescription();
            // A code alone isn't enough: the caller must also get a text that says what went
            // wrong.
            EXPECT_FALSE(status.getDescription().empty());
            EXPECT_EQ(loaded, nullptr);
        });
    }
}

TEST_F(BadInput, ModelFilesTooLongOrOfTheWrongShapeAreRefusedBeforeTheyAreRead) {
    const ScratchFolder folder;
    // 2147483648, one more than the largest signed 32-bit value. A plain model file may hold at
    // most one byte less than this.
    constexpr uint64_t kTwoGibibytes = uint64_t{1} << 31;
    // The sizes sit on either side of each limit. 2^32 + 100 would shrink to 100 if a length were
    // cut to 32 bits, and so pass as a small file. 2^31 - 1 is within the limit and is refused for
    // its content instead. For secured files the limit is 2^31 + 16: 2^31 passes and fails at
    // decryption, 2^31 + 32 is too long, and 2^31 + 8 is short enough but leaves 8 bytes over
    // after the last whole 16-byte block.
    const struct {
        const char* kind;
        uint64_t size;
        STATUS_CODE code;
        // Only the end of the description, because what comes before it varies with the file.
        std::string refusal;
    } cases[] = {
        {"file", kTwoGibibytes, MODEL_LOADING_FAILURE,
         " holds 2147483648 bytes, more than the 2147483647 that a model can hold"},
        {"file", (uint64_t{1} << 32) + 100, MODEL_LOADING_FAILURE,
         " holds 4294967396 bytes, more than the 2147483647 that a model can hold"},
        {"file", kTwoGibibytes - 1, PLATFORM_ML_FRAMEWORK_FAILURE,
         " does not begin as a model does: it is no ONNX model"},
        {"secured_file", kTwoGibibytes, DECRYPTION_ERROR,
         " does not decrypt with the key given: the key is not the model's, or the data is damaged"},
        {"secured_file", kTwoGibibytes + 32, MODEL_LOADING_FAILURE,
         " holds 2147483680 bytes, more than the 2147483664 that a secured model can hold"},
        {"secured_file", kTwoGibibytes + 8, UNKNOWN_ERROR,
         " bytes long, not a whole number of 16-byte blocks: it is damaged, or it was never encrypted"},
    };
    const uint8_t key[16] = {7, 1, 2, 3};
    // The first load sets the runtime up, which takes memory of its own.
    ASSERT_TRUE(std::get<0>(load(reluMetadata())).ok());
    uint64_t largestPeak = 0;
    for (const auto& [kind, size, code, refusal] : cases) {
        SCOPED_TRACE(std::string(kind) + " of " + std::to_string(size) + " bytes");
        // A sparse file: its length costs no disk.
        const std::string name = std::string(kind) + "-" + std::to_string(size);
        {
            // resize_file needs a file that exists, so one byte is written first. The stream is a
            // temporary, closed at the end of this statement and therefore before the file is
            // resized.
            std::ofstream(folder / name).put('\0');
        }
        std::filesystem::resize_file(folder / name, size);
        auto metadata = metadataFor("", {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}, kind,
                                    folder.path().string(), name);
        // Only the secured kind needs a key; the plain files are loaded without any encryption
        // set.
        if (std::string_view(kind) == "secured_file") {
            Encryption encryption;
            encryption.setKey(key);
            metadata->SetEncryption(QuorraModelType::WinML, encryption);
        }
        // Made right before the load, after the file and metadata are ready, so that the peak read
        // below belongs to the load.
        const ResidentPeak resident;
        auto [status, model] = load(metadata);
        largestPeak = std::max(largestPeak, resident.bytes());
        // This is the check that the file isn't pulled into memory whole: a 2 GiB read would show
        // in the peak. It also covers the secured file of exactly 2 GiB, which passes the length
        // checks and gets as far as decryption.
        EXPECT_LT(resident.bytes(), kCaseHeapLimit);
        EXPECT_EQ(status.getCode(), code);
        EXPECT_TRUE(status.getDescription().ends_with(refusal)) << status.getDescription();
        EXPECT_EQ(model, nullptr);
        std::filesystem::remove(folder / name);
    }
    // Goes into the test report for information; the pass or fail is decided by the per-case bound
    // above.
    RecordProperty("largest_peak_resident_bytes", std::to_string(largestPeak));
}

TEST_F(BadInput, AComponentThatLinksOutOfItsPackageIsRefused) {
    const ScratchFolder outside;
    const ScratchFolder package;
    // Both files hold the same valid model, so the two loads below differ only in where the link
    // leads, and a refusal can't be blamed on the content.
    std::ofstream(outside / "elsewhere.onnx", std::ios::binary) << reluModel();
    std::ofstream(package / "inside.onnx", std::ios::binary) << reluModel();
    std::filesystem::create_symlink(outside / "elsewhere.onnx", package / "out.onnx");
    // A relative target is resolved from the folder of the link, so this one leads to inside.onnx
    // in the same package.
    std::filesystem::create_symlink("inside.onnx", package / "alias.onnx");
    const auto loadFile = [&](const std::string& name) {
        return load(metadataFor("", {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}, "file",
                                package.path().string(), name));
    };

    auto [refused, none] = loadFile("out.onnx");
    EXPECT_EQ(refused.getCode(), INVALID_MODEL_PATH_FAILURE);
    // The text must name the component as the manifest does, so that the reader can find the link
    // at fault.
    EXPECT_NE(refused.getDescription().find("out.onnx"), std::string::npos) << refused.getDescription();
    EXPECT_NE(refused.getDescription().find("outside the model folder"), std::string::npos) << refused.getDescription();
    EXPECT_EQ(none, nullptr);

    // A link that stays inside the package is an ordinary file of it.
    auto [loaded, model] = loadFile("alias.onnx");
    EXPECT_TRUE(loaded.ok()) << loaded.getDescription();
    EXPECT_NE(model, nullptr);
}

TEST_F(BadInput, ManifestsThatDisagreeWithTheGraphAreCaughtAtLoad) {
    const std::string bytes = pointNetEncoder({.batch = 2, .points = 64});
    // A null description means that only the status code is compared.
    struct Case {
        const char* name;
        std::vector<ModelFeatureDescriptor> inputs;
        std::vector<ModelFeatureDescriptor> outputs;
        STATUS_CODE code;
        const char* description = nullptr;
    };
    // A wrong name, a wrong element type or a size that can't exist refuses the model. A fixed
    // size that merely differs from the graph's gives MODEL_SHAPE_WARNING and still returns a
    // model. A declared -1 agrees with whatever the graph fixes, so [2, -1, 3] against [2, 64, 3]
    // is OK.
    const Case cases[] = {
        {"input the graph lacks",
         {tensorDescriptor("pts", {2, 64, 3})},
         {tensorDescriptor("embedding", {2, 1024})},
         MODEL_LOADING_FAILURE},
        {"output the graph lacks",
         {tensorDescriptor("points", {2, 64, 3})},
         {tensorDescriptor("code", {2, 1024})},
         MODEL_LOADING_FAILURE},
        {"another element type",
         {tensorDescriptor("points", {2, 64, 3}, DataType::Float16)},
         {tensorDescriptor("embedding", {2, 1024})},
         MODEL_LOADING_FAILURE},
        {"a larger output",
         {tensorDescriptor("points", {2, 64, 3})},
         {tensorDescriptor("embedding", {2, 4096})},
         MODEL_SHAPE_WARNING},
        {"a fixed dimension that differs",
         {tensorDescriptor("points", {2, 32, 3})},
         {tensorDescriptor("embedding", {2, 1024})},
         MODEL_SHAPE_WARNING},
        {"an output dimension of 0",
         {tensorDescriptor("points", {2, 64, 3})},
         {tensorDescriptor("embedding", {2, 0})},
         MODEL_LOADING_FAILURE,
         "Output embedding is declared [2, 0]: a dimension of 0 holds nothing"},
        {"an input dimension of -2",
         {tensorDescriptor("points", {2, -2, 3})},
         {tensorDescriptor("embedding", {2, 1024})},
         MODEL_LOADING_FAILURE,
         "Input points is declared [2, -2, 3]: a dimension of -2 is neither a size nor -1, which leaves it free"},
        {"free dimensions that the graph fixes",
         {tensorDescriptor("points", {2, -1, 3})},
         {tensorDescriptor("embedding", {-1, -1})},
         OK},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto [status, model] = load(metadataFor(bytes, test.inputs, test.outputs));
        EXPECT_EQ(status.getCode(), test.code) << status.getDescription();
        // The guard is needed because a std::string must not be compared with a null pointer.
        if (test.description) EXPECT_EQ(status.getDescription(), test.description);
        // MODEL_SHAPE_WARNING is not OK, yet it comes with a usable model, so the two codes share
        // the checks below while the others must leave the pointer null.
        if (test.code != MODEL_SHAPE_WARNING && test.code != OK) {
            EXPECT_EQ(model, nullptr);
            continue;
        }
        // The model is kept with the graph's own shapes, and predicts within them.
        ASSERT_NE(model, nullptr);
        // The target takes the graph's sizes over the declared ones: the input declared [2, 32, 3]
        // and the one declared [2, -1, 3] both read [2, 64, 3] here.
        EXPECT_EQ(model->getModelTarget().inputs[0].tensorDescriptor().shape(), TensorShape(2, 64, 3));
        EXPECT_EQ(model->getModelTarget().outputs[0].tensorDescriptor().shape(), TensorShape(2, 1024));
        OutputFeatures outputs;
        // The input holds 2 * 64 * 3 = 384 floats, the graph's count, even in the case whose
        // manifest says 32 points.
        EXPECT_TRUE(model
                        ->predict({tensorFeature("points", {2, 64, 3}, std::vector<float>(384, 0.5f), DataType::Float)},
                                  outputs)
                        .ok());
        ASSERT_EQ(outputs.size(), 1u);
        // 8192 bytes, from the graph's [2, 1024]. The case that declares [2, 4096] would otherwise
        // ask for 32768.
        EXPECT_EQ(outputs[0]->asTensor()->bytes(), 2 * 1024 * 4);
    }
}

TEST_F(BadInput, TensorsThatDoNotFitTheGraphAreRefusedNamingTheFeature) {
    auto [loadStatus, model] = load(reluMetadata());
    ASSERT_TRUE(loadStatus.ok());
    // Wraps a tensor under the correct descriptor x [1, 4], so that in the cases built with it
    // only the tensor itself is at odds with the graph.
    const auto feature = [](std::shared_ptr<ITensor> tensor) -> std::shared_ptr<const QuorraFeature> {
        return std::make_shared<QuorraFeatureTensor>(tensorDescriptor("x", {1, 4}), std::move(tensor));
    };
    struct Case {
        const char* name;
        std::shared_ptr<const QuorraFeature> input;
        STATUS_CODE code;
    };
    // The status tells the kinds of misfit apart: a wrong element type, a feature that isn't a
    // tensor and a tensor of another device have codes of their own, while missing data, unknown
    // names and wrong shapes share INVALID_ARGUMENT_FAILURE.
    const Case cases[] = {
        {"no feature at all", nullptr, INVALID_ARGUMENT_FAILURE},
        {"null buffer", feature(std::make_shared<BufferWrappedTensor>(DataType::Float, TensorShape(1, 4), nullptr, 0)),
         INVALID_ARGUMENT_FAILURE},
        {"variable tensor before its shape",
         feature(std::make_shared<VariableTensor>(DataType::Float, TensorShape(1, -1))), INVALID_ARGUMENT_FAILURE},
        {"fewer bytes than the shape", feature(std::make_shared<ShortTensor>()), INVALID_ARGUMENT_FAILURE},
        {"another element type", feature(std::make_shared<Tensor>(DataType::Double, TensorShape(1, 4))),
         INVALID_TENSOR_DATA_TYPE_FAILURE},
        {"half where the graph takes float", feature(std::make_shared<Tensor>(DataType::Float16, TensorShape(1, 4))),
         INVALID_TENSOR_DATA_TYPE_FAILURE},
        {"another rank", feature(std::make_shared<Tensor>(DataType::Float, TensorShape(1, 1, 4))),
         INVALID_ARGUMENT_FAILURE},
        {"another fixed dimension", feature(std::make_shared<Tensor>(DataType::Float, TensorShape(1, 8))),
         INVALID_ARGUMENT_FAILURE},
        {"a name the model lacks",
         std::make_shared<QuorraFeatureTensor>(tensorDescriptor("w", {1, 4}),
                                               std::make_shared<Tensor>(DataType::Float, TensorShape(1, 4))),
         INVALID_ARGUMENT_FAILURE},
        {"an image feature",
         std::make_shared<QuorraFeatureImage>(ModelFeatureDescriptor(QuorraFeatureType::Image, true, "x", "",
                                                                     ImageDescriptor(2, 2, QuorraPixelType::RGB))),
         INVALID_TYPE_FAILURE},
        {"a device tensor of another device", feature(std::make_shared<ForeignDeviceTensor>()),
         INVALID_OPERATION_FAILURE},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OutputFeatures outputs;
        const QuorraStatus status = model->predict({test.input}, outputs);
        EXPECT_EQ(status.getCode(), test.code) << status.getDescription();
        // A refused call must leave the caller's outputs untouched, not half filled.
        EXPECT_TRUE(outputs.empty());
        std::shared_ptr<QuorraModel::QuorraBinding> binding;
        // bind takes the same inputs by another route and must refuse them with the same code, so
        // that a bad tensor doesn't surface only later in evaluate.
        EXPECT_EQ(model->bind({test.input}, outputs, binding).getCode(), test.code);
    }
    // A batch with a null item is refused as a whole, before its items are grouped by name.
    const auto item = tensorFeature("x", {1, 4}, std::vector<float>(4, 1.0f), DataType::Float);
    // The null stands once in the middle and once in front, so a check of the first item alone
    // would miss one of the two.
    for (const InputFeatures& batch : {InputFeatures{item, nullptr, item}, InputFeatures{nullptr, item, item}}) {
        OutputFeatures outputs;
        const QuorraStatus status = model->predictBatch(batch, outputs);
        EXPECT_EQ(status.getCode(), INVALID_ARGUMENT_FAILURE) << status.getDescription();
        EXPECT_EQ(status.getDescription(), "An input feature is null");
        // predict gets three features here for a model with one input, and still has to report the
        // null rather than the count or the repeated name.
        EXPECT_EQ(model->predict(batch, outputs).getDescription(), "An input feature is null");
        EXPECT_TRUE(outputs.empty());
    }
    // So is a batch whose items hold no tensor, first or later.
    const auto empty = std::make_shared<QuorraFeatureTensor>(tensorDescriptor("x", {1, 4}), nullptr);
    for (const InputFeatures& batch : {InputFeatures{empty, empty}, InputFeatures{item, empty}}) {
        OutputFeatures outputs;
        const QuorraStatus status = model->predictBatch(batch, outputs);
        EXPECT_EQ(status.getCode(), INVALID_ARGUMENT_FAILURE) << status.getDescription();
        EXPECT_EQ(status.getDescription(), "Input feature x has no tensor");
        EXPECT_TRUE(outputs.empty());
    }
    // A shape one rank short is widened by a leading 1.
    OutputFeatures outputs;
    // [4] becomes [1, 4], with the same 4 elements. The tolerance goes one way: the [1, 1, 4] in
    // the cases above, one rank too many, is refused.
    EXPECT_TRUE(model->predict({feature(std::make_shared<Tensor>(DataType::Float, TensorShape(4)))}, outputs).ok());
}

TEST_F(BadInput, ModelsWithoutASessionRefuseEveryCall) {
    Device cpuDevice;
    // Built directly and never loaded, so it has a name and a device but no session to run.
    auto never = std::make_shared<QuorraWinML>("never", &cpuDevice);
    const auto input = tensorFeature("x", {1, 4}, std::vector<float>(4, 1.0f), DataType::Float);
    OutputFeatures outputs;
    EXPECT_EQ(never->predict({input}, outputs).getDescription(), "model has not been initialized");
    EXPECT_EQ(never->predictBatch({input, input}, outputs).getCode(), MODEL_LOADING_FAILURE);
    std::shared_ptr<QuorraModel::QuorraBinding> binding;
    EXPECT_EQ(never->bind({input}, outputs, binding).getCode(), MODEL_LOADING_FAILURE);
    const QuorraStatus batch = never->setBatchSize(4);
    EXPECT_EQ(batch.getCode(), MODEL_LOADING_FAILURE);
    EXPECT_EQ(batch.getDescription(), "Model needs to be loaded before setting batch size");

    auto [status, loaded] = load(reluMetadata());
    ASSERT_TRUE(status.ok());
    // The binding is made while the model is loaded, because it is needed again after the unload
    // below.
    ASSERT_TRUE(loaded->bind({input}, outputs, binding).ok());
    // A plain base-class binding that this model's bind didn't produce. It has to be tried before
    // the unload, since afterwards evaluate answers MODEL_LOADING_FAILURE for the lack of a
    // session.
    std::shared_ptr<QuorraModel::QuorraBinding> foreign = std::make_shared<QuorraModel::QuorraBinding>();
    EXPECT_EQ(loaded->evaluate(foreign).getCode(), INVALID_ARGUMENT_FAILURE);
    EXPECT_TRUE(loaded->doUnload().ok());
    // The binding outlives the session it was made for; evaluate must notice that the session is
    // gone instead of running on it.
    EXPECT_EQ(loaded->evaluate(binding).getCode(), MODEL_LOADING_FAILURE);
    EXPECT_EQ(loaded->predict({input}, outputs).getCode(), MODEL_LOADING_FAILURE);
    EXPECT_TRUE(std::make_shared<QuorraWinML>("api", &cpuDevice)->getName() == "api");
}

TEST_F(BadInput, BlobsPastTheMemoryLimitAreRefusedBeforeTheRun) {
    // The first axis is named in the graph and -1 in the manifest, so a batch of 4096 passes the
    // shape checks and only the memory limit is left to stop it.
    auto [status, model] =
        load(metadataFor(pointNetEncoder({.symbolicBatch = true, .batch = 1, .points = 64}),
                         {tensorDescriptor("points", {-1, 64, 3})}, {tensorDescriptor("embedding", {-1, 1024})}));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    // 4,096 clouds of 64 points make a 1 GiB blob after the last convolution.
    auto points = std::make_shared<Tensor>(DataType::Float, TensorShape(4096, 64, 3));
    // Lowered after the load, so that only the prediction is held to it. The input itself is
    // small, 4096 * 64 * 3 * 4 bytes = 3 MiB; it is the 4096 * 64 * 1024 * 4 bytes of the last
    // convolution that go past 256 MiB.
    setEvaluatorMemoryLimit(uint64_t{256} << 20);
    OutputFeatures outputs;
    const QuorraStatus refused = model->predict(
        {std::make_shared<QuorraFeatureTensor>(tensorDescriptor("points", {4096, 64, 3}), points)}, outputs);
    // Put back before the checks, as the limit isn't tied to this model and would otherwise carry
    // over to later tests.
    setEvaluatorMemoryLimit(0);
    EXPECT_EQ(refused.getCode(), MEMORY_CONSUMPTION_EXCEEDED_ERROR);
    // Only the opening is compared, since the figures that follow depend on the evaluator's own
    // accounting.
    EXPECT_TRUE(refused.getDescription().starts_with("Current Memory consumption = "));
}

namespace {

/// Sets one field of the model to a telling value: a dimension, an attribute, an element type, an operator, a name.
std::string mutateField(const std::string& bytes, std::mt19937& random) {
    onnx::ModelProto model;
    // Bytes that don't parse come back unchanged. So does a graph without nodes, for which
    // pick(graph.node_size()) below would divide by zero.
    if (!model.ParseFromString(bytes) || model.graph().node_size() == 0) {
        return bytes;
    }
    // Values at which size arithmetic tends to go wrong: zero, negatives, and the edges of 32 and
    // 64 bits. For example, 2^32 cut to 32 bits is 0, and 2^62 elements of 4 bytes make 2^64,
    // which wraps to 0 in 64 bits.
    const int64_t telling[] = {
        0,         -1,       -2, 1, 2, 3, 1000, 65536, 1 << 20, int64_t{1} << 31, int64_t{1} << 32, (int64_t{1} << 62),
        INT64_MIN, INT64_MAX};
    // Gives an index from 0 to count - 1. The count must be above 0, which is why the branches
    // below test a list for being empty before they pick from it.
    const auto pick = [&](int64_t count) { return static_cast<int>(random() % static_cast<uint32_t>(count)); };
    // Drawn even if the chosen branch has no use for it.
    const int64_t value = telling[pick(std::size(telling))];
    onnx::GraphProto& graph = *model.mutable_graph();
    switch (random() % 6) {
        case 0:
            if (graph.initializer_size() > 0) {
                auto& tensor = *graph.mutable_initializer(pick(graph.initializer_size()));
                if (tensor.dims_size() > 0) {
                    // Only the dimension changes and the stored data stays, so shape and byte
                    // count usually no longer agree.
                    tensor.set_dims(pick(tensor.dims_size()), value);
                }
            }
            break;
        case 1: {
            auto& node = *graph.mutable_node(pick(graph.node_size()));
            if (node.attribute_size() > 0) {
                auto& attribute = *node.mutable_attribute(pick(node.attribute_size()));
                if (attribute.ints_size() > 0) {
                    attribute.set_ints(pick(attribute.ints_size()), value);
                } else {
                    // Sets the integer field whatever kind the attribute declares; its type field
                    // is left alone, so a float attribute, for instance, stays marked as float.
                    attribute.set_i(value);
                }
            }
            break;
        }
        case 2: {
            auto* values = random() % 2 ? graph.mutable_input() : graph.mutable_output();
            if (!values->empty()) {
                auto& type = *values->Mutable(pick(values->size()))->mutable_type()->mutable_tensor_type();
                if (random() % 2) {
                    type.set_elem_type(static_cast<int32_t>(random() % 18));
                } else if (type.shape().dim_size() > 0) {
                    // A dimension holds either a number or a name, so setting the number also
                    // turns a named axis into a fixed one.
                    type.mutable_shape()->mutable_dim(pick(type.shape().dim_size()))->set_dim_value(value);
                }
            }
            break;
        }
        case 3: {
            const char* ops[] = {"Conv", "Relu",    "Reshape",    "Expand", "MaxPool",
                                 "Gemm", "Softmax", "Frobnicate", "scale"};
            // The inputs and attributes of the old operator stay, so even a known operator may get
            // a set that doesn't suit it. Frobnicate is no ONNX operator.
            graph.mutable_node(pick(graph.node_size()))->set_op_type(ops[pick(std::size(ops))]);
            break;
        }
        case 4: {
            auto& node = *graph.mutable_node(pick(graph.node_size()));
            if (node.input_size() > 0) {
                // Feeding a node its own first output makes a cycle in the graph; a node without
                // outputs gets a name instead.
                node.set_input(pick(node.input_size()), node.output_size() > 0 ? node.output(0) : "missing");
            }
            break;
        }
        default:
            if (graph.initializer_size() > 0) {
                auto& tensor = *graph.mutable_initializer(pick(graph.initializer_size()));
                // The payload isn't converted, so the same bytes are now to be read as another
                // element type. The draw may also hit the type that was there before.
                tensor.set_data_type(static_cast<int32_t>(random() % 18));
            }
            break;
    }
    // A branch that found nothing to change ends here too, so some rounds load an unharmed model.
    // That is fine, as the caller accepts a result as well as a refusal.
    return model.SerializeAsString();
}

} // namespace

TEST_F(BadInput, SeededMutationsEndInAStatusOrAResult) {
    struct Subject {
        std::string bytes;
        std::vector<ModelFeatureDescriptor> inputs;
        std::vector<ModelFeatureDescriptor> outputs;
    };
    const Subject subjects[] = {
        {reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}},
        {pointNetEncoder({.batch = 2, .points = 16}),
         {tensorDescriptor("points", {2, 16, 3})},
         {tensorDescriptor("embedding", {2, 1024})}},
        {pointNetEncoder({.half = true, .symbolicBatch = true, .batch = 2, .points = 16}),
         {tensorDescriptor("points", {2, 16, 3}, DataType::Float16)},
         {tensorDescriptor("embedding", {2, 1024}, DataType::Float16)}},
    };
    Mutator mutator(2024);
    std::mt19937 random(99);
    // A mutated graph may ask for large blobs legitimately; the evaluator's limit, lowered here, keeps every case
    // inside the table's heap bound.
    setEvaluatorMemoryLimit(uint64_t{24} << 20);
    CaseBounds bounds;
    int loaded = 0;
    for (int round = 0; round < 5000; ++round) {
        // The subject goes by round modulo 3 and the kind of mutation by round modulo 2, so each
        // subject meets both kinds within six rounds: the first has mutateField in round 0 and the
        // mutator in round 3.
        const Subject& subject = subjects[round % std::size(subjects)];
        const std::string bytes = round % 2 ? mutator.mutate(subject.bytes) : mutateField(subject.bytes, random);
        bounds.measure([&] {
            const auto start = std::chrono::steady_clock::now();
            auto [status, model] = load(metadataFor(bytes, subject.inputs, subject.outputs));
            // Decided by the pointer and not by the status, because a load that ends in a shape
            // warning still returns a model.
            if (model) {
                ++loaded;
                std::vector<std::shared_ptr<const QuorraFeature>> inputs;
                // Built from the loaded model's own target rather than from the subject, since the
                // mutation may have changed the shapes or types that the graph takes.
                for (const auto& input : model->getModelTarget().inputs) {
                    const TensorDescriptor& tensor = input.tensorDescriptor();
                    const CheckedByteSize size = checkedByteSize(tensor.shape(), tensor.tensorType());
                    // A mutated dimension can make the input's size overflow or grow huge. Such a
                    // model counts as loaded but isn't run, so the test itself doesn't allocate
                    // more than 1 MiB for an input.
                    if (!size || size.bytes > (uint64_t{1} << 20)) {
                        return;
                    }
                    inputs.push_back(std::make_shared<QuorraFeatureTensor>(
                        input, std::make_shared<Tensor>(tensor.tensorType(), tensor.shape())));
                }
                OutputFeatures outputs;
                const QuorraStatus predicted = model->predict(inputs, outputs);
                // A failed prediction is a fair end for a mutated graph. Only success carries a
                // duty: one output for each that the target lists.
                if (predicted.ok()) {
                    EXPECT_EQ(outputs.size(), model->getModelTarget().outputs.size());
                }
            } else {
                EXPECT_NE(status.getCode(), OK);
            }
            // The round helps to find the case, but mutator and random carry their state from
            // round to round, so replaying it means running the earlier rounds too.
            EXPECT_LT(std::chrono::steady_clock::now() - start, kCaseTime) << "round " << round;
        });
    }
    setEvaluatorMemoryLimit(0);
    // Reported, not checked: it shows how many mutations got past the load and so how far the test
    // reaches into predict.
    RecordProperty("mutations_loaded", loaded);
}
