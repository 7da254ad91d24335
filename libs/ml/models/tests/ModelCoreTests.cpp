/*
 * Drives the loading, running and binding of ONNX models through QuorraModel and its core, and
 * checks the exact way each step fails. Models come in two ways: as a package, a folder with
 * manifest.json and model.onnx written by the fixture, or as bytes held in metadata in memory.
 * Load tests write or build a deliberately broken source and compare exception type, text and
 * status. Run tests put one known value into a tensor and look for it, or its negation, at the
 * same index of the output. The ownership test keeps an extra reference past the model's end and
 * reads the report this causes. In several tests the order of steps matters, because a later check
 * relies on what an earlier one left in the folder, the log or the shared metadata.
 */
#include <algorithm>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/DecryptionKeys.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DataType;
using OrvelQuorra::QuorraModelType;
using OrvelQuorra::test::ScratchFolder;

namespace {

// The manifest and the in-memory features below describe this model as 1x10 floats named `input`
// and `output`, so a different model here needs those declarations changed with it.
constexpr const char* kScores = "scores_1x10_float.onnx";

/// A manifest of one WinML target whose component is `component` (JSON) and whose features are the scores model's.
std::string manifest(const std::string& components, const std::string& target = "WinML") {
    // Both arguments are pasted in unescaped. `components` must already be JSON objects, joined by
    // commas if there are several, and `target` becomes the key under `targets`.
    return R"({"name": "scores", "version": 1, "targets": {")" + target + R"(": {"components": [)" + components +
           R"(], "inputs": [{"name": "input", "featureType": "tensor", "tensor": {"shape": [1, 10], "dataType": "float"}}],
           "outputs": [{"name": "output", "featureType": "tensor", "tensor": {"shape": [1, 10], "dataType": "float"}}]}}})";
}

// The kind goes into the component's `name` field: ("file", "model.onnx") gives {"name": "file",
// "path": "model.onnx"}. Nothing is escaped, so a quote or backslash in the path would break the
// JSON.
std::string file_component(const std::string& kind, const std::string& path) {
    return R"({"name": ")" + kind + R"(", "path": ")" + path + R"("})";
}

// GoogleTest constructs a new fixture object for each test, so a test has its own folder object
// and model bytes, and files written by one are not meant for another.
class ModelCore : public EngineTest {
protected:
    /// Writes a package of `manifest_text` and the scores model as model.onnx (or `model_bytes`).
    void write_package(const std::string& manifest_text, const std::string& model_bytes) const {
        // Both file names are fixed, so a call replaces the previous package. The loop over broken
        // packages relies on this to reuse one folder.
        OrvelQuorra::test::writeFile(folder / "manifest.json", manifest_text);
        OrvelQuorra::test::writeFile(folder / "model.onnx", model_bytes);
    }
    // Asks for the GPU first and the CPU second. With the default argument the request carries no
    // key, which is what a plain `file` component needs; write_package has to run before a model
    // is built from the result.
    QuorraModelSpec request(DecryptionKeys keys = {}) const {
        return QuorraModelSpec::from_package(
            folder.path(), {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}, std::move(keys));
    }

    ScratchFolder folder;
    // Holds the model's bytes, not its path: tests write them to disk, pass them in memory or cut
    // them short with substr. It is const so that one broken case cannot affect the next.
    const std::string scores = package_file(kScores);
};

