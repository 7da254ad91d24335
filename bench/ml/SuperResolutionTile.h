#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The superres_tile workload: one material of 512 x 512 pixels through the material super-resolution model.

namespace OrvelQuorra::bench {

inline constexpr int kSuperResolutionSide = 512;

/// The maps of the material in the model's plane order, interleaved, each of 512 x 512 pixels.
struct SourceMap {
    std::string name;
    std::size_t channels;
    std::vector<float> pixels;
};
const std::vector<SourceMap>& superResolutionSource();

/// The committed package of the material model, staged beside the programs.
std::filesystem::path materialSuperResolutionPackage();

} // namespace OrvelQuorra::bench
