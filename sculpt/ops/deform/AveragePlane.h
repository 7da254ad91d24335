#pragma once

#include <mutex>
#include <optional>
#include <span>

#include "sculpt/ops/deform/Falloff.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::SurfaceDeformation {

/// The surface under a brush, in scene space.
struct AveragePlane {
    /// The brush pose that it was sampled for.
    Pose cursorPose;
    Vec3 closestPointOnSurface;
    Vec3 origin;
    Vec3 normal;
};

/// Hands the latest plane from the sculpt thread to the tool and to the dabs that follow. Any thread may use it.
class AveragePlaneSlot {
public:
    std::optional<AveragePlane> get() const {
        const std::scoped_lock lock(m_mutex);
        return m_plane;
    }

    void set(const std::optional<AveragePlane>& plane) {
        const std::scoped_lock lock(m_mutex);
        m_plane = plane;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<AveragePlane> m_plane;
};

struct AveragePlaneQuery {
    /// In scene space. Its scale is the brush's radius.
    Pose brushPose;
    Shape shape = Shape::Sphere;
    /// The shares of the brush's radius within which positions and normals are averaged.
    float positionRadiusFactor = 1;
    float normalRadiusFactor = 1;
    /// Average around the closest point of the surface instead of the brush's position.
    bool centreOnSurface = false;
};

/// One placement of a layer.
struct SampledInstance {
    cow<SculptState> state;
    Pose sceneToVoxel;
};

/// Nothing when the brush touches no surface.
std::optional<AveragePlane> sampleAveragePlane(const AveragePlaneQuery& query,
                                               std::span<const SampledInstance> instances);

} // namespace morvane::SurfaceDeformation