// Sixteen bytes, the length that AES-128 takes. They must stay equal to `key_hex` in the key sync
// test, which encrypts with the hex form and decrypts with this one.
const DecryptionKey kKey{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

// Each row breaks one thing in an otherwise ordinary package and expects the text that belongs to
// that fault, so a check that moves or merges with another shows up as the wrong message.
TEST_F(ModelCore, EachBrokenPackageFailsWithItsOwnMessage) {
    const std::string root = folder.path().string();
    // A complete model beside the scratch folder. Since the file exists, the rows with the
    // absolute and the climbing path fail because of where they point, not because nothing is
    // there.
    const std::string outside = (folder.path().parent_path() / "elsewhere.onnx").string();
    OrvelQuorra::test::writeFile(outside, scores);
    // A directory with a model's name exists as a path, so its row gets beyond the "does not
    // exist" message and ends in "Failed to load model".
    std::filesystem::create_directory(folder.path() / "folder.onnx");
    // The order of the checks is part of what the rows fix. The row for a secured component
    // without a key names absent.onnx, yet expects the message about the key, so the key has to be
    // checked before the file is looked for.
    const struct {
        const char* what;
        std::string manifest;
        std::string model;
        // When true, the request carries kKey under WinML, the back-end that the row's manifest
        // targets.
        bool keyed;
        std::string text;
    } cases[] = {
        {"JSON that does not parse", "{\"targets\": ", scores, false,
         "Cannot load ML model manifest file " + root + "/manifest.json"},
        {"no targets", R"({"name": "x", "targets": {}})", scores, false, "Manifest: No model types available!"},
        // The manifest reader keeps only the WinML target.
        {"only another back-end", manifest(file_component("file", "model.onnx"), "CoreML"), scores, false,
         "Manifest: No model types available!"},
        {"two components",
         manifest(file_component("secured_file", "model.onnx") + "," + file_component("file", "model.onnx")), scores,
         false, "Manifest: expecting a target model to have a single component"},
        {"a capital letter", manifest(file_component("File", "model.onnx")), scores, false,
         "Manifest: Unexpected component type `File`, only `file`, `memory_stream`, `secured_file`, `secured_tar`, and "
         "`secured_memory_stream` are currently supported"},
        {"secured without a key", manifest(file_component("secured_file", "absent.onnx")), scores, false,
         "Manifest: For the encrypted model(`secured_file`, `secured_tar`, or `secured_memory_stream`), the encryption "
         "key is not provided"},
        {"plain with a key", manifest(file_component("file", "model.onnx")), scores, true,
         "Manifest: For the non-encrypted model(`file` or `memory_stream`), the encryption key should not be provided"},
        {"memory stream in a manifest", manifest(file_component("memory_stream", "model.onnx")), scores, false,
         "Model buffer cannot be empty when using component type `memory_stream` or `secured_memory_stream`!"},
        {"a missing model file", manifest(file_component("file", "absent.onnx")), scores, false,
         "Model file from the manifest (`" + root + "/absent.onnx`) does not exist!"},
        {"an absolute path", manifest(file_component("file", outside)), scores, false,
         "Model file from the manifest (`" + outside + "`) does not exist!"},
        {"a path that climbs", manifest(file_component("file", "../elsewhere.onnx")), scores, false,
         "Model file from the manifest (`" + root + "/../elsewhere.onnx`) does not exist!"},
        {"a folder", manifest(file_component("file", "folder.onnx")), scores, false, "Failed to load model"},
        {"a truncated model", manifest(file_component("file", "model.onnx")), scores.substr(0, scores.size() / 2),
         false, "Failed to load model"},
        {"text that is no model", manifest(file_component("file", "model.onnx")), "not a model at all", false,
         "Failed to load model"},
    };
    OrvelQuorra::test::CaseBounds bounds;
    // The names bind by position, so they must follow the order of the struct's fields.
    for (const auto& [what, manifest_text, model, keyed, text] : cases) {
        write_package(manifest_text, model);
        bounds.measure([&] {
            const DecryptionKeys keys = keyed ? DecryptionKeys{{QuorraModelType::WinML, kKey}} : DecryptionKeys{};
            // Catching the base class lets one loop take rows that throw different exception
            // types; the text alone tells the faults apart.
            const std::string failure = failure_text<std::exception>([&] { QuorraModel model(request(keys)); });
            // Looks for a substring, because the failure text may hold more than the expected
            // message. The row's label and the full text are printed on a mismatch.
            EXPECT_NE(failure.find(text), std::string::npos) << what << ":\n" << failure;
            EXPECT_EQ(failure.find("\x0f\x0e"), std::string::npos) << "a key in the text";
        });
    }
    // The counterpart to the table: the same folder and helpers with nothing broken must load,
    // which ties the failures above to what their rows changed.
    write_package(manifest(file_component("file", "model.onnx")), scores);
    EXPECT_NO_THROW(QuorraModel model(request()));
}

TEST_F(ModelCore, AMissingPackageFailsItsPrecondition) {
    // This folder is never created, so the failure concerns the manifest itself rather than
    // anything in it.
    const auto absent = folder.path() / "absent";
    EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>(
                  [&] { QuorraModel model(QuorraModelSpec::from_package(absent, {OrvelQuorra::DeviceType::CPU})); }),
              "File " + (absent / "manifest.json").string() + " does not exist!");
    // The loading line is logged before the file's existence is checked, so it appears even though
    // no manifest was read.
    EXPECT_TRUE(logged("V:Loading manifest file " + (absent / "manifest.json").string() + " ... "));
}

