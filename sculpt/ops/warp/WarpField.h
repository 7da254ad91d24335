#pragma once

#include <array>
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

/// The deformers of a mask as their falloff carries one point: each by its weight where the point starts, which stays
/// the same along its path. The records are the field's; only those of the mask's deformers are set.
struct FalloffContext {
    uint32_t mask = 0;
    std::array<float, MoveToolState::kMaxDeformers> weights;
    std::array<const DeformerRecord*, MoveToolState::kMaxDeformers> deformers;
};

/// The deformers of a mask as Kelvinlets of one radius in one material.
struct KelvinletContext {
    float radius = 0;
    float stiffness = 1;
    float compressibility = 0;
    uint32_t mask = 0;
    std::array<const DeformerRecord*, MoveToolState::kMaxDeformers> deformers;
};

/// How fast the deformers of the context's mask carry a point at the time t of the warp, added up.
Vec3 falloffVelocity(Vec3 point, float time, const FalloffContext& context);
Vec3 kelvinletVelocity(Vec3 point, float time, const KelvinletContext& context);

/// Where a step from `time` takes a point, by the Bogacki-Shampine pair: the third-order end, and the second-order one
/// from the same samples, whose distance from it bounds the step's error.
struct StepEnds {
    Vec3 thirdOrder;
    Vec3 secondOrder;
};
StepEnds bogackiShampineStep(float time, float step, Vec3 point, const FalloffContext& context);
StepEnds bogackiShampineStep(float time, float step, Vec3 point, const KelvinletContext& context);

/// Follows `point` through the falloff's velocity from t = 0 to 1, in steps whose error per unit of time stays within
/// `tolerance` while they are longer than the least step. Each accepted step's end is appended to `path`, and each step
/// tried adds the velocities that it samples to `samples`.
Vec3 integrateMotion(Vec3 point, const FalloffContext& context, float tolerance, std::vector<Vec3>* path = nullptr,
                     uint64_t* samples = nullptr);

/// Where a warp takes each point of space. Any number of threads may ask at once.
class WorldSpaceToolTransforms {
public:
    struct Deformer : DeformerRecord {
        Pose start;
        SurfaceDeformation::Footprint footprint;
    };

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
    friend WorldSpaceToolTransforms makeWorldSpaceToolTransforms(const Pose& frame, const MoveToolState& state,
                                                                 float voxelSize);
    WorldSpaceToolTransforms() = default;

    Vec3 moveElastically(Vec3 point, uint32_t mask) const;
    Vec3 moveWithFalloff(Vec3 point, uint32_t mask) const;
    /// Of the deformers of `mask` that there are.
    KelvinletContext kelvinletContext(uint32_t mask) const;

    std::vector<Deformer> m_deformers;
    bool m_useKelvinlets = false;
    float m_innerRadius = 0;
    float m_outerRadius = 0;
    float m_strength = 0;
    float m_stiffness = 1;
    float m_compressibility = 0;
    float m_tolerance = 0;
    FalloffCurve m_curve{};
};

/// The warp of `state`. `frame` carries the deformers into the space of the points, in which a voxel measures
/// `voxelSize`. Deformers beyond `MoveToolState::kMaxDeformers` are ignored.
WorldSpaceToolTransforms makeWorldSpaceToolTransforms(const Pose& frame, const MoveToolState& state, float voxelSize);

} // namespace morvane::warp
