#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::quadrangulation {

/// The point of a triangle mesh nearest to a query, with its triangle and barycentric weights.
struct SurfaceSample {
    std::array<float, 3> point{};
    uint32_t facet = 0;
    std::array<float, 3> weights{};
};

/// Nearest-point queries on a triangle mesh through a uniform grid of its triangles. Keeps a reference to the mesh,
/// which outlives the sampler. Queries are read-only and may run on several threads.
class SurfaceSampler {
public:
    explicit SurfaceSampler(const SurfaceMesh<float, uint32_t>& mesh);

    SurfaceSample nearest(std::span<const float> query) const;
    /// A vertex attribute's row interpolated at a sample.
    void interpolate(const SurfaceSample& sample, std::span<const float> rows, size_t width,
                     std::span<float> out) const;

private:
    std::array<int32_t, 3> cell_of(std::span<const float> p) const;
    uint64_t key(int32_t x, int32_t y, int32_t z) const;

    const SurfaceMesh<float, uint32_t>& m_mesh;
    std::array<float, 3> m_origin{};
    float m_cell = 1;
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_cells;
    /// The cell of the mesh's highest corner; the grid's cells run from (0, 0, 0) to it.
    std::array<int32_t, 3> m_last_cell{};
};

/// Moves every vertex of `mesh` to its nearest point on the sampler's mesh and, when `color_attribute` is named,
/// sets that vertex attribute of `mesh` to the source's colour there. The source has the attribute.
void project_onto_surface(SurfaceMesh<float, uint32_t>& mesh, const SurfaceSampler& sampler,
                          const SurfaceMesh<float, uint32_t>& source, std::string_view color_attribute);

} // namespace veltrix::quadrangulation
