// Writes the ray tracer's eight blue-noise textures, 64 texels square with four independent channels each, by the
// void-and-cluster method (R. Ulichney, "The void-and-cluster method for dither array generation", 1993): each channel
// ranks its texels so that every threshold of the ranks leaves evenly spread points.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/image/DdsFile.h"

namespace {

constexpr int kSide = 64;
constexpr int kTexels = kSide * kSide;
constexpr int kTextures = 8;
constexpr int kChannels = 4;
/// Of the Gaussian that measures how crowded a place is, in texels.
constexpr double kSigma = 1.5;
/// The share of texels set in the first, random pattern.
constexpr double kInitialShare = 0.1;

/// The crowding of every texel by the set ones, on the torus, kept up to date as texels are set or cleared.
class Energy {
public:
    Energy() : m_energy(kTexels, 0) {
        for (int dy = -kSide / 2; dy < kSide / 2; ++dy)
            for (int dx = -kSide / 2; dx < kSide / 2; ++dx)
                m_kernel[wrap(dy) * kSide + wrap(dx)] = std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma));
    }

    void add(int texel, double sign) {
        const int x = texel % kSide, y = texel / kSide;
        for (int other = 0; other < kTexels; ++other) {
            const int dx = wrap(other % kSide - x), dy = wrap(other / kSide - y);
            m_energy[other] += sign * m_kernel[dy * kSide + dx];
        }
    }

    /// The set texel with the most crowding (`set` true), or the clear one with the least.
    int extreme(const std::vector<bool>& pattern, bool set) const {
        int best = -1;
        for (int texel = 0; texel < kTexels; ++texel) {
            if (pattern[texel] != set) continue;
            if (best < 0 || (set ? m_energy[texel] > m_energy[best] : m_energy[texel] < m_energy[best])) best = texel;
        }
        return best;
    }

private:
    static int wrap(int value) { return ((value % kSide) + kSide) % kSide; }

    std::array<double, kTexels> m_kernel{};
    std::vector<double> m_energy;
};

/// The rank of every texel, from 0 to kTexels - 1.
std::vector<int> voidAndCluster(std::mt19937& random) {
    std::vector<bool> pattern(kTexels, false);
    Energy energy;
    std::uniform_int_distribution<int> anywhere(0, kTexels - 1);
    int ones = 0;
    while (ones < static_cast<int>(kTexels * kInitialShare)) {
        const int texel = anywhere(random);
        if (pattern[texel]) continue;
        pattern[texel] = true;
        energy.add(texel, 1);
        ++ones;
    }
    // Spread the first points: move the most crowded one into the emptiest place until it would go back.
    for (;;) {
        const int crowded = energy.extreme(pattern, true);
        pattern[crowded] = false;
        energy.add(crowded, -1);
        const int empty = energy.extreme(pattern, false);
        pattern[empty] = true;
        energy.add(empty, 1);
        if (empty == crowded) break;
    }
    std::vector<int> ranks(kTexels, 0);
    // The first points take the low ranks, the most crowded the highest of them.
    std::vector<bool> thinning = pattern;
    Energy thinningEnergy = energy;
    for (int rank = ones - 1; rank >= 0; --rank) {
        const int crowded = thinningEnergy.extreme(thinning, true);
        thinning[crowded] = false;
        thinningEnergy.add(crowded, -1);
        ranks[crowded] = rank;
    }
    // The rest fill the emptiest places in turn.
    for (int rank = ones; rank < kTexels; ++rank) {
        const int empty = energy.extreme(pattern, false);
        pattern[empty] = true;
        energy.add(empty, 1);
        ranks[empty] = rank;
    }
    return ranks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/big/textures/bluenoise/";
    std::mt19937 random(20260302);
    for (int texture = 0; texture < kTextures; ++texture) {
        std::vector<uint8_t> texels(static_cast<size_t>(kTexels) * kChannels);
        for (int channel = 0; channel < kChannels; ++channel) {
            const std::vector<int> ranks = voidAndCluster(random);
            for (int texel = 0; texel < kTexels; ++texel)
                texels[static_cast<size_t>(texel) * kChannels + channel] =
                    static_cast<uint8_t>(ranks[texel] * 256 / kTexels);
        }
        const morvane::Image image({.format = morvane::PixelFormat::RGBA8, .width = kSide, .height = kSide},
                                   texels.data());
        const std::string path = folder + "LDR_RGBA_" + std::to_string(texture) + ".DDS";
        if (!morvane::writeDds(image, morvane::Path::external(path))) {
            std::fprintf(stderr, "Cannot write %s\n", path.c_str());
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
