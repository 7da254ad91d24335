/*
 * Packs sculpt mesh vertices into three 32-bit words each, and reads them back. `toHeapVertices`
 * walks a block's vertices, takes each normal from the slope of the volume's distances at that
 * point and passes position, colour and normal to `pack`. The accessors reverse the same masks and
 * shifts, so a change of layout has to be made on both sides.
 */
#include "sculpt/render/SculptHeapVertex.h"

#include <algorithm>
#include <cmath>

#include "engine/math/OctahedralNormal.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {
namespace {

constexpr uint32_t kNormalMask = (1u << HeapVertex::kNormalBits) - 1;
/// From the octahedral code's ±32767 to 12 bits and back.
constexpr float kCodeRange = 32767;
constexpr float kNormalSteps = static_cast<float>(kNormalMask);

// Maps -32767 to 0 and 32767 to 4095. The range has an even number of values and so no exact
// middle: code 0 lands on 2047.5, rounds to 2048 and comes back from `fromNormalBits` as 8.
uint32_t toNormalBits(int code) {
    const float unit = (static_cast<float>(code) / kCodeRange + 1) * 0.5f;
    return static_cast<uint32_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * kNormalSteps));
}

int fromNormalBits(uint32_t bits) {
    return static_cast<int>(std::lround((static_cast<float>(bits) / kNormalSteps * 2 - 1) * kCodeRange));
}

// Rounds to the nearest step and holds it within 16 bits, so that a position outside the block
// cannot spill into the field packed beside it: -3 becomes 0 and 70000 becomes 65535.
uint32_t toStep(float steps) {
    return static_cast<uint32_t>(std::clamp(std::lround(steps), 0L, 0xFFFFL));
}

} // namespace

HeapVertex HeapVertex::pack(const Vec3& stepsFromOrigin, uint32_t rgba, const Vec3& normal) {
    const Vec2i code = encodeOctahedralNormal(normal);
    HeapVertex vertex;
    vertex.positionXY = toStep(stepsFromOrigin.x) | toStep(stepsFromOrigin.y) << 16;
    vertex.positionZRedGreen = toStep(stepsFromOrigin.z) | (rgba & 0xFFFF) << 16;
    // Of a colour 0xAABBCCDD, 0xCCDD went above Z in the previous word and 0xBB goes here, below
    // the two normal codes. The top byte, 0xAA, is dropped.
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

Vec3 volumeNormal(const BlockMap& blocks, const Vec3& voxel) {
    // Floor, not truncation, keeps the fraction within 0 to 1 below zero too: -0.25 gives base -1
    // and fraction 0.75.
    const Vec3 floorVoxel(std::floor(voxel.x), std::floor(voxel.y), std::floor(voxel.z));
    const Vec3i base(floorVoxel);
    const Vec3 f = voxel - floorVoxel;
    // Indexed z, y, x: the distances at the eight corners of the voxel cell around the point.
    float d[2][2][2];
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x)
                d[z][y][x] = blocks.distance(base + Vec3i(x, y, z));
        }
    }
    const auto lerp1 = [](float a, float b, float t) { return a + (b - a) * t; };
    Vec3 gradient;
    // Each component is the difference across its axis, interpolated over the other two.
    gradient.x = lerp1(lerp1(d[0][0][1] - d[0][0][0], d[0][1][1] - d[0][1][0], f.y),
                       lerp1(d[1][0][1] - d[1][0][0], d[1][1][1] - d[1][1][0], f.y), f.z);
    gradient.y = lerp1(lerp1(d[0][1][0] - d[0][0][0], d[0][1][1] - d[0][0][1], f.x),
                       lerp1(d[1][1][0] - d[1][0][0], d[1][1][1] - d[1][0][1], f.x), f.z);
    gradient.z = lerp1(lerp1(d[1][0][0] - d[0][0][0], d[1][0][1] - d[0][0][1], f.x),
                       lerp1(d[1][1][0] - d[0][1][0], d[1][1][1] - d[0][1][1], f.x), f.y);
    const float size = length(gradient);
    // A flat or non-finite gradient has no direction. It gives +Z, as the division would put NaN
    // into the packed normal.
    return size > 0 && std::isfinite(size) ? gradient / size : Vec3(0, 0, 1);
}

std::vector<HeapVertex> toHeapVertices(const MeshBlock& block, const BlockMap& blocks) {
    // A cell spans two to the power of `level` voxels, so at level 3 it holds eight times the
    // steps of one voxel.
    const float stepsPerCell = HeapVertex::kStepsPerVoxel * static_cast<float>(1 << block.level);
    std::vector<HeapVertex> vertices;
    vertices.reserve(block.vertices.size());
    for (const MeshVertex& vertex : block.vertices) {
        // The volume is sampled in voxel coordinates, while `pack` gets the position within the
        // block, in steps.
        const Vec3 normal = volumeNormal(blocks, block.toVoxels(vertex.position));
        vertices.push_back(HeapVertex::pack(vertex.position * stepsPerCell, vertex.color, normal));
    }
    return vertices;
}

} // namespace morvane
