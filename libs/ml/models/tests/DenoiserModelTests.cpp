/*
 * Drives a neural denoiser wrapper through its life cycle: build a spec, construct the model,
 * prepare host or device tensors, upload nine images, evaluate, read the result back. Fixtures
 * register the custom operator and then start the engine, and helpers synthesise images or read
 * them from raw float files. Accuracy tests compare two runs sample by sample, against a Python
 * reference, another device or another precision. The others check sizes, metadata and the exact
 * text or condition of a refusal. Two embedded Python scripts run as child processes and exchange
 * data with the tests through files in a scratch folder.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/models/wrappers/DenoiserModel.h"
#include "libs/ml/runtime/testing/SoftwareDevices.h"
#include "libs/ml/support/fs.h"

// The denoiser wrapper on the committed model: its form and sizes, the trainer's own forward on a held-out render
// through the host path, the device path on lavapipe against the host path, and the calls it refuses.

namespace {

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::test::readFile;
using OrvelQuorra::test::run;
using OrvelQuorra::test::ScratchFolder;

// Side lengths in pixels. The network returns a smaller square than it takes in, so input buffers
// are sized with kTile and result buffers with kOutput; mixing them up gives buffers of the wrong
// size.
constexpr std::size_t kTile = 512;
constexpr std::size_t kOutput = 414;

// Resolved from the executable's directory rather than the working directory, so the tests can be
// started from anywhere as long as the assets lie beside the binary.
std::filesystem::path committed_package() {
    return nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / "denoiser";
}

// Without an argument the model runs on the CPU; the Vulkan test passes GPU instead. The list is
// taken by value so it can be moved on into the spec.
QuorraModelSpec spec(std::vector<OrvelQuorra::DeviceType> devices = {OrvelQuorra::DeviceType::CPU}) {
    return QuorraModelSpec::from_package(committed_package(), std::move(devices));
}

// Renders a held-out scene with the trainer's path tracer and writes its nine images interleaved, float32, as
// "image0" ... "image8" (the seven features, the error, the radiance), and the trainer's torch forward of the
// committed model over them as "expected" [414, 414, 4].
const char* const kHeldOutRender = R"PY(
import sys
import numpy as np
import torch
trainer, package, folder = sys.argv[1:4]
sys.path.insert(0, trainer)
import render, train
torch.set_num_threads(2)
scene = render.make_scene(list(render.TEST_SEEDS)[0])
radiance, error, features = render.render(scene, 512, 2, 5)
start = 0
for k, channels in enumerate((3, 1, 1, 1, 3, 1, 1)):
    features[start:start + channels].transpose(1, 2, 0).astype(np.float32).tofile(f"{folder}/image{k}")
    start += channels
error.transpose(1, 2, 0).astype(np.float32).tofile(f"{folder}/image7")
radiance.transpose(1, 2, 0).astype(np.float32).tofile(f"{folder}/image8")
network = train.load_from_onnx(package + "/model.onnx")
with torch.no_grad():
    out = network(torch.from_numpy(features)[None], torch.from_numpy(error)[None], torch.from_numpy(radiance)[None])
out[0].numpy().transpose(1, 2, 0).astype(np.float32).tofile(f"{folder}/expected")
)PY";

// Reinterprets the raw bytes of a file as floats in the machine's own byte order, which is how
// numpy's tofile writes them. Copying with memcpy avoids reading a char buffer through a float
// pointer. The division drops an incomplete trailing float, so callers compare the element count
// with what they expect.
std::vector<float> floats_in(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

/// Nine images of one tile, owning their pixels.
struct TileImages {
    // One buffer per image in the order of `channels`, each interleaved by pixel. view() indexes
    // both vectors unchecked, so an image must be in here before it is viewed.
    std::vector<std::vector<float>> pixels;
    // The first seven entries are the features and add up to 3+1+1+1+3+1+1 = 11, the channel count
    // of the features tensor. The last two are the error and the radiance. The tuple in the render
    // script must list the same seven counts, or its files would not have the sizes checked after
    // reading. The initializer runs before the constructor body, which relies on it.
    std::vector<std::size_t> channels{3, 1, 1, 1, 3, 1, 1, 4, 4};

    /// Pixel i of image k, channel c, is `fill(k, i, c)`.
    template <typename Fill>
    explicit TileImages(Fill fill) {
        // Samples of a pixel lie next to each other. In image 0, with three channels, pixel 2 and
        // channel 1 land at index 2 * 3 + 1 = 7.
        for (std::size_t k = 0; k < channels.size(); ++k) {
            pixels.emplace_back(kTile * kTile * channels[k]);
            for (std::size_t i = 0; i < kTile * kTile; ++i)
                for (std::size_t c = 0; c < channels[k]; ++c)
                    pixels[k][i * channels[k] + c] = fill(k, i, c);
        }
    }
    // Leaves `pixels` empty while `channels` is already filled, for the test that appends buffers
    // read from files.
    TileImages() = default;

    // Describes image k as 32-bit float samples, 512 by 512, with its own channel count. Valid k
    // run from 0 to 8.
    ImageAccessor view(std::size_t k) const {
        return {.width = kTile,
                .height = kTile,
                .channel_count = channels[k],
                .channel_depth = 32,
                .float_data = pixels[k]};
    }
    std::vector<ImageAccessor> features() const {
        std::vector<ImageAccessor> views;
        // Stops before images 7 and 8, because the upload calls take the error and the radiance as
        // separate arguments.
        for (std::size_t k = 0; k < 7; ++k)
            views.push_back(view(k));
        return views;
    }
};

// Makes deterministic input without Python. Values stay within 0.5 ± 0.4, so between 0.1 and 0.9.
// The frequency depends on the image and the phase on the channel, so swapped images or channels
// would change what the network sees.
TileImages smooth_images() {
    return TileImages([](std::size_t k, std::size_t i, std::size_t c) {
        // The flat pixel index is split into column and row: i = 513 gives x = 1 and y = 1. The
        // row relies on the integer division happening before the conversion to float.
        const float x = float(i % kTile), y = float(i / kTile);
        return 0.5f + 0.4f * std::sin(0.02f * x * float(k + 1) + float(c)) * std::cos(0.03f * y + float(k));
    });
}

// Both mappings pair equal sizes, so one tile covers the whole image. Uploads use the 512 mapping
// and read-backs the 414 one.
const SourceTargetTileMapping kWholeInput{{kTile, kTile}, {kTile, kTile}};
const SourceTargetTileMapping kWholeOutput{{kOutput, kOutput}, {kOutput, kOutput}};

/// The engine context of a test, started after the gather is registered.
class Denoiser : public EngineTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp: once the engine is running, another registration is
        // refused, as the end of the out-of-order test shows.
        DenoiserModel::register_operators({}, false);
        EngineTest::SetUp();
    }
};

/// The same with lavapipe admitted as a GPU device.
class DenoiserOnVulkan : public Denoiser {
protected:
    // As a member it is constructed with the fixture, before googletest calls SetUp, and destroyed
    // after TearDown. The device is therefore admitted for as long as the engine of the test runs.
    OrvelQuorra::test::SoftwareDevices admitted;
};

// Keeps only the message of the failure. Tests that care about which check fired call failure()
// themselves and compare its condition instead.
std::string failure_text(const std::function<void()>& call) {
    return ml_engine::testing::failure(call).text;
}

} // namespace

TEST_F(Denoiser, ReportsItsFormAndTheByteSizesOfItsPreparedTensors) {
    DenoiserModel model(spec());
    EXPECT_EQ(model.get_num_features(), 7u);
    EXPECT_EQ(model.get_num_input_images(), 9u);
    EXPECT_EQ(model.get_num_input_tensors(), 3u);
    EXPECT_EQ(model.get_input_width(), kTile);
    EXPECT_EQ(model.get_output_height(), kOutput);
    EXPECT_FALSE(model.gpu_inference());
    EXPECT_TRUE(logged("I:DenoiserModel using device: "));
    EXPECT_TRUE(logged("I:DenoiserModel device type: CPU"));
    // Constructing the model creates no tensors, so questions about element type or byte size are
    // refused until a prepare step has run.
    EXPECT_EQ(failure_text([&] { model.use_fp16(); }), "Input Feature is not initialized yet");
    EXPECT_EQ(failure_text([&] { model.get_input_feature_bytesize(); }), "Input Feature is not initialized yet");

    model.prepare_host_io();
    EXPECT_FALSE(model.use_fp16());
    // Width * height * channels * 4 bytes per float: 512 * 512 * 11 * 4 = 11,534,336 for the
    // packed features, 512 * 512 * 4 * 4 = 4,194,304 for the error and 414 * 414 * 4 * 4 =
    // 2,742,336 for the output.
    EXPECT_EQ(model.get_input_feature_bytesize(), 11'534'336u);
    EXPECT_EQ(model.get_input_error_bytesize(), 4'194'304u);
    EXPECT_EQ(model.get_output_radiance_bytesize(), 2'742'336u);
    // Host tensors have no handle for another device to open.
    EXPECT_EQ(ml_engine::testing::failure([&] { model.get_input_feature_handle(); }).condition,
              "ML_CONDITION(tensor_input_device != nullptr)");
    EXPECT_EQ(ml_engine::testing::failure([&] { model.get_output_radiance_handle(); }).condition,
              "ML_CONDITION(tensor_output_device != nullptr)");
}

TEST_F(Denoiser, TheHostPathGivesTheTrainersForwardOnAHeldOutRender) {
    const ScratchFolder folder;
    OrvelQuorra::test::writeFile(folder / "render.py", kHeldOutRender);
    // The arguments follow the script's own unpacking order: trainer directory, package, output
    // folder. A non-zero exit status ends the test here, since the files read below would not be
    // there or not be complete.
    ASSERT_EQ(run("/usr/bin/python3 " + OrvelQuorra::test::quoted(folder / "render.py") + " " +
                  OrvelQuorra::test::quoted(FORMWELL_DENOISER_TRAINER) + " " +
                  OrvelQuorra::test::quoted(committed_package().string()) + " " +
                  OrvelQuorra::test::quoted(folder.path().string())),
              0);
    TileImages images;
    // Files are appended in index order so that pixels[k] lines up with channels[k]. The size
    // check stops the test before a short file could be described as a full image.
    for (std::size_t k = 0; k < images.channels.size(); ++k) {
        images.pixels.push_back(floats_in(folder / ("image" + std::to_string(k))));
        ASSERT_EQ(images.pixels.back().size(), kTile * kTile * images.channels[k]);
    }
    const std::vector<float> expected = floats_in(folder / "expected");
    // The reference has 414 * 414 * 4 = 685,584 samples, interleaved like the result, so both can
    // be compared by the same flat index.
    ASSERT_EQ(expected.size(), kOutput * kOutput * 4);

    DenoiserModel model(spec());
    model.prepare_host_io();
    model.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput);
    model.evaluate();
    // Prefilled with -1 so that samples the read-back does not write stay recognisable, where
    // zeros could pass for black pixels.
    std::vector<float> result(kOutput * kOutput * 4, -1.0f);
    model.get_result_host_io(
        {.width = kOutput, .height = kOutput, .channel_count = 4, .channel_depth = 32, .float_data = result},
        kWholeOutput);
    double worst = 0;
    for (std::size_t i = 0; i < result.size(); ++i)
        worst = std::max(worst, double(std::abs(result[i] - expected[i])));
    // The bound applies to the largest single difference, not to an average: one sample that is
    // off by 0.002 fails the test.
    EXPECT_LE(worst, 1e-3);
}

TEST_F(DenoiserOnVulkan, TheDevicePathGivesTheHostPathsResult) {
    const TileImages images = smooth_images();
    // Runs upload, evaluate and read-back in the one order the model accepts. `device` has to
    // match the prepare step already made on the model, because each path refuses the other's
    // tensors. `target` writes into `result`, so the vector must exist first and is returned only
    // after the read-back.
    const auto denoise = [&](DenoiserModel& model, bool device) {
        std::vector<float> result(kOutput * kOutput * 4, -1.0f);
        const ImageAccessorWritable target{
            .width = kOutput, .height = kOutput, .channel_count = 4, .channel_depth = 32, .float_data = result};
        if (device) {
            model.upload_device_io(images.features(), images.view(7), images.view(8), kWholeInput);
            model.evaluate();
            model.get_result_device_io(target, kWholeOutput);
        } else {
            model.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput);
            model.evaluate();
            model.get_result_host_io(target, kWholeOutput);
        }
        return result;
    };
    // Kept alive beyond its own run, since the refusal check further down needs a model that holds
    // host tensors.
    DenoiserModel on_cpu(spec());
    on_cpu.prepare_host_io();
    const std::vector<float> host = denoise(on_cpu, false);

    DenoiserModel on_gpu(spec({OrvelQuorra::DeviceType::GPU}));
    EXPECT_TRUE(on_gpu.gpu_inference());
    on_gpu.prepare_device_io();
    // Device tensors expose handles for another device to open, so all four must be non-null here.
    // On host tensors the same kind of request fails a precondition.
    for (void* handle : {on_gpu.get_input_feature_handle(), on_gpu.get_input_error_handle(),
                         on_gpu.get_input_radiance_handle(), on_gpu.get_output_radiance_handle()}) {
        EXPECT_NE(handle, nullptr);
    }
    // The host path refuses device tensors, and the device path host ones.
    EXPECT_EQ(
        failure_text([&] { on_gpu.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput); }),
        "DenoiserModel: upload_host_io() needs prepare_host_io() first");
    EXPECT_EQ(
        failure_text([&] { on_cpu.upload_device_io(images.features(), images.view(7), images.view(8), kWholeInput); }),
        "DenoiserModel: upload_device_io() needs prepare_device_io() first");
    const std::vector<float> device = denoise(on_gpu, true);
    double worst = 0;
    for (std::size_t i = 0; i < host.size(); ++i)
        worst = std::max(worst, double(std::abs(host[i] - device[i])));
    EXPECT_LE(worst, 1e-4);
    // If neither path wrote anything, both buffers would still hold -1 and compare as equal. This
    // check rules that out for the first sample.
    EXPECT_NE(host[0], -1.0f);
}

TEST_F(Denoiser, RefusesCallsOutOfOrderAndImagesThatDoNotFit) {
    const TileImages images = smooth_images();
    DenoiserModel model(spec());
    std::vector<float> result(kOutput * kOutput * 4, -1.0f);
    const ImageAccessorWritable target{
        .width = kOutput, .height = kOutput, .channel_count = 4, .channel_depth = 32, .float_data = result};
    // No prepare step has run yet. The host upload names the step it needs, while the device
    // upload stops earlier, at the tensor that does not exist. Once host tensors exist, the device
    // calls get past that point and name prepare_device_io() instead.
    EXPECT_EQ(
        failure_text([&] { model.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput); }),
        "DenoiserModel: upload_host_io() needs prepare_host_io() first");
    EXPECT_EQ(
        failure_text([&] { model.upload_device_io(images.features(), images.view(7), images.view(8), kWholeInput); }),
        "Input Feature is not initialized yet");
    EXPECT_EQ(failure_text([&] { model.evaluate(); }), "DenoiserModel: evaluate() needs a prepare step first");
    EXPECT_EQ(failure_text([&] { model.get_result_host_io(target, kWholeOutput); }),
              "Output Feature is not initialized yet");
    EXPECT_EQ(failure_text([&] { model.get_result_device_io(target, kWholeOutput); }),
              "Output Feature is not initialized yet");
    EXPECT_EQ(failure_text([&] { model.get_input_error_handle(); }), "Input Error is not initialized yet");

    model.prepare_host_io();
    // Exactly seven features are accepted, so one fewer and one more are both tried. The pixels
    // themselves are valid, which leaves the count as the only reason to refuse.
    std::vector<ImageAccessor> six = images.features();
    six.pop_back();
    std::vector<ImageAccessor> eight = images.features();
    eight.push_back(images.view(0));
    for (const auto& features : {six, eight}) {
        EXPECT_EQ(ml_engine::testing::failure([&] {
                      model.upload_host_io(features, images.view(7), images.view(8), kWholeInput);
                  }).condition,
                  "ML_CONDITION(i_input_features.size() == num_feature_images)");
    }
    std::vector<ImageAccessor> narrow = images.features();
    // Feature 0 needs three channels and the image now claims two, so 3 <= 2 is false. The
    // condition is a lower bound: it does not demand an equal count.
    narrow[0].channel_count = 2;
    EXPECT_EQ(ml_engine::testing::failure([&] {
                  model.upload_host_io(narrow, images.view(7), images.view(8), kWholeInput);
              }).condition,
              "ML_CONDITION(channel_count <= i_input_image._channel_count)");
    // A target with only half-precision samples has no float32 span to write into.
    std::vector<half_float> halves(kOutput * kOutput * 4);
    const ImageAccessorWritable half_target{
        .width = kOutput, .height = kOutput, .channel_count = 4, .channel_depth = 16, .half_data = halves};
    EXPECT_NE(failure_text([&] {
                  model.get_result_host_io(half_target, kWholeOutput);
              }).find("Cannot copy tensor data to empty span!"),
              std::string::npos);
    EXPECT_EQ(failure_text([&] { model.get_result_device_io(target, kWholeOutput); }),
              "DenoiserModel: get_result_device_io() needs prepare_device_io() first");
    // Still usable after every refusal.
    model.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput);
    model.evaluate();
    model.get_result_host_io(target, kWholeOutput);
    // The refused calls left `result` at -1, so a different value shows that this pass wrote it.
    // The finite check is needed as well, because a NaN also differs from -1.
    EXPECT_TRUE(std::isfinite(result[0]) && result[0] != -1.0f);

    // The operator is registered once per runtime start.
    EXPECT_EQ(ml_engine::testing::failure([] { DenoiserModel::register_operators({}, false); }).condition,
              "ML_CONDITION(didRegisterOperator)");
}

TEST_F(Denoiser, InMemoryMetadataNamesTheBytesAndTheirEncryption) {
    const std::string bytes = readFile(committed_package() / "model.onnx");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The root directory is static state shared by the whole class. It is set only around the two
    // make_metadata calls and then set back, so later tests do not inherit it. The metadata keeps
    // the path it was built with, which the check on getRootDir() confirms after the reset.
    DenoiserModel::set_root_directory("/models/denoiser");
    const auto plain = DenoiserModel::make_metadata(data, bytes.size(), OrvelQuorra::DataType::Float, false);
    const auto secured = DenoiserModel::make_metadata(data, bytes.size(), OrvelQuorra::DataType::Float16, true);
    DenoiserModel::set_root_directory("");
    EXPECT_TRUE(plain->getId().starts_with("Denoiser_"));
    // Same bytes, same id: neither the element type nor the encryption flag goes into it. Telling
    // the two apart takes the component type or the tensor descriptors.
    EXPECT_EQ(plain->getId(), secured->getId());
    EXPECT_EQ(plain->getName(), plain->getId());
    EXPECT_EQ(plain->getRootDir().getPathString(), "/models/denoiser");
    const OrvelQuorra::ModelTarget& target = plain->getTargets().at(OrvelQuorra::QuorraModelType::WinML);
    EXPECT_EQ(target.components.at(0).type, "memory_stream");
    EXPECT_EQ(secured->getTargets().at(OrvelQuorra::QuorraModelType::WinML).components.at(0).type,
              "secured_memory_stream");
    EXPECT_EQ(target.inputNames, (std::vector<std::string>{"input_features", "input_error", "input_radiance"}));
    // Tensors are channels first, with the seven feature images stacked into 11 channels, whereas
    // the images handed to an upload are interleaved by pixel.
    EXPECT_EQ(target.inputs.at(0).tensorDescriptor().shape(), (OrvelQuorra::TensorShape{1, 11, 512, 512}));
    EXPECT_EQ(target.outputs.at(0).tensorDescriptor().shape(), (OrvelQuorra::TensorShape{1, 4, 414, 414}));
    EXPECT_EQ(
        secured->getTargets().at(OrvelQuorra::QuorraModelType::WinML).inputs.at(2).tensorDescriptor().tensorType(),
        OrvelQuorra::DataType::Float16);

    // The in-memory model runs like the package.
    DenoiserModel model(QuorraModelSpec(plain, {OrvelQuorra::DeviceType::CPU}, {}));
    model.prepare_host_io();
    EXPECT_EQ(model.get_output_width(), kOutput);
}

TEST_F(Denoiser, AHostPrepareRefusesADescriptorThatIsNoTensorByItsName) {
    const std::string bytes = readFile(committed_package() / "model.onnx");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const struct {
        // Chooses between the target's outputs and its inputs; `index` is the position in that
        // list. Input 1 is the error, input 2 the radiance.
        bool output;
        std::size_t index;
        const char* condition;
    } cases[] = {
        {false, 1, "ML_CONDITION(error_desc.type() == OrvelQuorra::QuorraFeatureType::Tensor)"},
        {false, 2, "ML_CONDITION(radiance_desc.type() == OrvelQuorra::QuorraFeatureType::Tensor)"},
        {true, 0, "ML_CONDITION(output_desc.type() == OrvelQuorra::QuorraFeatureType::Tensor)"},
    };
    for (const auto& [output, index, condition] : cases) {
        SCOPED_TRACE(condition);
        // Built anew for each case, so a descriptor changed for one case does not carry over into
        // the next. The targets are edited in a local copy and take effect only through
        // setTargets(), which must come before the model is constructed.
        const auto metadata = DenoiserModel::make_metadata(data, bytes.size(), OrvelQuorra::DataType::Float, false);
        OrvelQuorra::ModelTargets targets = metadata->getTargets();
        OrvelQuorra::ModelTarget& target = targets.at(OrvelQuorra::QuorraModelType::WinML);
        (output ? target.outputs : target.inputs).at(index).mType = OrvelQuorra::QuorraFeatureType::Image;
        metadata->setTargets(targets);
        DenoiserModel model(QuorraModelSpec(metadata, {OrvelQuorra::DeviceType::CPU}, {}));
        // use_fp16() afterwards serves as a probe of how far the prepare step got. It names the
        // first tensor it misses, and it does not look at the error tensor, so a refused error
        // descriptor shows up as an uninitialized radiance.
        const auto refused = ml_engine::testing::failure([&] { model.prepare_host_io(); });
        EXPECT_EQ(refused.kind, 'P');
        EXPECT_EQ(refused.condition, condition);
        EXPECT_EQ(refused.text.find("Precondition \"" + std::string(condition) + "\""), 0u) << refused.text;
        // The features before the refused one are in place; the refused one and those after it are not.
        EXPECT_EQ(failure_text([&] { model.use_fp16(); }),
                  output ? "Output Radiance is not initialized yet" : "Input Radiance is not initialized yet");
    }
}

namespace {

// The committed graph with half-precision inputs and output around it: each input is cast up to float on entry and
// the output down to half on exit, as a model exported in half precision presents itself. Arguments after the two
// paths, as name=TYPE, limit the casts to those inputs and outputs and give each its element type.
const char* const kHalfPrecisionGraph = R"PY(
import sys
import onnx
from onnx import TensorProto, helper
source, target = sys.argv[1:3]
chosen = dict(argument.split("=") for argument in sys.argv[3:])
def element_type(name):
    return getattr(TensorProto, chosen.get(name, "FLOAT16"))
def cast(name):
    return not chosen or name in chosen
model = onnx.load(source)
graph = model.graph
entry = []
for value in graph.input:
    if value.name in {i.name for i in graph.initializer} or not cast(value.name):
        continue
    inner = value.name + "_float"
    for node in graph.node:
        node.input[:] = [inner if name == value.name else name for name in node.input]
    entry.append(helper.make_node("Cast", [value.name], [inner], to=TensorProto.FLOAT))
    value.type.tensor_type.elem_type = element_type(value.name)
for value in graph.output:
    if not cast(value.name):
        continue
    inner = value.name + "_float"
    for node in graph.node:
        node.output[:] = [inner if name == value.name else name for name in node.output]
    graph.node.append(helper.make_node("Cast", [inner], [value.name], to=element_type(value.name)))
    value.type.tensor_type.elem_type = element_type(value.name)
for node in reversed(entry):
    graph.node.insert(0, node)
onnx.save(model, target)
)PY";

} // namespace

TEST_F(Denoiser, AHalfPrecisionModelTakesFloatImagesAndWidensItsResult) {
    const ScratchFolder folder;
    OrvelQuorra::test::writeFile(folder / "half.py", kHalfPrecisionGraph);
    // Called without name=TYPE arguments, the script wraps every graph input and the output in
    // casts.
    ASSERT_EQ(run("/usr/bin/python3 " + OrvelQuorra::test::quoted(folder / "half.py") + " " +
                  OrvelQuorra::test::quoted((committed_package() / "model.onnx").string()) + " " +
                  OrvelQuorra::test::quoted(folder / "half.onnx")),
              0);
    const TileImages images = smooth_images();
    // `type` has to describe the graph in `bytes`, as the metadata takes the element type from the
    // caller. Images and result stay float32 in both runs, so the model does the narrowing and
    // widening.
    const auto denoise = [&](const std::string& bytes, OrvelQuorra::DataType type) {
        DenoiserModel model(QuorraModelSpec(
            DenoiserModel::make_metadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), type, false),
            {OrvelQuorra::DeviceType::CPU}, {}));
        model.prepare_host_io();
        std::vector<float> result(kOutput * kOutput * 4, -1.0f);
        model.upload_host_io(images.features(), images.view(7), images.view(8), kWholeInput);
        model.evaluate();
        model.get_result_host_io(
            {.width = kOutput, .height = kOutput, .channel_count = 4, .channel_depth = 32, .float_data = result},
            kWholeOutput);
        // The second value is 0 for a full-precision model, which lets the caller check the
        // precision and the byte size with one number.
        return std::pair(result, model.use_fp16() ? model.get_input_feature_bytesize() : 0);
    };
    const auto [full, none] = denoise(readFile(committed_package() / "model.onnx"), OrvelQuorra::DataType::Float);
    const auto [half, bytesize] = denoise(readFile(folder / "half.onnx"), OrvelQuorra::DataType::Float16);
    EXPECT_EQ(none, 0u);
    // Half of the float32 size: 512 * 512 * 11 * 2 bytes.
    EXPECT_EQ(bytesize, 5'767'168u);
    // Inputs rounded to half precision once, and the result once more: a few units of the last place of a half.
    double worst = 0;
    for (std::size_t i = 0; i < full.size(); ++i)
        worst = std::max(worst, double(std::abs(full[i] - half[i])));
    // Neighbouring half values between 0.5 and 1 are 2^-11, about 0.00049, apart, so the bound
    // allows roughly four such steps there.
    EXPECT_LE(worst, 2e-3);
    // Looks at the whole buffer, so a read-back that fills only part of the target is caught too.
    EXPECT_EQ(std::count(half.begin(), half.end(), -1.0f), 0);
}

TEST_F(Denoiser, FeaturesOfMixedElementTypesAreRefusedByTheirName) {
    const ScratchFolder folder;
    OrvelQuorra::test::writeFile(folder / "half.py", kHalfPrecisionGraph);
    using OrvelQuorra::DataType;
    const struct {
        const char* name;
        DataType type;
        // A null refusal means that the call is expected to succeed. Unsupported types are
        // rejected while preparing; supported but mixed types pass that step and are refused only
        // when the model is asked for its common precision.
        const char* prepare_refusal;
        const char* use_fp16_refusal;
    } cases[] = {
        {"input_radiance", DataType::Float16, nullptr, "Data types for inputs are expected to be the same."},
        {"output", DataType::Float16, nullptr, "Data types for input and output are expected to be the same."},
        // The error image's element type is not compared.
        {"input_error", DataType::Float16, nullptr, nullptr},
        {"input_error", DataType::Double,
         "DenoiserModel: Only float32 and float16 input tensors are currently supported!", nullptr},
        {"output", DataType::Double, "DenoiserModel: Only float32 and float16 output tensors are currently supported!",
         nullptr},
    };
    for (const auto& [name, type, prepare_refusal, use_fp16_refusal] : cases) {
        SCOPED_TRACE(std::string(name) + " of type " + std::to_string(int(type)));
        const std::filesystem::path graph = folder / "mixed.onnx";
        // The extra argument limits the cast to the one named tensor, for example
        // input_radiance=FLOAT16, and leaves the rest of the graph in float32. Each case
        // overwrites mixed.onnx.
        ASSERT_EQ(run("/usr/bin/python3 " + OrvelQuorra::test::quoted(folder / "half.py") + " " +
                      OrvelQuorra::test::quoted((committed_package() / "model.onnx").string()) + " " +
                      OrvelQuorra::test::quoted(graph.string()) + " " + name +
                      (type == DataType::Double ? "=DOUBLE" : "=FLOAT16")),
                  0);
        const std::string bytes = readFile(graph);
        // Describes every tensor as float32 at first. The loop below then changes the one
        // descriptor whose tensor was cast, so that metadata and graph agree again.
        const auto metadata = DenoiserModel::make_metadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                           DataType::Float, false);
        OrvelQuorra::ModelTargets targets = metadata->getTargets();
        OrvelQuorra::ModelTarget& target = targets.at(OrvelQuorra::QuorraModelType::WinML);
        // The name is wrapped in a std::string so that the text is compared and not the pointer.
        // Iterating by reference matters as well, because the descriptor is replaced in place
        // inside `targets`.
        for (auto& descriptor : std::string(name) == "output" ? target.outputs : target.inputs) {
            if (descriptor.name() != name) continue;
            // Keeps the shape of the old descriptor and changes only the element type.
            descriptor.mTensorDescriptor =
                OrvelQuorra::TensorDescriptor("", descriptor.tensorDescriptor().shape(), false, type);
        }
        metadata->setTargets(targets);
        DenoiserModel model(QuorraModelSpec(metadata, {OrvelQuorra::DeviceType::CPU}, {}));
        if (prepare_refusal) {
            EXPECT_EQ(failure_text([&] { model.prepare_host_io(); }), prepare_refusal);
            // After a refused prepare step there are no complete tensors to question, so the case
            // ends here.
            continue;
        }
        model.prepare_host_io();
        if (use_fp16_refusal) {
            EXPECT_EQ(failure_text([&] { model.use_fp16(); }), use_fp16_refusal);
            // The output size depends on the sample width, so it runs into the same refusal as
            // use_fp16() instead of returning a number.
            EXPECT_EQ(failure_text([&] { model.get_output_radiance_bytesize(); }), use_fp16_refusal);
        } else {
            // With only the error in half precision, the model still counts as float32 and the
            // features keep their full size.
            EXPECT_FALSE(model.use_fp16());
            EXPECT_EQ(model.get_input_feature_bytesize(), 11'534'336u);
        }
    }
}
