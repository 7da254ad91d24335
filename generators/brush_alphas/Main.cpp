// Writes the brush alphas that ship with the program: grey height maps, black where they leave the surface alone.
// The crease alpha is 16 bits deep, since its ridge is drawn at full strength along every stroke; the others are 8.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>

#include "engine/core/Path.h"
#include "engine/image/ImageFile.h"

namespace {

using morvane::Image;
using morvane::ImageLayout;
using morvane::PixelFormat;

/// A height in 0 to 1 at a point of the unit square, with (0, 0) the top left corner.
using HeightField = std::function<float(float u, float v)>;

constexpr float kTau = 6.28318530717958647692f;

float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

/// Integer hash of a lattice point, wrapped to `period` so that patterns built on it tile.
uint32_t latticeHash(int x, int y, int period, uint32_t seed) {
    const auto wrap = [period](int i) { return uint32_t(((i % period) + period) % period); };
    uint32_t h = wrap(x) * 0x8DA6B343u ^ wrap(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float latticeValue(int x, int y, int period, uint32_t seed) {
    return float(latticeHash(x, y, period, seed) & 0xFFFFFF) / float(0xFFFFFF);
}

/// Smooth value noise of `period` cells across the unit square; it tiles.
float valueNoise(float u, float v, int period, uint32_t seed) {
    const float x = u * float(period), y = v * float(period);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = smoothstep(0, 1, x - float(x0)), fy = smoothstep(0, 1, y - float(y0));
    const float top = std::lerp(latticeValue(x0, y0, period, seed), latticeValue(x0 + 1, y0, period, seed), fx);
    const float bottom =
        std::lerp(latticeValue(x0, y0 + 1, period, seed), latticeValue(x0 + 1, y0 + 1, period, seed), fx);
    return std::lerp(top, bottom, fy);
}

/// A bell across the dab with a sharp ridge down its middle, along the dab's y axis: the crease.
float ridgedBell(float u, float v) {
    const float x = 2 * u - 1, y = 2 * v - 1;
    // The bell ends a little inside the square, so that the border texels are black and filtering stays black.
    constexpr float kBellRadius = 0.99f;
    const float r2 = (x * x + y * y) / (kBellRadius * kBellRadius);
    if (r2 >= 1) return 0;
    constexpr float kRidgeSharpness = 3.5f;
    const float bell = (1 - r2) * (1 - r2);
    return bell * std::exp(-kRidgeSharpness * std::abs(x));
}

/// A dome that fades to black well inside the square.
float softRound(float u, float v) {
    const float r = 2 * std::hypot(u - 0.5f, v - 0.5f);
    return 1 - smoothstep(0.0f, 0.95f, r);
}

/// Four octaves of tiling value noise.
float noise(float u, float v) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * valueNoise(u, v, 4 << octave, uint32_t(octave + 1));
        weight += amplitude;
        amplitude *= 0.5f;
    }
    return sum / weight;
}

/// The distances to the nearest and second nearest of one jittered point per cell, in cells; the cells tile.
std::array<float, 2> cellDistances(float u, float v, int period, uint32_t seed) {
    const float x = u * float(period), y = v * float(period);
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    std::array<float, 2> nearest{1e9f, 1e9f};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int ix = cx + dx, iy = cy + dy;
            // Two independent coordinates from the halves of one hash.
            const uint32_t h = latticeHash(ix, iy, period, seed);
            const float px = float(ix) + float(h & 0xFFFF) / 0xFFFF;
            const float py = float(iy) + float(h >> 16) / 0xFFFF;
            const float d = std::hypot(x - px, y - py);
            if (d < nearest[0]) {
                nearest[1] = nearest[0];
                nearest[0] = d;
            } else if (d < nearest[1]) {
                nearest[1] = d;
            }
        }
    return nearest;
}

/// Raised plates with narrow cracks between them: black in the cracks.
float cracks(float u, float v) {
    const auto [first, second] = cellDistances(u, v, 6, 11);
    const float edge = second - first;
    return smoothstep(0.0f, 0.12f, edge) * (0.85f + 0.15f * valueNoise(u, v, 16, 5));
}

/// Overlapping round scales in offset rows; each row lies over the one above it.
float scales(float u, float v) {
    constexpr int kRows = 8;
    constexpr float kRadius = 0.62f;
    const float y = v * kRows;
    for (int row = int(std::floor(y)) + 1; row >= int(std::floor(y)) - 1; --row) {
        const float offset = (row & 1) ? 0.5f : 0.0f;
        const float x = u * kRows - offset;
        const float dx = x - std::round(x), dy = y - float(row);
        const float r = std::hypot(dx, dy) / kRadius;
        if (r < 1) return (1 - r * r) * (0.6f + 0.4f * smoothstep(-1.0f, 1.0f, dy / kRadius));
    }
    return 0;
}

/// Strands over and under each other in a plain weave.
float weave(float u, float v) {
    constexpr int kStrands = 8;
    const float x = u * kStrands, y = v * kStrands;
    const float row = std::floor(y), column = std::floor(x);
    // Across a strand the height is a half sine; along it the strand dips where it passes under the crossing one.
    const float across = std::sin(kTau / 2 * (y - row)) * (0.7f + 0.3f * std::cos(kTau / 2 * (x + row)));
    const float down = std::sin(kTau / 2 * (x - column)) * (0.7f + 0.3f * std::cos(kTau / 2 * (y + column + 1)));
    return std::max(across, down);
}

Image render(const HeightField& field, uint32_t size, PixelFormat format) {
    Image image(ImageLayout{.format = format, .width = size, .height = size});
    const std::span<uint16_t> deep = format == PixelFormat::R16 ? image.channels<uint16_t>() : std::span<uint16_t>();
    const std::span<uint8_t> shallow = format == PixelFormat::R8 ? image.channels<uint8_t>() : std::span<uint8_t>();
    for (uint32_t row = 0; row < size; ++row)
        for (uint32_t column = 0; column < size; ++column) {
            // Sampled at texel centres.
            const float h =
                std::clamp(field((float(column) + 0.5f) / float(size), (float(row) + 0.5f) / float(size)), 0.0f, 1.0f);
            const size_t index = size_t(row) * size + column;
            if (!deep.empty()) deep[index] = uint16_t(std::lround(h * 65535));
            if (!shallow.empty()) shallow[index] = uint8_t(std::lround(h * 255));
        }
    return image;
}

bool write(const std::string& path, const Image& image) {
    const morvane::Result written = morvane::writePng(image, morvane::Path::external(path));
    if (!written) std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return bool(written);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/big/alphas/";
    constexpr uint32_t kCreaseSize = 1024, kAlphaSize = 512;
    const struct {
        const char* name;
        HeightField field;
        uint32_t size;
        PixelFormat format;
    } alphas[] = {
        {"basic_shape_bell_ridged_1k.png", ridgedBell, kCreaseSize, PixelFormat::R16},
        {"cracks.png", cracks, kAlphaSize, PixelFormat::R8},
        {"noise.png", noise, kAlphaSize, PixelFormat::R8},
        {"scales.png", scales, kAlphaSize, PixelFormat::R8},
        {"soft_round.png", softRound, kAlphaSize, PixelFormat::R8},
        {"weave.png", weave, kAlphaSize, PixelFormat::R8},
    };
    for (const auto& alpha : alphas)
        if (!write(folder + alpha.name, render(alpha.field, alpha.size, alpha.format))) return EXIT_FAILURE;
    return EXIT_SUCCESS;
}
