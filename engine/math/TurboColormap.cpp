/*
 * Evaluates a polynomial per colour channel into a table of 256 entries, built once, then answers
 * colour queries by blending neighbouring entries.
 */
#include "engine/math/TurboColormap.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

/// The coefficients of x^0 to x^5 of each channel's fit.
constexpr double kRed[] = {0.13572138, 4.61539260, -42.66032258, 132.13108234, -152.94239396, 59.28637943};
constexpr double kGreen[] = {0.09140261, 2.19418839, 4.84296658, -14.18503333, 4.27729857, 2.82956604};
constexpr double kBlue[] = {0.10667330, 12.64194608, -60.58204836, 110.36276771, -89.90310912, 27.34824973};

// Horner's scheme, from the highest power down.
float channel(const double (&coefficients)[6], double x) {
    double value = 0;
    for (int power = 5; power >= 0; --power)
        value = value * x + coefficients[power];
    // The fit can leave the range: the blue coefficients sum to about -0.026 at x = 1.
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

std::array<std::array<float, 3>, 256> buildMap() {
    std::array<std::array<float, 3>, 256> map{};
    for (size_t index = 0; index < map.size(); ++index) {
        const double x = static_cast<double>(index) / static_cast<double>(map.size() - 1);
        map[index] = {channel(kRed, x), channel(kGreen, x), channel(kBlue, x)};
    }
    return map;
}

} // namespace

const std::array<std::array<float, 3>, 256>& turboColormap() {
    // Built on the first call, with initialization that is thread-safe, and kept so that the
    // returned reference stays valid.
    static const std::array<std::array<float, 3>, 256> map = buildMap();
    return map;
}

std::array<float, 3> turboColor(float t) {
    const auto& map = turboColormap();
    // A NaN comes out of the clamp as the hot end.
    const float clamped = std::max(0.f, !(t < 1) ? 1.f : t);
    // A `t` of 0.5 scales to 127.5, halfway between entries 127 and 128.
    const float scaled = clamped * static_cast<float>(map.size() - 1);
    const size_t below = static_cast<size_t>(scaled);
    // At `t` = 1 `below` is already 255, so the upper neighbour must not move past the end.
    const size_t above = std::min(below + 1, map.size() - 1);
    const float fraction = scaled - static_cast<float>(below);
    std::array<float, 3> color{};
    for (size_t c = 0; c < 3; ++c)
        color[c] = map[below][c] + (map[above][c] - map[below][c]) * fraction;
    return color;
}

} // namespace morvane