TEST_F(ModelCore, ModelBytesInMemoryLoadWithoutFilesOrRefuseWithTheRuntimesStatus) {
    // Builds new metadata on each call. The cases below alter targets through setTargets, and
    // sharing one object would carry a change from one case into the next.
    const auto features = [&](const std::string& bytes) {
        return memory_metadata(bytes, {tensor_feature("input", {1, 10}, DataType::Float)},
                               {tensor_feature("output", {1, 10}, DataType::Float)});
    };
    {
        const QuorraModel model(program_request(features(scores)));
        const QuorraSingleFileModelInfo& info = model.quorra_core().model_info();
        EXPECT_TRUE(info.is_in_memory);
        // The manifest name is filled in even for a model from memory, while the model path stays
        // empty; is_in_memory is what tells the two sources apart.
        EXPECT_EQ(info.manifest_file_name, "manifest.json");
        EXPECT_TRUE(info.model_file_path.empty());
        EXPECT_EQ(info.model_type, QuorraModelType::WinML);
        EXPECT_EQ(info.device_type_name, "CPU");
        // Proves an absence, so it holds only as long as nothing earlier in this test loads a
        // package from a folder.
        EXPECT_FALSE(logged("V:Loading manifest file"));
        EXPECT_TRUE(logged("V:Model Loaded OK"));
    }
    // Compares the position and not just the presence of the message: 46 + 8 = 54 characters must
    // come before it. A missing message gives npos and fails as well.
    EXPECT_EQ(failure_text<MLException>([&] {
                  QuorraModel model(program_request(features("")));
              }).find("Model buffer cannot be empty"),
              std::string(46, '-').size() + 8);

    // Bytes in memory come from no file, so a path beside them is refused.
    const auto with_path = features(scores);
    // This is a local copy, so the path set on it has no effect until setTargets hands the copy
    // back to the metadata.
    OrvelQuorra::ModelTargets targets = with_path->getTargets();
    targets.at(QuorraModelType::WinML).components.front().path = OrvelQuorra::Filepath("model.onnx");
    with_path->setTargets(targets);
    EXPECT_NE(failure_text<MLException>([&] { QuorraModel model(program_request(with_path)); })
                  .find("ERROR: Model path should be empty when using component type `memory_stream` or "
                        "`secured_memory_stream`!\n"),
              std::string::npos);

    const auto elsewhere = features(scores);
    // Files the same target under OnnxRuntime and leaves no WinML entry. The target itself is
    // still sound, so the lookup by model type is what fails.
    elsewhere->setTargets({{QuorraModelType::OnnxRuntime, elsewhere->getTargets().at(QuorraModelType::WinML)}});
    EXPECT_NE(failure_text<MLException>([&] {
                  QuorraModel model(program_request(elsewhere));
              }).find("ERROR: Requested Model Type (`WinML`) not found in Manifest\n"),
              std::string::npos);

    // The standard fixes the sequence of mt19937 for a given seed, so the noise is the same 4096
    // bytes on every run and a failure can be repeated.
    std::mt19937 random(11);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    OrvelQuorra::test::CaseBounds bounds;
    // Three depths of damage: a model that lacks only its last 9 bytes, one cut down to its first
    // 5, and bytes that were never a model.
    for (const std::string& bytes : {scores.substr(0, scores.size() - 9), scores.substr(0, 5), noise}) {
        bounds.measure([&] {
            // Caught by hand rather than through failure_text, because the status and the model
            // info of the exception are examined as well as its text.
            try {
                QuorraModel model(program_request(features(bytes)));
                ADD_FAILURE() << "broken bytes loaded";
            } catch (const MLException& failure) {
                EXPECT_EQ(failure.message(), "Failed to load model");
                // Must be an ASSERT, since the next line dereferences the status. It returns from
                // the lambda only, so the remaining byte strings are still tried.
                ASSERT_TRUE(failure.status());
                EXPECT_FALSE(failure.status()->ok());
                EXPECT_EQ(failure.model_info()->device_type_name, "CPU");
            }
        });
    }
}

