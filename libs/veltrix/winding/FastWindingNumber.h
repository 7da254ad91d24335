#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::winding {

/// Answers inside/outside questions about a triangle mesh that need not be closed or manifold: the solid angle that
/// the mesh subtends at a point, 4π inside a closed surface whose facets run counter-clockwise seen from outside,
/// 0 outside, fractional near holes and overlaps. The engine copies the mesh, which may change or go as soon as the
/// constructor returns. Built once and immutable: any number of threads may query it at once.
class FastWindingNumber {
public:
    explicit FastWindingNumber(const SurfaceMesh<float, uint32_t>& mesh);
    ~FastWindingNumber();
    FastWindingNumber(const FastWindingNumber&) = delete;
    FastWindingNumber& operator=(const FastWindingNumber&) = delete;

    /// In steradians; allocates nothing.
    float compute_solid_angle(const std::array<float, 3>& point) const;
    /// `compute_solid_angle` of each point, into `angles` of the same length, with the same values. Points near one
    /// another are cheaper together: each run of eight walks the tree once. Allocates nothing.
    void compute_solid_angles(std::span<const std::array<float, 3>> points, std::span<float> angles) const;
    /// What the tree and its copies of the triangles hold.
    size_t byte_size() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltrix::winding
