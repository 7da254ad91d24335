#pragma once

#include <cstdint>

namespace morvane::test {

/// What the Web Content Accessibility Guidelines ask of text against what lies behind it, at the least.
constexpr float kReadableContrast = 4.5f;

/// The contrast ratio of the Web Content Accessibility Guidelines between two packed sRGB colours, from 1 to 21.
float contrastRatio(uint32_t a, uint32_t b);

} // namespace morvane::test
