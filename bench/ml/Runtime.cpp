/*
 * Times the runtime client: prediction with a loaded encoder, batches against single clouds,
 * loading a secured model, and copying a tensor to a device and back. Each workload holds its own
 * `Client` for its whole run, and the devices and models it uses are obtained after that client
 * has started. Helpers cut the shared points into input features of the wanted type and batch. A
 * failed load or prediction ends the workload with an error instead of a time.
 */
#include <cstring>

#include "bench/ml/Models.h"
#include "bench/ml/Workloads.h"
#include "libs/ml/runtime/DeviceTensors.h"
#include "libs/ml/runtime/HalfFloat.h"
#include "libs/ml/runtime/QuorraClient.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/linux/Vulkan.h"
#include "libs/ml/runtime/testing/TestModels.h"

namespace OrvelQuorra::bench {
namespace {

/// The runtime client for one workload's run, with lavapipe admitted for the device workload. The process holds one
/// client at a time, so each workload starts its own and ends it, leaving none for the model library's workloads.
struct Client {
    Client() {
        // Admitted before the client starts and withdrawn only after it has ended, so the setting
        // holds for the client's whole life.
        setSoftwareVulkanDevicesAdmitted(true);
        (void)QuorraClient::init(QuorraConfig());
    }
    ~Client() {
        QuorraClient::terminate();
        setSoftwareVulkanDevicesAdmitted(false);
    }
    // A copy's destructor would terminate the process-wide client while the original still relied
    // on it.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
};

// Gives null when the index lies past the end of the list, which lets the device workload report a
// missing device. The workloads take entry 0 as the CPU and entry 1 as the GPU.
std::shared_ptr<Device> device(size_t index) {
    const auto devices = QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML];
    return index < devices.size() ? devices[index] : nullptr;
}

// Converts the shared points to Float16 in a tensor of their own. `offset` counts floats, not
// clouds or bytes, and offset plus batch x 6,144 must stay within the 147,456 stored values.
std::shared_ptr<QuorraFeatureTensor> halfPoints(int64_t batch, size_t offset) {
    const TensorShape shape(batch, kPoints, 3);
    auto tensor = std::make_shared<Tensor>(DataType::Float16, shape);
    floatToHalf(cloudPoints().data() + offset, reinterpret_cast<uint16_t*>(tensor->buffer()),
                static_cast<size_t>(shape.size()));
    return std::make_shared<QuorraFeatureTensor>(
        ModelFeatureDescriptor(QuorraFeatureType::Tensor, true, "points", "",
                               TensorDescriptor("points", shape, false, DataType::Float16)),
        tensor);
}

std::shared_ptr<QuorraFeatureTensor> floatPoints(int64_t batch, size_t offset) {
    const TensorShape shape(batch, kPoints, 3);
    auto tensor = std::make_shared<Tensor>(DataType::Float, shape);
    // The same slice without conversion: one cloud is 6,144 floats, or 24,576 bytes.
    std::memcpy(tensor->buffer(), cloudPoints().data() + offset, static_cast<size_t>(tensor->bytes()));
    return std::make_shared<QuorraFeatureTensor>(
        ModelFeatureDescriptor(QuorraFeatureType::Tensor, true, "points", "",
                               TensorDescriptor("points", shape, false, DataType::Float)),
        tensor);
}

void ml_embed(benchmark::State& state) {
    const Client client;
    const auto cpu = device(0);
    const auto metadata = encoderMetadata(std::vector<uint8_t>(halfEncoder().begin(), halfEncoder().end()),
                                          "memory_stream", DataType::Float16, kClouds);
    // Read after the metadata is made, so the metadata's own hold on the model bytes is not
    // counted; the difference shows what loading leaves on the heap.
    const uint64_t before = heapInUse();
    auto [status, model] = QuorraClient::instance().getModel(metadata, cpu, QuorraModelType::WinML);
    const uint64_t loaded = heapInUse();
    if (!status.ok()) {
        state.SkipWithError(status.getDescription().c_str());
        return;
    }
    const InputFeatures inputs = {halfPoints(kClouds, 0)};
    for (auto _ : state) {
        OutputFeatures outputs;
        if (!model->predict(inputs, outputs).ok() || outputs.size() != 1) {
            state.SkipWithError("the prediction failed");
            return;
        }
        benchmark::DoNotOptimize(outputs[0]->asTensor()->buffer());
    }
    state.counters["bytes"] = static_cast<double>(loaded - before);
}
BENCHMARK(ml_embed)->Name("ml_embed/formwell")->Apply(inRealTime);

// Runs the same 24 clouds in two ways through the same runtime. Batched, the model is declared
// with batch 1 and `predictBatch` receives 24 separate features; otherwise it is declared with
// batch 24 and `predict` receives one feature. The symbolic batch axis lets one encoder serve
// both.
void ml_batch(benchmark::State& state, bool batched) {
    const Client client;
    const auto cpu = device(0);
    const auto metadata = encoderMetadata(std::vector<uint8_t>(symbolicEncoder().begin(), symbolicEncoder().end()),
                                          "memory_stream", DataType::Float, batched ? 1 : kClouds);
    auto [status, model] = QuorraClient::instance().getModel(metadata, cpu, QuorraModelType::WinML);
    if (!status.ok()) {
        state.SkipWithError(status.getDescription().c_str());
        return;
    }
    InputFeatures inputs;
    if (batched) {
        for (int64_t cloud = 0; cloud < kClouds; ++cloud) {
            // Cloud 3, for instance, starts at float 3 x 2,048 x 3 = 18,432.
            inputs.push_back(floatPoints(1, static_cast<size_t>(cloud * kPoints * 3)));
        }
    } else {
        inputs.push_back(floatPoints(kClouds, 0));
    }
    // One output per input feature: 24 when batched, otherwise a single tensor that covers all the
    // clouds.
    const size_t expected = batched ? static_cast<size_t>(kClouds) : 1;
    for (auto _ : state) {
        OutputFeatures outputs;
        const QuorraStatus predicted = batched ? model->predictBatch(inputs, outputs) : model->predict(inputs, outputs);
        if (!predicted.ok() || outputs.size() != expected) {
            state.SkipWithError("the prediction failed");
            return;
        }
        benchmark::DoNotOptimize(outputs.back()->asTensor()->buffer());
    }
}
BENCHMARK_CAPTURE(ml_batch, formwell, true)->Name("ml_batch/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(ml_batch, peer, false)->Name("ml_batch/peer")->Apply(inRealTime);

void ml_load(benchmark::State& state) {
    const Client client;
    const auto cpu = device(0);
    const auto metadata = encoderMetadata(securedHalfEncoder(), "secured_memory_stream", DataType::Float16, kClouds);
    for (auto _ : state) {
        // Client and metadata exist before the loop, so an iteration times the request for the
        // model and the release of its handle.
        auto [status, model] = QuorraClient::instance().getModel(metadata, cpu, QuorraModelType::WinML);
        if (!status.ok()) {
            state.SkipWithError(status.getDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(ml_load)->Name("ml_load/formwell")->Apply(inRealTime);

void ml_device_io(benchmark::State& state) {
    const Client client;
    const auto gpu = device(1);
    if (!gpu) {
        state.SkipWithError("no Vulkan device, not even a software one");
        return;
    }
    // Called for its effect alone, ahead of the loop, so that whatever it sets up is not timed.
    // The cast is unchecked and relies on entries of the WinML list being `WinMLDevice` objects.
    static_cast<WinMLDevice&>(*gpu).getLearningModelDevice();
    // 64 MiB of floats: 16,777,216 elements.
    const auto count = static_cast<int64_t>(kDeviceTensorBytes / sizeof(float));
    auto tensor = DeviceTensor::create(DataType::Float, TensorShape(count), gpu.get(), false);
    // Source and destination start out different, so a fetch that wrote nothing would fail the
    // comparison after the loop.
    std::vector<uint8_t> source(kDeviceTensorBytes, 0x5a);
    std::vector<uint8_t> back(kDeviceTensorBytes, 0);
    for (auto _ : state) {
        tensor->updateResourceData(gpu.get(), source.data());
        tensor->fetchResourceData(gpu.get(), back.data());
        benchmark::DoNotOptimize(back.data());
    }
    // Compared once after the loop, which keeps a 64 MiB comparison out of the timing; it checks
    // the last round trip.
    if (back != source) {
        state.SkipWithError("the bytes did not come back");
    }
}
BENCHMARK(ml_device_io)->Name("ml_device_io/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
