#include "tests/support/Contrast.h"

#include <algorithm>

#include "engine/math/Color.h"

namespace morvane::test {

float contrastRatio(uint32_t a, uint32_t b) {
    // The guidelines add a twentieth of white to each side for the glare of a screen.
    constexpr float kFlare = 0.05f;
    const auto light = [](uint32_t packed) { return luminance(srgbToLinear(unpackColorRGBA8(packed).rgb())) + kFlare; };
    const auto [darker, lighter] = std::minmax(light(a), light(b));
    return lighter / darker;
}

} // namespace morvane::test
