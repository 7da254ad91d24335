/*
 * Times the model library's two wrappers: an encoder that turns a batch of point clouds into
 * embeddings, and a digit classifier called one image at a time. The encoder is loaded and called
 * once inside the memory measurement, so the timed loop starts with a model that has already run.
 * The classifier is loaded before its loop and reuses the stored images in rotation.
 */
#include <memory>
#include <span>

#include "bench/ml/ModelWorkloads.h"
#include "bench/ml/Workloads.h"
#include "libs/ml/models/wrappers/MnistModel.h"
#include "libs/ml/models/wrappers/Zazir2IzudoModel.h"

namespace OrvelQuorra::bench {
namespace {

const std::vector<DeviceType> kProgramDevices = {DeviceType::GPU, DeviceType::CPU};

void ml_encode(benchmark::State& state) {
    const QuietEngine engine;
    const std::string bytes = packageFile("encoder16.onnx");
    std::unique_ptr<ml_engine::Zazir2IzudoModel> model;
    std::vector<float> embeddings;
    // Captures `model` by reference while it is still null, so it may run only after the load
    // below has filled it.
    const auto encode = [&] { model->predict(encodedClouds(), kEncodedPoints, embeddings, true, kEncodedClouds); };
    // The memory of a first call, which lays out every activation, with the model's load.
    const uint64_t grown = residentGrowth([&] {
        model = std::make_unique<ml_engine::Zazir2IzudoModel>(ml_engine::QuorraModelSpec(
            ml_engine::Zazir2IzudoModel::make_metadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                       DataType::Float16),
            kProgramDevices, {}));
        // The output length is known only once the model is loaded. The buffer holds one embedding
        // per cloud, one after the other.
        embeddings.resize(kEncodedClouds * model->get_output_vector_length());
        encode();
    });
    for (auto _ : state) {
        encode();
        benchmark::DoNotOptimize(embeddings.data());
    }
    state.counters["bytes"] = static_cast<double>(grown);
}
BENCHMARK(ml_encode)->Name("ml_encode/formwell")->Apply(inRealTime);

void ml_digits(benchmark::State& state) {
    const QuietEngine engine;
    const ml_engine::MnistModel model(ml_engine::QuorraModelSpec::from_package(digitPackage(), kProgramDevices));
    const std::vector<float>& images = digitImages();
    const uint64_t count = images.size() / kDigitPixels;
    for (auto _ : state) {
        for (int call = 0; call < kDigitCalls; ++call) {
            // Wraps round when there are fewer images than calls. With 10 images, call 23 takes
            // image 3, which starts at float 3 x 784 = 2,352.
            const std::span<const float> image(images.data() + (call % count) * kDigitPixels, kDigitPixels);
            benchmark::DoNotOptimize(model.predict(
                {.width = 28, .height = 28, .channel_count = 1, .channel_depth = 32, .float_data = image}));
        }
    }
}
BENCHMARK(ml_digits)->Name("ml_digits/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
