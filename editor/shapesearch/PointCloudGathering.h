#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/math/Pose.h"

namespace morvane {
class SculptState;
}
namespace zq {
class InstanceCache;
class NodeGraph;
struct NodeRef;
} // namespace zq

namespace zq::shape_search {

/// About this many points are sampled for a query; the encoder brings the cloud to exactly its own count.
inline constexpr int32_t kPointBudget = 2048;

/// The surfaces of the selected, visible sculpt layers and models of the cache, sampled into one cloud of x, y, z in
/// the frame of `reference`, shared among the instances by the volumes of their boxes. Empty when those volumes are all
/// zero. Main thread.
std::vector<float> gatherPointCloud(const zq::InstanceCache& cache, const morvane::Pose& reference);

/// Appends about `budget` vertices of the state's surface, at the coarsest level of detail that has that many, each
/// placed by `pose`, which maps the layer's units into the cloud's frame.
void sampleLayerSurface(const morvane::SculptState& state, const morvane::Pose& pose, int32_t budget,
                        std::vector<float>& points);
/// The number of vertices of the state's surface at `level`.
uint64_t countSurfaceVertices(const morvane::SculptState& state, int level);
/// Appends `budget` vertices of a mesh, evenly spread over its vertex list and placed by `pose`.
void sampleMeshVertices(std::span<const morvane::Vec3> vertices, const morvane::Pose& pose, int32_t budget,
                        std::vector<float>& points);

} // namespace zq::shape_search
