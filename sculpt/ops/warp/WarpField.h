#pragma once

#include <span>

#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane::warp {

/// Where a point is at the time t of a screw motion about the line through `axisPoint`, and how fast it moves.
struct PointMotion {
    Vec3 position;
    Vec3 velocity;
};
PointMotion screwMotion(Vec3 start, float t, Vec3 axisPoint, Vec3 axis, float angle, float slide);

/// Regularised Kelvinlets of radius `radius` in a material of stiffness `stiffness`: the response at `offset` from
/// the centre to a force, a twist and a scaling.
Vec3 kelvinletTranslate(Vec3 offset, Vec3 force, float radius, float stiffness, float compressibility);
/// Already the difference of the Kelvinlets of the radius and 1.1 times it.
Vec3 kelvinletTwist(Vec3 offset, const Mat3& twist, float radius, float stiffness);
Vec3 kelvinletScale(Vec3 offset, const Mat3& scale, float radius, float stiffness, float compressibility);

/// Where a warp takes each point of space. Any number of threads may ask at once.
class WorldSpaceToolTransforms {
public:
    struct Deformer : DeformerRecord {
        Pose start;
        SurfaceDeformation::Footprint footprint;
    };

    /// `frame` carries the deformers into the space of the points, in which a voxel measures `voxelSize`. Deformers
    /// beyond `MoveToolState::kMaxDeformers` are ignored.
    WorldSpaceToolTransforms(const MoveToolState& state, const Pose& frame, float voxelSize);

    /// Bit i of `mask` selects deformer i. A point that no selected deformer reaches comes back bit for bit.
    Vec3 movePoint(Vec3 point, uint32_t mask = ~0u) const {
        return m_useKelvinlets ? moveElastically(point, mask) : moveWithFalloff(point, mask);
    }

    /// Follows `point` through the velocity of the deformers of `mask`, from t = 0 to 1, appending every accepted step
    /// to `path`. With falloff, deformer i moves the point by `weights[i]` of its motion, whatever its shape says.
    Vec3 trace(Vec3 point, uint32_t mask, std::span<const float> weights, std::vector<Vec3>& path) const;

    const std::vector<Deformer>& deformers() const { return m_deformers; }
    float innerRadius() const { return m_innerRadius; }
    float outerRadius() const { return m_outerRadius; }
    bool usesKelvinlets() const { return m_useKelvinlets; }

private:
    struct Weighted {
        const Deformer* deformer;
        float weight;
    };

    Vec3 moveElastically(Vec3 point, uint32_t mask) const;
    Vec3 moveWithFalloff(Vec3 point, uint32_t mask) const;
    Vec3 kelvinletVelocity(const Deformer& deformer, Vec3 point, float time) const;
    static Vec3 falloffVelocity(const Weighted& deformer, Vec3 point, float time);
    /// From t = 0 to 1, by Bogacki-Shampine steps whose size follows the error.
    template <class Velocity>
    Vec3 integrate(Vec3 point, Velocity&& velocity, std::vector<Vec3>* path = nullptr) const;
    Vec3 sumKelvinlets(Vec3 point, float time, uint32_t mask) const;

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
