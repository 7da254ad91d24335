/*
 * Packs a position, a colour and a normal into three 32-bit words and reads them back. pack() and
 * the accessors share one bit layout, so a shift or mask changed on one side must change on the
 * other. Alpha is dropped, and positions and normals come back rounded to their steps.
 */
#include "sculpt/render/tests/HeapVertex.h"

#include <algorithm>
#include <cmath>

#include "engine/math/OctahedralNormal.h"

namespace morvane {
namespace {

constexpr uint32_t kNormalMask = (1u << HeapVertex::kNormalBits) - 1;
/// From the octahedral code's ±32767 to 12 bits and back.
constexpr float kCodeRange = 32767;
constexpr float kNormalSteps = static_cast<float>(kNormalMask);

// Maps -32767..32767 onto 0..4095. Code 0 lands on 2047.5, rounds to 2048 and comes back from
// fromNormalBits() as 8, not 0.
uint32_t toNormalBits(int code) {
    const float unit = (static_cast<float>(code) / kCodeRange + 1) * 0.5f;
    return static_cast<uint32_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * kNormalSteps));
}

int fromNormalBits(uint32_t bits) {
    return static_cast<int>(std::lround((static_cast<float>(bits) / kNormalSteps * 2 - 1) * kCodeRange));
}

// Clamped so that a step below 0 or above 65535 cannot spill into the field beside it.
uint32_t toStep(float steps) {
    return static_cast<uint32_t>(std::clamp(std::lround(steps), 0L, 0xFFFFL));
}

} // namespace

HeapVertex HeapVertex::pack(const Vec3& stepsFromOrigin, uint32_t rgba, const Vec3& normal) {
    const Vec2i code = encodeOctahedralNormal(normal);
    HeapVertex vertex;
    vertex.positionXY = toStep(stepsFromOrigin.x) | toStep(stepsFromOrigin.y) << 16;
    vertex.positionZRedGreen = toStep(stepsFromOrigin.z) | (rgba & 0xFFFF) << 16;
    // 8 + 12 + 12 bits fill the word exactly.
    vertex.blueNormal = (rgba >> 16 & 0xFF) | toNormalBits(code.x) << 8 | toNormalBits(code.y) << (8 + kNormalBits);
    return vertex;
}

Vec3 HeapVertex::stepsFromOrigin() const {
    return Vec3(static_cast<float>(positionXY & 0xFFFF), static_cast<float>(positionXY >> 16),
                static_cast<float>(positionZRedGreen & 0xFFFF));
}

uint32_t HeapVertex::rgb() const {
    return positionZRedGreen >> 16 | (blueNormal & 0xFF) << 16;
}

Vec3 HeapVertex::normal() const {
    return decodeOctahedralNormal(
        {fromNormalBits(blueNormal >> 8 & kNormalMask), fromNormalBits(blueNormal >> (8 + kNormalBits) & kNormalMask)});
}

} // namespace morvane
