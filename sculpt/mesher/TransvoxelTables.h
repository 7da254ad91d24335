#pragma once

// The cases of the regular cells and the transition cells of Eric Lengyel, "Voxel-Based Terrain for Real-Time Virtual
// Simulations", 2010. They are derived from the shapes of the two cells when they are first needed.

#include <array>
#include <cstdint>
#include <span>

#include "engine/math/Vec.h"

namespace morvane {

/// Joins two samples of a cell. `to` lies further along an axis than `from`.
struct CellEdge {
    uint8_t from;
    uint8_t to;
};

/// The triangles of a cell for one choice of the samples that are inside.
struct CellCase {
    static constexpr int kMaxCorners = 30;

    uint8_t cornerCount = 0;
    /// The edges on which the corners lie, three for each triangle.
    std::array<uint8_t, kMaxCorners> corners{};

    std::span<const uint8_t> cornerEdges() const { return {corners.data(), cornerCount}; }
};

/// Sample i of a regular cell is its corner i.
constexpr Vec3i regularCorner(int corner) {
    return {corner & 1, corner >> 1 & 1, corner >> 2};
}

inline constexpr std::array<CellEdge, 12> kRegularEdges{
    {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};

/// In half cells along a face's u and v: nine samples on the fine side, then the four of the coarse side, which lie in
/// the same plane.
inline constexpr int kFineTransitionSamples = 9;
inline constexpr std::array<Vec2i, 13> kTransitionSamples{
    {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 0}, {2, 0}, {0, 2}, {2, 2}}};

inline constexpr std::array<CellEdge, 16> kTransitionEdges{{{0, 1},
                                                            {1, 2},
                                                            {3, 4},
                                                            {4, 5},
                                                            {6, 7},
                                                            {7, 8},
                                                            {0, 3},
                                                            {3, 6},
                                                            {1, 4},
                                                            {4, 7},
                                                            {2, 5},
                                                            {5, 8},
                                                            {9, 10},
                                                            {11, 12},
                                                            {9, 11},
                                                            {10, 12}}};

/// Bit i of a case is set when sample i is inside. Triangles face away from the inside.
const std::array<CellCase, 256>& regularCellCases();
/// For a cell whose fine side lies towards u × v; the triangles of its mirror image run the other way.
const std::array<CellCase, 512>& transitionCellCases();

} // namespace morvane
