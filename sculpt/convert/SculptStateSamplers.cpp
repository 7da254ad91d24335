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

/// The voxel coordinate at or below the value. Truncation needs a step down only below zero; `std::floor` is a call in
/// this build, and the normals take eighteen of these for every vertex.
int floorToVoxel(float value) {
    const int truncated = int(value);
    return truncated - int(value < float(truncated));
}

/// The voxel at the low corner of the point's cell.
Vec3i floorOf(const Vec3& point) {
    return {floorToVoxel(point.x), floorToVoxel(point.y), floorToVoxel(point.z)};
}

} // namespace

SDFBlockReadPtr findBlockRecord(const SculptState& state, const Vec3i& voxel) {
    return state.blocks.findAt(voxel);
}

const SDFBlockReadPtr& BlockParityCache::blockOf(const SculptState& state, const Vec3i& voxel) {
    Slot& slot = m_slots[(voxel.x >> 3 & 1) | (voxel.y >> 3 & 1) << 1 | (voxel.z >> 3 & 1) << 2];
    const BlockKey key = isInDomain(voxel) ? blockKeyOf(voxel) : ~BlockKey(0);
    if (slot.key != key || key == ~BlockKey(0)) {
        slot.key = key;
        slot.block = findBlockRecord(state, voxel);
    }
    return slot.block;
}

float SculptStateDistanceSampler::valueAt(const Vec3i& voxel) {
    return blockDistance(m_blocks.blockOf(*m_state, voxel), voxel);
}

template <class Read>
float SculptStateDistanceSampler::interpolate(const Vec3& point, Read&& read) {
    const Vec3i corner = floorOf(point);
    const Vec3 f = point - Vec3(corner);
    // Along z, then y, then x. The far side of an axis on which the point lies on a voxel has no weight and is not
    // read: a vertex of marching cubes lies on a line of voxels and reads two of the eight.
    const auto lerp = [](float t, auto&& sideValue) {
        const float near = sideValue(0);
        return t == 0 ? near : near + (sideValue(1) - near) * t;
    };
    return lerp(f.x, [&](int i) {
        return lerp(f.y, [&](int j) { return lerp(f.z, [&](int k) { return read(corner + Vec3i(i, j, k)); }); });
    });
}

float SculptStateDistanceSampler::sample(const Vec3& point) {
    return interpolate(point, [this](const Vec3i& voxel) { return valueAt(voxel); });
}

Vec3 SculptStateDistanceSampler::gradientOnLine(const Vec3& point, const Vec3i& corner, const Vec3& fraction) {
    const int axis = fraction.y != 0 ? 1 : fraction.z != 0 ? 2 : 0;
    Vec3i along(0);
    along[axis] = 1;
    const auto blend = [&](const Vec3i& voxel, float t) {
        const float near = valueAt(voxel);
        return t == 0 ? near : near + (valueAt(voxel + along) - near) * t;
    };
    // A step along the line is a sum that rounds, and may land in another cell; a step across it is exact.
    const auto onLineAt = [&](float coordinate) {
        Vec3i voxel = corner;
        voxel[axis] = floorToVoxel(coordinate);
        return blend(voxel, coordinate - float(voxel[axis]));
    };
    Vec3 g;
    for (int k = 0; k < 3; ++k) {
        Vec3i across(0);
        across[k] = 1;
        g[k] = k == axis ? onLineAt(point[axis] + 1) - onLineAt(point[axis] - 1)
                         : blend(corner + across, fraction[axis]) - blend(corner - across, fraction[axis]);
    }
    return g;
}

Vec3 SculptStateDistanceSampler::gradient(const Vec3& point) {
    const Vec3i corner = floorOf(point);
    const Vec3 fraction = point - Vec3(corner);
    if (int(fraction.x != 0) + int(fraction.y != 0) + int(fraction.z != 0) <= 1)
        return gradientOnLine(point, corner, fraction);
    // The six samples share most of their voxels: each is read once into the box of four voxels a side around the
    // point's cell. A sample whose cell rounds outside the box reads its own.
    constexpr int kSide = 4;
    const Vec3i origin = corner - Vec3i(1, 1, 1);
    std::array<float, kSide * kSide * kSide> values;
    uint64_t known = 0;
    const auto read = [&](const Vec3i& voxel) {
        const Vec3i at = voxel - origin;
        if (uint32_t(at.x) >= kSide || uint32_t(at.y) >= kSide || uint32_t(at.z) >= kSide) return valueAt(voxel);
        const int slot = (at.z * kSide + at.y) * kSide + at.x;
        if (!(known >> slot & 1)) {
            values[slot] = valueAt(voxel);
            known |= uint64_t{1} << slot;
        }
        return values[slot];
    };
    const auto along = [&](const Vec3& step) {
        return interpolate(point + step, read) - interpolate(point - step, read);
    };
    return {along(Vec3(1, 0, 0)), along(Vec3(0, 1, 0)), along(Vec3(0, 0, 1))};
}

WeightedColor SculptStateColorSampler::colorAt(const Vec3i& voxel) {
    const SDFBlockReadPtr& block = m_blocks.blockOf(*m_state, voxel);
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
    const auto curve = [](uint32_t value) { return std::pow(float(value) / 255.0f, 2.2f); };
    static const std::array<float, 256> table = [&] {
        std::array<float, 256> values;
        for (uint32_t value = 0; value < values.size(); ++value)
            values[value] = curve(value);
        return values;
    }();
    return byte < table.size() ? table[byte] : curve(byte);
}

float srgbFromLinear(float linear) {
    return linear < 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

} // namespace morvane
