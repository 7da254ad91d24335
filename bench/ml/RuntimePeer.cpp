/*
 * Gives the baselines for the runtime workloads: OpenCV's DNN module for prediction and loading,
 * and plain memory copies for the device transfer. Both OpenCV workloads read the prepared Float
 * graph of the Float16 encoder, while the points come from the same shared set. The prediction
 * baseline reports the size of the Float weights as its memory figure, a computed number and not a
 * measurement.
 */
#include <cstring>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "bench/ml/Models.h"
#include "bench/ml/Workloads.h"
#include "libs/ml/runtime/testing/TestModels.h"

namespace OrvelQuorra::bench {
namespace {

cv::dnn::Net preparedNet() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::vector<uint8_t>& bytes = preparedHalfEncoder();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

void ml_embed_peer(benchmark::State& state) {
    cv::dnn::Net net = preparedNet();
    const int dims[] = {static_cast<int>(kClouds), static_cast<int>(kPoints), 3};
    cv::Mat points(3, dims, CV_32F);
    std::memcpy(points.ptr<float>(), cloudPoints().data(), cloudPoints().size() * sizeof(float));
    // Set once, as the points do not change; the loop times only the forward pass.
    net.setInput(points, "points");
    for (auto _ : state) {
        cv::Mat embedding = net.forward("embedding");
        benchmark::DoNotOptimize(embedding.data);
    }
    // The reference for the memory goal: the model's Float weights.
    state.counters["bytes"] = static_cast<double>(test::encoderWeightCount() * sizeof(float));
}
BENCHMARK(ml_embed_peer)->Name("ml_embed/peer")->Apply(inRealTime);

void ml_load_peer(benchmark::State& state) {
    // The first use builds the prepared graph, so it is fetched here, before the loop.
    const std::vector<uint8_t>& bytes = preparedHalfEncoder();
    // Repeated because this workload parses the graph itself and does not go through
    // `preparedNet`.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    for (auto _ : state) {
        // Covers parsing from memory and freeing the network; no backend is chosen and no forward
        // pass runs.
        cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(net.empty());
    }
}
BENCHMARK(ml_load_peer)->Name("ml_load/peer")->Apply(inRealTime);

void ml_device_io_peer(benchmark::State& state) {
    std::vector<uint8_t> source(kDeviceTensorBytes, 0x5a);
    // Ordinary memory in the role of the device, so an iteration is one copy in and one copy out,
    // 128 MiB in all.
    std::vector<uint8_t> device(kDeviceTensorBytes, 0);
    std::vector<uint8_t> back(kDeviceTensorBytes, 0);
    for (auto _ : state) {
        std::memcpy(device.data(), source.data(), kDeviceTensorBytes);
        // Makes the compiler treat the middle buffer as used; otherwise it could drop the first
        // copy or read straight from the source.
        benchmark::DoNotOptimize(device.data());
        std::memcpy(back.data(), device.data(), kDeviceTensorBytes);
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(ml_device_io_peer)->Name("ml_device_io/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
