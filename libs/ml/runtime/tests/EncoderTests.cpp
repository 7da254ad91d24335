/*
 * Holds a PointNet encoder to two yardsticks: the outputs PyTorch gives for its own export, and
 * the outputs one model gives however it is packaged. The first test has a Python script fill a
 * scratch folder with graphs, points and expected embeddings, reads them back as raw elements, and
 * compares them in float and then in half. The second builds a small model in memory and loads it
 * plain and encrypted, from memory and from a file, asking for equal outputs. It then goes through
 * loads that must fail, checking the status they end with.
 */
#include <cmath>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/runtime/HalfFloat.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

/// Builds a PointNet encoder in PyTorch, exports it at opset 13, and writes PyTorch's own outputs; then rounds the
/// exported weights and the points to half, and evaluates the rounded graph in PyTorch in float.
const char* const kReference = R"PY(
import sys
import numpy as np
import onnx
import torch
from onnx import numpy_helper

folder = sys.argv[1]
torch.manual_seed(3)

class PointNet(torch.nn.Module):
    def __init__(self):
        super().__init__()
        widths = [3, 64, 128, 1024]
        self.convs = torch.nn.ModuleList([torch.nn.Conv1d(a, b, 1) for a, b in zip(widths, widths[1:])])
        self.norms = torch.nn.ModuleList([torch.nn.BatchNorm1d(b) for b in widths[1:]])

    def forward(self, points):
        x = points.transpose(1, 2)
        for conv, norm in zip(self.convs, self.norms):
            x = torch.relu(norm(conv(x)))
        return torch.max(x, 2)[0]

model = PointNet()
with torch.no_grad():
    for norm in model.norms:
        norm.running_mean.uniform_(-0.1, 0.1)
        norm.running_var.uniform_(0.5, 1.5)
        norm.weight.uniform_(0.5, 1.5)
        norm.bias.uniform_(-0.1, 0.1)
model.eval()
points = torch.rand(24, 2048, 3) * 2 - 1
with torch.no_grad():
    embedding = model(points)
torch.onnx.export(model, points, folder + "/encoder.onnx", opset_version=13, input_names=["points"],
                  output_names=["embedding"])
points.numpy().tofile(folder + "/points.bin")
embedding.numpy().tofile(folder + "/embedding.bin")

exported = onnx.load(folder + "/encoder.onnx")
weights = {}
for initializer in exported.graph.initializer:
    array = numpy_helper.to_array(initializer)
    if array.dtype == np.float32:
        array = array.astype(np.float16)
        initializer.CopyFrom(numpy_helper.from_array(array, initializer.name))
    weights[initializer.name] = torch.from_numpy(array.astype(np.float32) if array.dtype == np.float16 else array)
for value in list(exported.graph.input) + list(exported.graph.output):
    value.type.tensor_type.elem_type = onnx.TensorProto.FLOAT16
onnx.save(exported, folder + "/encoder16.onnx")

half_points = points.numpy().astype(np.float16)
half_points.tofile(folder + "/points16.bin")
values = {"points": torch.from_numpy(half_points.astype(np.float32))}
for node in exported.graph.node:
    attributes = {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}
    inputs = [values[name] if name in values else weights[name] for name in node.input]
    if node.op_type == "Transpose":
        result = inputs[0].permute(*attributes["perm"])
    elif node.op_type == "Conv":
        result = torch.nn.functional.conv1d(inputs[0], inputs[1], inputs[2] if len(inputs) > 2 else None)
    elif node.op_type == "BatchNormalization":
        scale, bias, mean, var = inputs[1:5]
        result = torch.nn.functional.batch_norm(inputs[0], mean, var, scale, bias, False, 0.0,
                                                attributes.get("epsilon", 1e-5))
    elif node.op_type == "Relu":
        result = torch.relu(inputs[0])
    elif node.op_type == "ReduceMax":
        result = torch.amax(inputs[0], dim=attributes["axes"], keepdim=bool(attributes.get("keepdims", 1)))
    else:
        raise SystemExit("unexpected operator " + node.op_type)
    values[node.output[0]] = result
values[exported.graph.output[0].name].numpy().astype(np.float16).tofile(folder + "/embedding16.bin")
)PY";

