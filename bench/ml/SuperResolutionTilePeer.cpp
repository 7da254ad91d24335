/*
 * Times OpenCV's CPU inference on the material that the model wrapper's benchmark uses. The
 * interleaved maps are rearranged once into a planar 1 x 9 x 512 x 512 input. One untimed pass
 * must then meet the same height check before the loop starts.
 */
#include <cmath>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "bench/ml/SuperResolutionTile.h"
#include "bench/ml/Workloads.h"

namespace OrvelQuorra::bench {
namespace {

// The same ONNX file in OpenCV's DNN module, its input planes gathered from the same maps outside the timing.
void superres_tile_peer(benchmark::State& state) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::dnn::Net net = cv::dnn::readNetFromONNX((materialSuperResolutionPackage() / "model.onnx").string());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    constexpr int side = kSuperResolutionSide;
    const int dims[] = {1, 9, side, side};
    cv::Mat input(4, dims, CV_32F);
    // A newly created Mat is continuous, so one pointer reaches all nine planes.
    float* planes = input.ptr<float>();
    int plane = 0;
    for (const SourceMap& map : superResolutionSource()) {
        // plane runs on across maps: basecolor fills 0 to 2, roughness 3, metallic 4, normal 5 to
        // 7 and height 8.
        for (std::size_t c = 0; c < map.channels; ++c, ++plane)
            for (std::size_t i = 0; i < std::size_t(side) * side; ++i)
                planes[std::size_t(plane) * side * side + i] = map.pixels[i * map.channels + c];
    }
    net.setInput(input, "input");
    cv::Mat output = net.forward("output");
    // Plane 8 is height; each output plane has 4 * side * side values.
    const float centre = output.ptr<float>()[std::size_t(8) * 4 * side * side + std::size_t(side) * 2 * side + side];
    const float was = superResolutionSource()[4].pixels[side / 2 * side + side / 2];
    if (!(std::abs(centre - was) < 0.1f)) return state.SkipWithError("the enlargement does not follow its source");
    for (auto _ : state) {
        // Setting the input is inside the loop, so handing it over counts towards the time.
        net.setInput(input, "input");
        output = net.forward("output");
        benchmark::DoNotOptimize(output.data);
    }
}
BENCHMARK(superres_tile_peer)->Name("superres_tile/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
