#include "sculpt/convert/SculptStateSamplers.h"

#include <cmath>

namespace morvane {
namespace {

/// Where a state has no block, it reads as far outside.
constexpr float kOutsideDistance = 2.0f;

float blockDistance(const SDFBlockReadPtr& block, const Vec3i& voxel) {
    if (!block) return kOutsideDistance;
    const DistanceRange& range = block.range();
    if (range.min == range.max) return range.min;
    return block.distance(voxelIndex(voxel));
}

Vec3i floorOf(const Vec3& point) {
    return {int(std::floor(point.x)), int(std::floor(point.y)), int(std::floor(point.z))};
}

} // namespace

SDFBlockReadPtr findBlockRecord(const SculptState& state, const Vec3i& voxel) {
    return state.blocks.findAt(voxel);
}

float SculptStateDistanceSampler::valueAt(const Vec3i& voxel) {
    const BlockKey key = isInDomain(voxel) ? blockKeyOf(voxel) : ~BlockKey(0);
    if (key != m_cachedKey || key == ~BlockKey(0)) {
        m_cachedKey = key;
        m_cachedBlock = findBlockRecord(*m_state, voxel);
    }
    return blockDistance(m_cachedBlock, voxel);
}

float SculptStateDistanceSampler::sample(const Vec3& point) {
    const Vec3i corner = floorOf(point);
    const Vec3 f = point - Vec3(corner);
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    float alongY[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            alongY[i][j] = lerp(valueAt(corner + Vec3i(i, j, 0)), valueAt(corner + Vec3i(i, j, 1)), f.z);
    return lerp(lerp(alongY[0][0], alongY[0][1], f.y), lerp(alongY[1][0], alongY[1][1], f.y), f.x);
}

const SDFBlockReadPtr& SculptStateColorSampler::blockOf(const Vec3i& voxel) {
    const Vec3i block(voxel.x >> 3, voxel.y >> 3, voxel.z >> 3);
    Slot& slot = m_slots[(block.x & 1) | (block.y & 1) << 1 | (block.z & 1) << 2];
    const BlockKey key = isInDomain(voxel) ? blockKeyOf(voxel) : ~BlockKey(0);
    if (slot.key != key || key == ~BlockKey(0)) {
        slot.key = key;
        slot.block = findBlockRecord(*m_state, voxel);
    }
    return slot.block;
}

WeightedColor SculptStateColorSampler::colorAt(const Vec3i& voxel) {
    const SDFBlockReadPtr& block = blockOf(voxel);
    if (!block || blockDistance(block, voxel) > 0) return {0, 0, 0, 0};
    const uint32_t color = block.colorData() ? (*block.colorData())[voxelIndex(voxel)] : kOpaqueBlack;
    return {linearFromColorByte(color & 0xff), linearFromColorByte(color >> 8 & 0xff),
            linearFromColorByte(color >> 16 & 0xff), 1};
}

Vec3 SculptStateColorSampler::sample(const Vec3& point) {
    const Vec3i corner = floorOf(point);
    const Vec3 f = point - Vec3(corner);
    Vec3 sum(0);
    float total = 0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float w = (i ? f.x : 1 - f.x) * (j ? f.y : 1 - f.y) * (k ? f.z : 1 - f.z);
                const WeightedColor c = colorAt(corner + Vec3i(i, j, k));
                sum += Vec3(c[0], c[1], c[2]) * (w * c[3]);
                total += w * c[3];
            }
    return total > 0 ? sum / total : Vec3(0);
}

float linearFromColorByte(uint32_t byte) {
    return std::pow(float(byte) / 255.0f, 2.2f);
}

float srgbFromLinear(float linear) {
    return linear < 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

} // namespace morvane
