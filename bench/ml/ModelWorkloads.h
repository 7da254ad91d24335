#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace OrvelQuorra::bench {

inline constexpr uint64_t kEncodedClouds = 24;
inline constexpr uint64_t kEncodedPoints = 2048;
inline constexpr int kDigitCalls = 1000;
inline constexpr uint64_t kDigitPixels = 28 * 28;

/// A file that the package generator wrote beside the programs.
std::string packageFile(const std::string& name);
/// The digit model's package, staged beside the programs.
std::filesystem::path digitPackage();
/// 24 clouds of 2,048 points, x, y, z, from the generator's fixed clouds.
const std::vector<float>& encodedClouds();
/// Handwritten digits framed in 28 x 28, one after the other.
const std::vector<float>& digitImages();

/// How far the resident memory rises above where it stood while `work` runs once, by the kernel's peak, reset first.
uint64_t residentGrowth(const std::function<void()>& work);

} // namespace OrvelQuorra::bench
