#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// Moves bit k of the low ten bits to bit 3k.
constexpr uint32_t mortonSpread(uint32_t value) {
    value &= 0x3FF;
    value = (value | value << 16) & 0x030000FF;
    value = (value | value << 8) & 0x0300F00F;
    value = (value | value << 4) & 0x030C30C3;
    return (value | value << 2) & 0x09249249;
}

constexpr uint32_t mortonGather(uint32_t code) {
    code &= 0x09249249;
    code = (code | code >> 2) & 0x030C30C3;
    code = (code | code >> 4) & 0x0300F00F;
    code = (code | code >> 8) & 0x030000FF;
    return (code | code >> 16) & 0x3FF;
}

/// Moves bit k of the low sixteen bits to bit 2k.
constexpr uint32_t mortonSpread2D(uint32_t value) {
    value &= 0xFFFF;
    value = (value ^ value << 8) & 0x00FF00FF;
    value = (value ^ value << 4) & 0x0F0F0F0F;
    value = (value ^ value << 2) & 0x33333333;
    return (value ^ value << 1) & 0x55555555;
}

/// Interleaves the low sixteen bits of each coordinate, x lowest.
constexpr uint32_t mortonEncode2D(uint32_t x, uint32_t y) {
    return mortonSpread2D(x) + 2 * mortonSpread2D(y);
}
static_assert(mortonEncode2D(15, 15) == 255 && mortonEncode2D(1, 0) == 1 && mortonEncode2D(0, 1) == 2);

/// Interleaves the low ten bits of each coordinate, x lowest.
constexpr uint32_t mortonEncode3D(uint32_t x, uint32_t y, uint32_t z) {
    return mortonSpread(x) | mortonSpread(y) << 1 | mortonSpread(z) << 2;
}

/// Moves bit k of the low twenty-one bits to bit 3k.
constexpr uint64_t mortonSpread64(uint64_t value) {
    value &= 0x1FFFFF;
    value = (value | value << 32) & 0x001F00000000FFFF;
    value = (value | value << 16) & 0x001F0000FF0000FF;
    value = (value | value << 8) & 0x100F00F00F00F00F;
    value = (value | value << 4) & 0x10C30C30C30C30C3;
    return (value | value << 2) & 0x1249249249249249;
}

/// Interleaves the low twenty-one bits of each coordinate, x lowest. Below 1024 it agrees with `mortonEncode3D`.
constexpr uint64_t mortonEncode3D64(uint32_t x, uint32_t y, uint32_t z) {
    return mortonSpread64(x) | mortonSpread64(y) << 1 | mortonSpread64(z) << 2;
}

constexpr Vec3u mortonDecode3D(uint32_t code) {
    return {mortonGather(code), mortonGather(code >> 1), mortonGather(code >> 2)};
}

} // namespace morvane
