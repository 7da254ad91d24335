#pragma once

#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane::warp {

/// Where a warp takes each point of space. Any number of threads may ask at once.
class WarpField {
public:
    struct Deformer : DeformerRecord {
        Pose start;
        SurfaceDeformation::Footprint footprint;
    };

    /// `frame` carries the deformers into the space of the points, in which a voxel measures `voxelSize`. Deformers
    /// beyond `MoveToolState::kMaxDeformers` are ignored.
    WarpField(const MoveToolState& state, const Pose& frame, float voxelSize);

    /// A point that no deformer reaches comes back bit for bit.
    Vec3 movePoint(Vec3 point) const { return m_useKelvinlets ? moveElastically(point) : moveWithFalloff(point); }

    const std::vector<Deformer>& deformers() const { return m_deformers; }
    float innerRadius() const { return m_innerRadius; }
    float outerRadius() const { return m_outerRadius; }

private:
    Vec3 moveElastically(Vec3 point) const;
    Vec3 moveWithFalloff(Vec3 point) const;
    Vec3 kelvinletVelocity(const Deformer& deformer, Vec3 point, float time) const;

    std::vector<Deformer> m_deformers;
    bool m_useKelvinlets;
    float m_innerRadius;
    float m_outerRadius;
    float m_strength;
    float m_stiffness;
    float m_compressibility;
    float m_tolerance;
    FalloffCurve m_curve;
};

} // namespace morvane::warp
