/*
 * Runs the encoder and the digit model through OpenCV's DNN module on the CPU, as the counterpart
 * of the library's wrappers. Both networks are built by one helper that fixes backend and target.
 * The encoder's memory figure covers parsing the network and its first forward pass, the same span
 * that the wrapper's figure covers.
 */
#include <algorithm>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "bench/ml/ModelWorkloads.h"
#include "bench/ml/Workloads.h"
#include "libs/ml/core/testing/ScratchFolder.h"

namespace OrvelQuorra::bench {
namespace {

// Silences OpenCV's log before parsing, then pins the network to OpenCV's own CPU implementation
// so that the result does not depend on a default backend.
cv::dnn::Net cpuNet(const std::string& bytes) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

// The same network in float32, called directly.
void ml_encode_peer(benchmark::State& state) {
    const std::string bytes = packageFile("encoder32.onnx");
    const int dims[] = {int(kEncodedClouds), int(kEncodedPoints), 3};
    cv::Mat points(3, dims, CV_32F);
    // Fills the matrix exactly: 24 x 2,048 x 3 = 147,456 floats on both sides. A change to only
    // one of the two shapes would overrun or leave points unset.
    std::memcpy(points.ptr<float>(), encodedClouds().data(), encodedClouds().size() * sizeof(float));
    cv::dnn::Net net;
    const auto encode = [&] {
        net.setInput(points, "input");
        cv::Mat embedding = net.forward("output");
        benchmark::DoNotOptimize(embedding.data);
    };
    const uint64_t grown = residentGrowth([&] {
        net = cpuNet(bytes);
        encode();
    });
    for (auto _ : state)
        encode();
    state.counters["bytes"] = static_cast<double>(grown);
}
BENCHMARK(ml_encode_peer)->Name("ml_encode/peer")->Apply(inRealTime);

// The digit model's own file, one image a call.
void ml_digits_peer(benchmark::State& state) {
    cv::dnn::Net net = cpuNet(test::readFile(digitPackage() / "model.onnx"));
    const std::vector<float>& images = digitImages();
    const uint64_t count = images.size() / kDigitPixels;
    const int dims[] = {1, 1, 28, 28};
    for (auto _ : state) {
        for (int call = 0; call < kDigitCalls; ++call) {
            // A header over the stored pixels, without a copy; the cast is needed because the
            // constructor takes a mutable pointer.
            const cv::Mat image(4, dims, CV_32F, const_cast<float*>(images.data() + (call % count) * kDigitPixels));
            net.setInput(image, "input");
            const cv::Mat scores = net.forward("output");
            // The predicted digit is the position of the highest of ten scores: if `scores[7]` is
            // the largest, the difference below is 7.
            const float* best = std::max_element(scores.ptr<float>(), scores.ptr<float>() + 10);
            benchmark::DoNotOptimize(best - scores.ptr<float>());
        }
    }
}
BENCHMARK(ml_digits_peer)->Name("ml_digits/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
