#pragma once

#include <cstdint>

namespace morvane {

/// The pixels from (x0, y0) up to but not including (x1, y1). Row 0 is the top one.
struct PixelRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    static constexpr PixelRect ofSize(uint32_t width, uint32_t height) {
        return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    }

    constexpr uint32_t width() const { return x1 > x0 ? static_cast<uint32_t>(int64_t{x1} - x0) : 0; }
    constexpr uint32_t height() const { return y1 > y0 ? static_cast<uint32_t>(int64_t{y1} - y0) : 0; }
    constexpr bool empty() const { return x1 <= x0 || y1 <= y0; }

    bool operator==(const PixelRect&) const = default;
};

} // namespace morvane
