#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The images of the tile-copy workloads: made once, from seeded random numbers.

namespace OrvelQuorra::bench {

/// A whole image of three float channels, interleaved.
inline constexpr int kTileImageSide = 4096;
inline constexpr std::size_t kTileImageChannels = 3;
const std::vector<float>& tileImage();

/// The maps of the super-resolution model's nine planes, by name, each of `kMaterialSide` squared pixels.
inline constexpr int kMaterialSide = 2048;
struct MaterialMap {
    std::string name;
    std::size_t channels;
    std::vector<float> pixels;
};
const std::vector<MaterialMap>& materialMaps();

/// Copies `bytes` from `from` to `to` in rows of `rowBytes`, the rows spread over every thread.
void parallelCopy(std::span<std::byte> to, std::span<const std::byte> from, std::size_t rowBytes);

} // namespace OrvelQuorra::bench