// One model and one core serve the whole test. Failures of different kinds are provoked in turn,
// and the successful run at the end shows that none of them left lasting damage.
TEST_F(ModelCore, DescriptorsAndRunsFailWithTheirTextsAndLeaveTheModelUsable) {
    const auto metadata = memory_metadata(
        package_file("two_outputs.onnx"), {tensor_feature("input", {1, 4}, DataType::Float)},
        {tensor_feature("output", {1, 4}, DataType::Float), tensor_feature("negated", {1, 4}, DataType::Float)});
    const QuorraModel model(program_request(metadata));
    const QuorraModelCore& core = model.quorra_core();
    EXPECT_EQ(core.get_num_inputs(), 1u);
    EXPECT_EQ(core.get_num_outputs(), 2u);
    // Indices count from zero: with one input, index 1 is the first one out of range, as index 2
    // is for the two outputs below.
    EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>([&] { core.get_input_descriptor(1); }),
              "Target Metadata does not have enough input features");
    EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>([&] { core.get_output_descriptor(2); }),
              "Target Metadata does not have enough output features");

    // Sets element 2 of the 1x4 tensor to 3.0, the one value that the checks follow through the
    // model.
    const auto input = [&] {
        auto tensor = std::make_shared<OrvelQuorra::Tensor>(DataType::Float, OrvelQuorra::TensorShape(1, 4));
        reinterpret_cast<float*>(tensor->buffer())[2] = 3.0f;
        return MLTensorWritable(tensor);
    }();
    // The last of two outputs: the negated input.
    const MLTensorReadable result = core.run_unary_tensor_model(input, core.get_input_descriptor(0), std::nullopt);
    // The sign shows which output came back: `negated` holds -3.0 at this index, while `output`
    // would hold 3.0.
    EXPECT_EQ(reinterpret_cast<const float*>(result.tensor().buffer())[2], -3.0f);

    // The runtime's model keeps the target it was loaded with; one that now declares fewer outputs sees too many.
    OrvelQuorra::ModelTargets fewer = metadata->getTargets();
    // Drops `negated` from a copy of the targets. Once set, the metadata declares one output while
    // the loaded model still produces two.
    fewer[QuorraModelType::WinML].outputs.pop_back();
    metadata->setTargets(fewer);
    // The count changes without a reload, because the core reads it from the metadata it shares
    // with this test.
    EXPECT_EQ(core.get_num_outputs(), 1u);
    // Kept as a lambda so that the identical run can be made twice: here, where it must fail, and
    // at the end, where it must pass.
    const auto run = [&] { core.run_unary_model(make_input_feature_from_tensor(input, core.get_input_descriptor(0))); };
    try {
        run();
        ADD_FAILURE() << "a run of two outputs for one passed";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(), "Model result doesn't have the expected number of outputs");
        // No status accompanies a mismatch in the number of outputs, unlike the run under a wrong
        // name below, which carries INVALID_ARGUMENT_FAILURE. Code that handles these exceptions
        // has to test the status before using it.
        EXPECT_FALSE(failure.status());
        EXPECT_EQ(failure.model_info()->model_name, "test model");
    }

    // Five elements against the descriptor's four. The contents are left unset because the shape
    // alone is enough to refuse the tensor.
    const auto wrong =
        MLTensorWritable(std::make_shared<OrvelQuorra::Tensor>(DataType::Float, OrvelQuorra::TensorShape(1, 5)));
    EXPECT_TRUE(failure_text<nerisupport::PreconditionViolated>([&] {
                    core.run_unary_tensor_model(wrong, core.get_input_descriptor(0), std::nullopt);
                }).find("is not a match with _Actual_ shape [1, 5]") != std::string::npos);
    // Type and shape are right and only the name is unknown, so the call gets past the shape
    // precondition and fails in the run itself, as an MLException with a status.
    const auto named_wrongly = tensor_feature("elsewhere", {1, 4}, DataType::Float);
    try {
        core.run_unary_tensor_model(input, named_wrongly, std::nullopt);
        ADD_FAILURE() << "an input of another name ran";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(), "Error running 'predict()' on the model");
        EXPECT_EQ(failure.status()->getCode(), OrvelQuorra::INVALID_ARGUMENT_FAILURE);
    }
    metadata->setTargets({{QuorraModelType::WinML, fewer[QuorraModelType::WinML]}});
    // Declares `negated` again, so that the metadata once more matches the two outputs of the
    // loaded model and the final run can succeed.
    fewer[QuorraModelType::WinML].outputs.push_back(tensor_feature("negated", {1, 4}, DataType::Float));
    metadata->setTargets(fewer);
    EXPECT_NO_THROW(run());
}