// The script's tofile writes bare elements with no header, so Element has to match the type the
// script wrote: float for points.bin, uint16_t for the halves of points16.bin. The element count
// comes from the byte count alone, as in 98,304 bytes / 4 = 24,576 floats for 24 embeddings of
// 1024. The division drops a trailing partial element, and the copy length is taken from the
// rounded count, so it stays within both buffers.
template <typename Element>
std::vector<Element> readElements(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<Element> values(bytes.size() / sizeof(Element));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(Element));
    return values;
}

/// The encoder's metadata: points [24, 2048, 3] in, embedding [24, 1024] out.
std::shared_ptr<ModelMetadata> encoderMetadata(const std::string& bytes, DataType type,
                                               const std::string& kind = "memory_stream", const std::string& root = "",
                                               const std::string& path = "") {
    // These sizes repeat the script's torch.rand(24, 2048, 3) and its last width of 1024, so a
    // change on one side has to be made on the other.
    return metadataFor(bytes, {tensorDescriptor("points", {24, 2048, 3}, type)},
                       {tensorDescriptor("embedding", {24, 1024}, type)}, kind, root, path);
}

class Encoder : public RuntimeTest {};

} // namespace

TEST_F(Encoder, GivesPyTorchsOutputsForItsOwnExport) {
    const ScratchFolder folder;
    // The script goes to disk because the interpreter takes a path; it receives the folder as its
    // one argument and leaves its results there. It exits with an error on an operator it does not
    // know, so the zero exit status asserted next also means that the half reference was evaluated
    // to the end.
    writeFile(folder / "reference.py", kReference);
    // Debian's interpreter, into which its PyTorch is installed; another may come first on the path.
    ASSERT_EQ(
        run("/usr/bin/python3 " + test::quoted(folder / "reference.py") + " " + test::quoted(folder.path().string())),
        0);

    {
        // A block for each precision keeps the names apart and drops this model's handle before
        // the half graph is loaded.
        auto [status, model] = load(encoderMetadata(readFile(folder / "encoder.onnx"), DataType::Float));
        ASSERT_TRUE(status.ok()) << status.getDescription();
        const std::vector<float> points = readElements<float>(folder / "points.bin");
        const std::vector<float> expected = readElements<float>(folder / "embedding.bin");
        OutputFeatures outputs;
        const QuorraStatus predicted =
            model->predict({tensorFeature("points", {24, 2048, 3}, points, DataType::Float)}, outputs);
        ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0]->asTensor()->shape(), TensorShape(24, 1024));
        const std::vector<float> actual = elementsOf<float>(*outputs[0]);
        ASSERT_EQ(actual.size(), expected.size());
        // Relative to the output's scale: single elements near zero carry the rounding of the sums behind them.
        double scale = 0;
        // The error is taken in double, so that the subtraction adds no float rounding of its own.
        // Scale is the largest expected magnitude: were it 4, an element could be off by 4e-5
        // whatever its own size.
        double worst = 0;
        for (const float value : expected) {
            scale = std::max(scale, std::abs(double(value)));
        }
        for (size_t i = 0; i < actual.size(); ++i) {
            worst = std::max(worst, std::abs(double(actual[i]) - expected[i]) / scale);
        }
        // The figure goes into the test report even when the check passes, so a slow drift towards
        // the bound can be seen. Inserting into a temporary stream gives back the stream's own
        // type in C++20, which is why str() can be called on the result.
        RecordProperty("worst_relative_error", (std::ostringstream() << worst).str());
        EXPECT_LE(worst, 1e-5);
    }
    {
        // The script retyped the graph's input and output as well as its weights, so both
        // descriptors have to say Float16 here.
        auto [status, model] = load(encoderMetadata(readFile(folder / "encoder16.onnx"), DataType::Float16));
        ASSERT_TRUE(status.ok()) << status.getDescription();
        // Halves are carried as their 16-bit patterns from the file to the comparison, with no
        // conversion that could hide a difference.
        const std::vector<uint16_t> points = readElements<uint16_t>(folder / "points16.bin");
        const std::vector<uint16_t> expected = readElements<uint16_t>(folder / "embedding16.bin");
        OutputFeatures outputs;
        ASSERT_TRUE(model->predict({tensorFeature("points", {24, 2048, 3}, points, DataType::Float16)}, outputs).ok());
        const std::vector<uint16_t> actual = elementsOf<uint16_t>(*outputs[0]);
        ASSERT_EQ(actual.size(), expected.size());
        int worst = 0;
        // Halves order like their magnitudes' bit patterns, signed: the difference of two counts half ulps, and
        // both zeros count as 0.
        const auto ordinal = [](uint16_t bits) { return bits & 0x8000 ? -int(bits & 0x7fff) : int(bits); };
        // For example, 0x3c00 and 0x3c01 map to 15360 and 15361, one step apart, while 0x8001 and
        // 0x0001 map to -1 and 1, two steps apart across zero.
        for (size_t i = 0; i < actual.size(); ++i) {
            worst = std::max(worst, std::abs(ordinal(actual[i]) - ordinal(expected[i])));
        }
        RecordProperty("worst_half_ulps", std::to_string(worst));
        // The reference was computed in float and rounded to half once at the end, so a tiny
        // difference before that rounding can land on the neighbouring half; one step is allowed
        // for it.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(Encoder, EveryPackageKindGivesTheSameOutputs) {
    const ScratchFolder folder;
    // A float model with a batch of 2 clouds of 64 points is enough here: the packaging is under
    // test, not the arithmetic.
    const std::string bytes = pointNetEncoder({.half = false, .symbolicBatch = false, .batch = 2, .points = 64});
    writeFile(folder / "model.onnx", bytes);
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    const std::string secured = securedComponent(folder, bytes, key, "f0e1d2c3b4a5968778695a4b3c2d1e0f");
    ASSERT_FALSE(secured.empty());
    writeFile(folder / "model.secured", secured);
    // The 32 hex digits make 16 bytes. They are held for the whole test because the lambda below
    // passes a raw pointer to them on its secured loads.
    const std::string keyBytes = bytesOfHex(key);

    // The fixed seed repeats the same points on each run of the test. One set serves all
    // packagings, so a difference in outputs can come only from how the model was loaded.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::vector<float> points(2 * 64 * 3);
    for (float& value : points) {
        value = coordinate(random);
    }
    // Loads one packaging and returns its embedding. It fills in the tensor descriptors itself,
    // which is why the callers below pass empty lists. A load or prediction that fails is recorded
    // and gives an empty vector, which then differs from the reference; the ASSERT macros cannot
    // be used here, since they return no value.
    const auto predict = [&](std::shared_ptr<ModelMetadata> metadata) {
        ModelTargets targets = metadata->getTargets();
        targets[QuorraModelType::WinML].inputs = {tensorDescriptor("points", {2, 64, 3})};
        targets[QuorraModelType::WinML].outputs = {tensorDescriptor("embedding", {2, 1024})};
        // The edits above were made on a local copy, so they have to be stored again before the
        // metadata is used.
        metadata->setTargets(targets);
        // The key is set only for the secured kinds, so the plain ones also show that a model
        // loads without one.
        if (metadata->getTargets().at(QuorraModelType::WinML).components[0].type.starts_with("secured")) {
            Encryption encryption;
            encryption.setKey(reinterpret_cast<const uint8_t*>(keyBytes.data()));
            metadata->SetEncryption(QuorraModelType::WinML, encryption);
        }
        auto [status, model] = load(metadata);
        EXPECT_TRUE(status.ok()) << status.getDescription();
        OutputFeatures outputs;
        if (model) {
            EXPECT_TRUE(model->predict({tensorFeature("points", {2, 64, 3}, points, DataType::Float)}, outputs).ok());
        }
        return outputs.empty() ? std::vector<float>{} : elementsOf<float>(*outputs[0]);
    };
    const std::string root = folder.path().string();
    const std::vector<float> reference = predict(metadataFor(bytes, {}, {}));
    // Without this check a failed reference load would give an empty vector, and later failures,
    // empty too, would compare equal to it. Two clouds of 1024 make 2048 values.
    ASSERT_EQ(reference.size(), 2u * 1024);
    // The comparisons are exact: the same graph and points have to give the same floats whichever
    // way the bytes arrived. For the file kinds the bytes argument stays empty and the model is
    // found by root and relative path.
    EXPECT_EQ(predict(metadataFor("", {}, {}, "file", root, "model.onnx")), reference);
    EXPECT_EQ(predict(metadataFor(secured, {}, {}, "secured_memory_stream")), reference);
    EXPECT_EQ(predict(metadataFor("", {}, {}, "secured_file", root, "model.secured")), reference);

    // Keeps the load's status and drops the model, as the cases below are about refusals.
    const auto status = [&](std::shared_ptr<ModelMetadata> metadata) { return std::get<0>(load(metadata)); };
    {
        // The encrypted bytes are the ones that loaded above and the key alone is replaced, so the
        // load has to reach decryption and fail there.
        auto metadata = metadataFor(secured, {}, {}, "secured_memory_stream");
        uint8_t wrong[16] = {};
        Encryption encryption;
        encryption.setKey(wrong);
        metadata->SetEncryption(QuorraModelType::WinML, encryption);
        EXPECT_EQ(status(metadata).getCode(), DECRYPTION_ERROR);
    }
    {
        // A plain model marked secured: its length is no whole number of cipher blocks.
        const std::string plain = bytes.size() % 16 ? bytes : bytes + '\0';
        // No key is set, yet the message about the length is expected, so the length has to be
        // checked before a key is asked for. The text includes the actual size, so it is built
        // from plain.size().
        const QuorraStatus refused = status(metadataFor(plain, {}, {}, "secured_memory_stream"));
        EXPECT_EQ(refused.getCode(), UNKNOWN_ERROR);
        EXPECT_EQ(refused.getDescription(), "The encrypted model data is " + std::to_string(plain.size()) +
                                                " bytes long, not a whole number of 16-byte blocks: it is damaged, "
                                                "or it was never encrypted");
    }
    {
        auto metadata = metadataFor(bytes, {}, {});
        ModelTargets targets = metadata->getTargets();
        auto& components = targets[QuorraModelType::WinML].components;
        // Puts a copy of the valid component in front and renames it, leaving the valid one
        // second. An unknown component thus has to fail the load rather than be passed over in
        // favour of the next one.
        components.insert(components.begin(), components.front());
        components.front().type = "secured_tar";
        metadata->setTargets(targets);
        const QuorraStatus refused = status(metadata);
        EXPECT_EQ(refused.getCode(), MODELMETADATA_FAILURE);
        EXPECT_EQ(refused.getDescription(), "Unrecognized component in metadata : secured_tar");
    }
    {
        const QuorraStatus empty = status(metadataFor("", {}, {}));
        EXPECT_EQ(empty.getCode(), MODEL_LOADING_FAILURE);
        EXPECT_EQ(empty.getDescription(), "Failed to load file or memory stream is empty");
    }
    {
        const QuorraStatus missing = status(metadataFor("", {}, {}, "file", root, "absent.onnx"));
        EXPECT_EQ(missing.getCode(), INVALID_MODEL_PATH_FAILURE);
        EXPECT_EQ(missing.getDescription(), "Model file path doesn't exist " + root + "/absent.onnx");
    }
    // The three paths lead out of the root in different ways: by climbing directly, by being
    // absolute, and by climbing once the inner folder has cancelled out, as sub/../../model.onnx
    // comes to ../model.onnx.
    for (const std::string path : {"../model.onnx", "/etc/hostname", "sub/../../model.onnx"}) {
        EXPECT_EQ(status(metadataFor("", {}, {}, "file", root, path)).getCode(), INVALID_MODEL_PATH_FAILURE) << path;
    }
    {
        auto metadata = metadataFor(bytes, {}, {});
        ModelTargets targets = metadata->getTargets();
        targets[QuorraModelType::WinML].components.clear();
        metadata->setTargets(targets);
        const QuorraStatus none = status(metadata);
        EXPECT_EQ(none.getDescription(), "No model component found");
        // A failed load names its method too, so the property cannot be taken as a sign of
        // success.
        EXPECT_EQ(none.getProperty("quorraondevice.method"), "LOAD");
    }
}
