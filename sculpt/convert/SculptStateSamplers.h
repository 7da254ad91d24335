#pragma once

#include <array>

#include "engine/math/Vec.h"
#include "sculpt/volume/SculptState.h"

// Reading a state's distances and colours between voxels, for meshes that another mesher made from the state.

namespace morvane {

/// The block that holds a voxel; false when there is none.
SDFBlockReadPtr findBlockRecord(const SculptState& state, const Vec3i& voxel);

/// The blocks last read, one for each parity of the block coordinates, so that the voxels around a point cost one
/// look-up for each block they lie in.
class BlockParityCache {
public:
    const SDFBlockReadPtr& blockOf(const SculptState& state, const Vec3i& voxel);

private:
    struct Slot {
        BlockKey key = ~BlockKey(0);
        SDFBlockReadPtr block;
    };

    std::array<Slot, 8> m_slots;
};

/// Trilinear distances. One thread.
class SculptStateDistanceSampler {
public:
    explicit SculptStateDistanceSampler(const SculptState& state) : m_state(&state) {}

    /// 2 (outside) where there is no block.
    float valueAt(const Vec3i& voxel);
    float sample(const Vec3& point);
    /// The differences of the samples one voxel either side of the point along x, y and z, as `sample` gives them.
    Vec3 gradient(const Vec3& point);

private:
    template <class Read>
    float interpolate(const Vec3& point, Read&& read);
    /// The gradient at a point on a line of voxels (all but one of its coordinates whole), such as a vertex of
    /// marching cubes: every sample blends two voxels along the line, or reads one, and each voxel is read once.
    Vec3 gradientOnLine(const Vec3& point, const Vec3i& corner, const Vec3& fraction);

    const SculptState* m_state;
    BlockParityCache m_blocks;
};

/// Linear red, green, blue and a weight.
using WeightedColor = std::array<float, 4>;

/// Trilinear colours of the voxels inside the surface; a point with none inside around it is black. Keeps one block
/// for each parity of the block coordinates. One thread.
class SculptStateColorSampler {
public:
    explicit SculptStateColorSampler(const SculptState& state) : m_state(&state) {}

    /// Weight 1 inside, 0 outside or where there is no block.
    WeightedColor colorAt(const Vec3i& voxel);
    /// Linear red, green and blue.
    Vec3 sample(const Vec3& point);

private:
    const SculptState* m_state;
    BlockParityCache m_blocks;
};

/// The 8-bit colour channel as linear light, by the 2.2 curve that painting uses.
float linearFromColorByte(uint32_t byte);
/// The sRGB transfer curve.
float srgbFromLinear(float linear);

} // namespace morvane