// The package is encrypted here with the openssl command, which has to be available on the
// machine, so decryption is checked against an independent implementation.
TEST_F(ModelCore, AKeyUnderTheOtherBackEndIsFoundOnceTheSetIsSynced) {
    // The same bytes as kKey, written as hex because openssl takes -K and -iv in that form.
    const std::string key_hex = "000102030405060708090a0b0c0d0e0f";
    const std::string iv_hex = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
    OrvelQuorra::test::writeFile(folder / "plain.onnx", scores);
    // An ASSERT, because without the ciphertext every later step would fail for an unrelated
    // reason.
    ASSERT_EQ(OrvelQuorra::test::run("openssl enc -aes-128-cbc -K " + key_hex + " -iv " + iv_hex + " -in " +
                                     OrvelQuorra::test::quoted(folder / "plain.onnx") + " -out " +
                                     OrvelQuorra::test::quoted(folder / "cipher")),
              0);
    // A secured component is the vector followed by the ciphertext.
    std::string secured;
    // Turns each pair of hex digits into one byte: "f0" becomes 240. The 32 digits give the 16
    // bytes of the vector, which is one AES block.
    for (std::size_t i = 0; i < iv_hex.size(); i += 2)
        secured += static_cast<char>(std::stoi(iv_hex.substr(i, 2), nullptr, 16));
    secured += OrvelQuorra::test::readFile(folder / "cipher");
    write_package(manifest(file_component("secured_file", "model.onnx")), secured);

    // The manifest targets WinML and the key is filed under OnnxRuntime, so the first request is
    // refused as if it had no key at all.
    const DecryptionKeys onnx_only{{QuorraModelType::OnnxRuntime, kKey}};
    EXPECT_NE(failure_text<MLException>([&] {
                  QuorraModel model(request(onnx_only));
              }).find("the encryption key is not provided"),
              std::string::npos);
    const QuorraModel model(request(sync_winml_onnx_keys(onnx_only)));
    EXPECT_TRUE(model.quorra_core().model_info().has_decryption_key);
    // The path is reported as the manifest writes it, relative to the package and without the
    // folder.
    EXPECT_EQ(model.quorra_core().model_info().model_file_path, "model.onnx");

    // Changes one byte of a copy. A key is present this time, so the failure comes from loading
    // the model and not from the check for a missing key.
    DecryptionKey wrong = kKey;
    wrong[0] = 0xff;
    const std::string failure =
        failure_text<MLException>([&] { QuorraModel refused(request({{QuorraModelType::WinML, wrong}})); });
    EXPECT_NE(failure.find("Failed to load model"), std::string::npos) << failure;
}

TEST_F(ModelCore, OwnersLeftBehindAreReportedAndAGoneLogContextEndsNothing) {
    const auto metadata = memory_metadata(scores, {tensor_feature("input", {1, 10}, DataType::Float)},
                                          {tensor_feature("output", {1, 10}, DataType::Float)});
    // The complete text, including the final newline, because the last check compares it for
    // equality. The count of 1 stands for the one extra reference that the test holds.
    const std::string report = "RefType: OrvelQuorra::QuorraModel EXTRA REFCOUNT: 1 Error : _model ptr leak?\n";
    {
        auto model = std::make_unique<QuorraModel>(program_request(metadata));
        // Adds an owner that outlives the reset on the next line; without it the model would go
        // away with its core and nothing would be reported.
        const auto extra = model->quorra_core().model().shared_from_this();
        model.reset();
        EXPECT_TRUE(logged("E:" + report));
        // Metadata from memory stays its creator's: no report for it.
        EXPECT_FALSE(logged("E:RefType: OrvelQuorra::ModelMetadata"));
    }
    // A package's model and metadata belong to the core alone: nothing to report.
    write_package(manifest(file_component("file", "model.onnx")), scores);
    {
        const QuorraModel from_disk(request());
    }
    // The single error line is the one from the first block. A second would mean that the model
    // loaded from disk, already destroyed here, had left an owner behind.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("E:"); }), 1);

    auto model = std::make_unique<QuorraModel>(program_request(metadata));
    const auto extra = model->quorra_core().model().shared_from_this();
    // The context goes after the model is built and before it is destroyed, so the report finds no
    // log to go to and lands on stderr, without the "E:" prefix.
    context.reset();
    // Capturing has to begin before the reset, since the report is written while the model is
    // being destroyed.
    testing::internal::CaptureStderr();
    model.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
}

TEST_F(ModelCore, ABoundPairEvaluatesIntoItsOutputAndAForeignBindingIsRefused) {
    const QuorraModel model(program_request(memory_metadata(scores, {tensor_feature("input", {1, 10}, DataType::Float)},
                                                            {tensor_feature("output", {1, 10}, DataType::Float)})));
    const QuorraModelCore& core = model.quorra_core();
    // Features made from the core's own descriptors carry the names and shapes that binding
    // expects.
    auto input = make_feature_for_descriptor(core.get_input_descriptor(0));
    // Filled before binding, so the result does not depend on whether the binding copies the
    // input. This model hands the value through: 2.5 at index 8 comes out as 2.5 at index 8.
    reinterpret_cast<float*>(input->asTensor()->buffer())[8] = 2.5f;
    auto output = make_feature_for_descriptor(core.get_output_descriptor(0));
    const Binding binding = core.bind_unary_model(input, output);
    core.evaluate_unary_model(binding);
    // Evaluation returns no tensor here; the result is read from the feature that was bound as
    // output, which the caller still holds.
    EXPECT_EQ(reinterpret_cast<const float*>(output->asTensor()->buffer())[8], 2.5f);

    try {
        // This binding was created directly instead of by the core's bind call, so it belongs to
        // no model and must be refused with a status rather than evaluated.
        core.evaluate_model(std::make_shared<OrvelQuorra::QuorraModel::QuorraBinding>());
        ADD_FAILURE() << "a foreign binding was evaluated";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(), "Error running 'evaluate()' on the model");
        EXPECT_EQ(failure.status()->getCode(), OrvelQuorra::INVALID_ARGUMENT_FAILURE);
    }
    // Differs from the real input in its name alone. The message names 'bind()', so the error
    // surfaces before any evaluation.
    const auto stranger = make_feature_for_descriptor(tensor_feature("stranger", {1, 10}, DataType::Float));
    try {
        core.bind_unary_model(stranger, output);
        ADD_FAILURE() << "an input of another name was bound";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(), "Error running 'bind()' on the model");
    }
}

/// Outputs are bound by their names: a binding of the second of two outputs alone receives that output, and an output
/// of a name that the model lacks is refused, not handed another output's values.
TEST_F(ModelCore, ABoundOutputReceivesTheModelsOutputOfItsName) {
    const auto metadata = memory_metadata(
        package_file("two_outputs.onnx"), {tensor_feature("input", {1, 4}, DataType::Float)},
        {tensor_feature("output", {1, 4}, DataType::Float), tensor_feature("negated", {1, 4}, DataType::Float)});
    const QuorraModel model(program_request(metadata));
    const QuorraModelCore& core = model.quorra_core();
    auto input = make_feature_for_descriptor(core.get_input_descriptor(0));
    reinterpret_cast<float*>(input->asTensor()->buffer())[2] = 3.0f;

    auto negated = make_feature_for_descriptor(core.get_output_descriptor(1));
    // Only the second output is bound. If outputs were matched by position, this feature would
    // receive the first one and hold 3.0 instead of -3.0.
    core.evaluate_model(core.bind_model({input}, negated));
    EXPECT_EQ(reinterpret_cast<const float*>(negated->asTensor()->buffer())[2], -3.0f);

    // A prediction into outputs that the caller gives fills each by its name too, whatever their order.
    auto output = make_feature_for_descriptor(core.get_output_descriptor(0));
    // A new feature replaces the one already filled, so the -3.0 checked below can only come from
    // the prediction.
    negated = make_feature_for_descriptor(core.get_output_descriptor(1));
    // The reverse of the declared order on purpose: filling by position would swap the results and
    // put 3.0 in `negated`.
    OrvelQuorra::OutputFeatures given{negated, output};
    // Calls the runtime's model directly, which reports failure through a returned status instead
    // of an exception. The buffers are worth reading only if it succeeded, hence the ASSERT.
    ASSERT_TRUE(core.model().predict({input}, given).ok());
    EXPECT_EQ(reinterpret_cast<const float*>(negated->asTensor()->buffer())[2], -3.0f);
    EXPECT_EQ(reinterpret_cast<const float*>(output->asTensor()->buffer())[2], 3.0f);

    // Shape and type match both outputs, so the name is the only ground for refusal.
    const auto stranger = make_feature_for_descriptor(tensor_feature("stranger", {1, 4}, DataType::Float));
    try {
        core.bind_model({input}, stranger);
        ADD_FAILURE() << "an output of another name was bound";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(), "Error running 'bind()' on the model");
        EXPECT_EQ(failure.status()->getCode(), OrvelQuorra::INVALID_ARGUMENT_FAILURE);
    }
}
