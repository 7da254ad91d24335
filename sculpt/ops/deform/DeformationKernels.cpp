/*
 * Moves and recolours mesh vertices under sculpting brushes, and supplies the normals, welding and
 * plane sums that go with it. Apart from smoothing, a deformer handles each vertex on its own, in
 * parallel, and applies the masked poses one after another, so a later pose starts from what the
 * earlier ones left. Smoothing instead merges the poses into one weight per vertex and relaxes the
 * whole mesh in passes. Some deformers take their poses from the descriptor rather than from the
 * argument, and the mask then indexes those.
 */
#include "sculpt/ops/deform/DeformationKernels.h"

#include <bit>
#include <cmath>
#include <unordered_map>

#include "engine/core/async/ParallelFor.h"
#include "engine/math/Vec3Hash.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::SurfaceDeformation {
namespace {

/// The poses of `mask` that exist, lowest first.
template <class Visit>
void forEachPose(uint32_t mask, size_t poseCount, Visit&& visit) {
    // `rest & (rest - 1)` clears the lowest set bit. Mask 0b1010 visits poses 1 and 3, or only 1
    // if there are two poses. Poses from the 33rd on cannot be reached.
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const auto index = size_t(std::countr_zero(rest));
        if (index < poseCount) visit(index);
    }
}

Vec3 decodeColor(uint32_t word) {
    return unpackVoxelColor(word).toVec();
}

uint32_t encodeChannel(float linear) {
    // The clamp comes before the power, as a negative base with a fractional exponent would give
    // NaN. Adding 0.5 rounds to the nearest step, so 1 becomes 255.
    return uint32_t(std::pow(std::clamp(linear, 0.0f, 1.0f), kVoxelGammaExponent) * 255 + 0.5f) & 0xff;
}

uint32_t encodeColor(Vec3 linear, uint32_t alpha = 0xff) {
    return encodeChannel(linear.x) | encodeChannel(linear.y) << 8 | encodeChannel(linear.z) << 16 | alpha << 24;
}

/// Moves a vertex's colour the share `amount` of the way to the brush's, and makes it opaque.
uint32_t tint(uint32_t color, Vec3 brush, float amount) {
    const Vec3 linear = decodeColor(color);
    // The blend is done on linear values. An amount above 1 overshoots the brush's colour, and the
    // encoding then clamps each channel.
    return encodeColor((brush - linear) * amount + linear);
}

// Computes the weight of a pose at a point. The matrices are built once, in the order of the poses
// given, so the parallel loops only read them. It keeps a reference to the descriptor, which must
// outlive it.
struct PoseWeights {
    std::vector<Mat4> matrices;
    const Desc& desc;
    FalloffCurve curve;

    PoseWeights(const Desc& desc, std::span<const Pose> poses) : desc(desc), curve(falloffCurve(desc.falloffCurve)) {
        for (const Pose& pose : poses)
            matrices.push_back(pose.toMatrix());
    }

    float shape(size_t pose, Vec3 point) const {
        return shapeWeight(desc.shape, point, matrices[pose], desc.innerRadius, desc.outerRadius);
    }
    float curved(size_t pose, Vec3 point) const { return curve(shape(pose, point)); }
};

Vec3 brushColor(const Desc& desc) {
    return srgbToLinear(desc.colorSrgb).toVec();
}

/// The height factors of a pose at a vertex: for the displacement and for the tint.
std::pair<float, float> heightFactors(const Desc& desc, const TextureProjectionVertexAttributes& heights, size_t pose,
                                      size_t vertex) {
    float displacement = desc.buildupDesc.heightScale, tinting = desc.buildupDesc.heightScale;
    // Without height values for the pose, both factors stay at the height scale. With them, the
    // texture's intensity affects the displacement alone: scale 2, height 0.5 and intensity 3 give
    // 3 for the displacement and 1 for the tint. A list that is not empty needs an entry for each
    // vertex.
    if (desc.heightTexture && pose < heights.size() && !heights[pose].empty()) {
        const float height = heights[pose][vertex];
        displacement *= height * desc.heightTexture->intensity;
        tinting *= height;
    }
    return {displacement, tinting};
}

/// Raises along a direction for each pose; `Inflate` weighs at the unmoved position and uses the vertex's normal.
void raise(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
           const TextureProjectionVertexAttributes& heights, std::span<const Vec3> directions,
           bool alongVertexNormals) {
    const PoseWeights weights(desc, poses);
    const Vec3 brush = brushColor(desc);
    parallelForRange(mesh.vertices.size(), [&](size_t vertex) {
        ColoredVertex& v = mesh.vertices[vertex];
        const Vec3 unmoved = v.position;
        forEachPose(mask, poses.size(), [&](size_t pose) {
            // Weighing at the unmoved position keeps overlapping poses from changing each other's
            // weight; otherwise each pose weighs the vertex where the previous one left it.
            const float h = weights.curved(pose, alongVertexNormals ? unmoved : v.position);
            auto [k, kc] = heightFactors(desc, heights, pose, vertex);
            // Only the displacement is reversed, so carving tints towards the brush's colour just
            // as raising does.
            if (!desc.buildupDesc.additive) k = -k;
            // The directions are indexed by vertex in one case and by pose in the other, so the
            // caller's span must match the flag.
            const Vec3 direction = alongVertexNormals ? directions[vertex] : directions[pose];
            v.position += direction * (k * (h * desc.strength) * desc.buildupDesc.displacementHeight);
            v.color = tint(v.color, brush, kc * h * desc.colorIntensity);
        });
    });
}

} // namespace

void deformMorvane(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, std::span<const Vec3> planeNormals) {
    raise(desc, poses, mask, mesh, heights, planeNormals, false);
}

void deformInflate(const Desc& desc, std::span<const Pose>, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, std::span<const Vec3> vertexNormals) {
    // The mask and the height lists refer to the descriptor's poses here, not to the argument.
    raise(desc, desc.deformerPoses, mask, mesh, heights, vertexNormals, true);
}

void deformBuildup(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, const PosePlanes& planes) {
    const PoseWeights weights(desc, poses);
    const Vec3 brush = brushColor(desc);
    const bool additive = desc.buildupDesc.additive;
    parallelForRange(mesh.vertices.size(), [&](size_t vertex) {
        ColoredVertex& v = mesh.vertices[vertex];
        forEachPose(mask, poses.size(), [&](size_t pose) {
            const Vec3 normal = planes.normals[pose];
            const float d = dot(v.position - planes.origins[pose], normal);
            // Additive buildup works only on vertices below the plane and the other kind only on
            // those above it, so with a positive factor both move towards the plane.
            if (additive ? d >= 0 : d <= 0) return;
            const float h = weights.curved(pose, v.position);
            const auto [k, kc] = heightFactors(desc, heights, pose, vertex);
            // The step is a share of the distance to the plane: at d = -4 and a total factor of
            // 0.25 the vertex rises by 1. A factor of 1 lands on the plane, and a larger one
            // passes it.
            v.position -= normal * (d * k * (h * desc.strength));
            v.color = tint(v.color, brush, kc * h * desc.colorIntensity);
        });
    });
}

void deformFlatten(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const PosePlanes& planes) {
    const PoseWeights weights(desc, poses);
    const Vec3 brush = brushColor(desc);
    // The absolute value keeps the sign of the height scale from turning flattening into pushing
    // away from the plane.
    const float k = std::abs(desc.flattenDesc.heightScale);
    parallelForRange(mesh.vertices.size(), [&](size_t vertex) {
        ColoredVertex& v = mesh.vertices[vertex];
        forEachPose(mask, poses.size(), [&](size_t pose) {
            const Vec3 normal = planes.normals[pose];
            const float d = dot(v.position - planes.origins[pose], normal);
            // The two one-sided modes skip the vertices on the far side; any other mode pulls from
            // both sides.
            if (desc.deformationMode == DeformationMode::FlattenBelow && d >= 0) return;
            if (desc.deformationMode == DeformationMode::FlattenAbove && d <= 0) return;
            const float h = weights.curved(pose, v.position);
            v.position -= normal * (d * k * (h * desc.strength));
            v.color = tint(v.color, brush, k * h * desc.colorIntensity);
        });
    });
}

void deformCrease(const Desc& desc, std::span<const Pose>, uint32_t mask, MeshPosColor& mesh,
                  const PosePlanes& planes) {
    const std::span<const Pose> poses = desc.deformerPoses;
    const PoseWeights weights(desc, poses);
    const float side = desc.creaseDesc.additive ? 1.0f : -1.0f;
    const float width = desc.outerRadius;
    // How deep a full-strength crease cuts, in multiples of its height scale.
    constexpr float kDepthGain = 50;
    /// The crease's line lies this share of its width beyond the plane, on the side that it moves to.
    constexpr float kLineOffset = 0.3f;
    parallelForRange(mesh.vertices.size(), [&](size_t vertex) {
        ColoredVertex& v = mesh.vertices[vertex];
        forEachPose(mask, poses.size(), [&](size_t pose) {
            // Sharpened so that only the middle of the footprint cuts.
            const float base = std::pow(weights.shape(pose, v.position), 32.0f);
            const Vec3 normal = planes.normals[pose];
            const Vec3 centre = planes.origins[pose] + normal * (side * kLineOffset * width);
            const float along = dot(v.position - centre, normal);
            // Removing the part along the normal leaves the distance from the axis that runs
            // through the centre along the normal.
            const float r = length(v.position - normal * along - centre);
            const float a = 1 - std::clamp(r / width, 0.0f, 1.0f);
            // The profile is 1 on the axis and 0 from the width outwards, and falls steeply
            // between: at half the width it is 1 - sqrt(0.75), about 0.13, and its square below is
            // about 0.018.
            const float profile = 1 - std::sqrt(1 - a * a);
            v.position +=
                normal * ((side * desc.creaseDesc.heightScale) * base * profile * profile * desc.strength * kDepthGain);
        });
    });
}

void deformSmooth(const Desc& desc, std::span<const Pose>, uint32_t mask, MeshPosColor& mesh) {
    const std::span<const Pose> poses = desc.deformerPoses;
    const PoseWeights weights(desc, poses);
    const size_t count = mesh.vertices.size();
    std::vector<float> weight(count, 0);
    std::vector<Vec3> positions(count);
    std::vector<Vec4> colors(count);
    for (size_t i = 0; i < count; ++i) {
        const ColoredVertex& v = mesh.vertices[i];
        // Overlapping poses count by the strongest, not by their sum, so the weight does not grow
        // with the number of poses.
        forEachPose(mask, poses.size(),
                    [&](size_t pose) { weight[i] = std::max(weight[i], weights.curved(pose, v.position)); });
        // The passes work on float copies, so colours are not rounded to 8 bits between passes and
        // the mesh is written only at the end.
        positions[i] = v.position;
        colors[i] = Vec4(decodeColor(v.color), float(v.color >> 24) / 255);
    }

    std::vector<Vec3> positionSums(count);
    std::vector<Vec4> colorSums(count);
    std::vector<uint32_t> neighbours(count);
    // Past 2^24 a float budget would no longer shrink by a whole pass, and the loop would never end.
    const float asked = float(desc.smoothDesc.numLaplacianIterations) * desc.strength;
    for (float budget = std::min(asked, float(kMostSmoothingPasses)); budget > 0;) {
        // Whole passes come first and a partial one takes the remainder: 3 iterations at strength
        // 0.5 make one full pass and one of 0.5.
        const float step = std::min(1.0f, budget);
        budget -= step;
        std::ranges::fill(positionSums, Vec3());
        std::ranges::fill(colorSums, Vec4());
        std::ranges::fill(neighbours, 0);
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            // Each corner receives the one before it in its triangle. In a closed, consistently
            // wound mesh each edge runs once in each direction, so each neighbour counts once.
            // Triangles influence each other only through shared indices, which `weldVertices`
            // creates for coinciding vertices.
            for (int corner = 0; corner < 3; ++corner) {
                const uint32_t from = mesh.indices[t + size_t(corner)];
                const uint32_t to = mesh.indices[t + size_t((corner + 1) % 3)];
                positionSums[to] += positions[from];
                colorSums[to] += colors[from];
                ++neighbours[to];
            }
        }
        // Vertices move only after all sums are complete, so the result does not depend on their
        // order within a pass.
        for (size_t i = 0; i < count; ++i) {
            // A vertex that no triangle uses has no average to move to, and dividing by its count
            // would fail.
            if (neighbours[i] == 0) continue;
            const float share = step * weight[i];
            const float inverse = 1.0f / float(neighbours[i]);
            positions[i] += (positionSums[i] * inverse - positions[i]) * share;
            colors[i] += (colorSums[i] * inverse - colors[i]) * share;
        }
    }

    const SmoothEffect effect = desc.smoothDesc.effect;
    for (size_t i = 0; i < count; ++i) {
        ColoredVertex& v = mesh.vertices[i];
        if (effect != SmoothEffect::Color) v.position = positions[i];
        if (effect != SmoothEffect::Shape) {
            // Alpha is stored linearly, without the gamma of the colour channels.
            const uint32_t alpha = uint32_t(std::clamp(colors[i].w, 0.0f, 1.0f) * 255 + 0.5f) & 0xff;
            v.color = encodeColor(colors[i].xyz(), alpha);
        }
    }
}

std::vector<Vec3> computePerVertexNormals(const MeshPosColor& mesh, const SculptState& state) {
    std::vector<Vec3> normals(mesh.vertices.size());
    parallelForRange(mesh.vertices.size(), [&](size_t i) {
        const Vec3 p = mesh.vertices[i].position;
        // Rounding down rather than towards zero keeps negative coordinates in their own voxel:
        // -0.5 belongs to voxel -1, not 0.
        const Vec3i voxel(int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z)));
        Vec3 gradient;
        for (int axis = 0; axis < 3; ++axis) {
            Vec3i step;
            step[axis] = 1;
            // Central differences of the distance field; the missing factor of one half cancels
            // when the gradient is normalized. The normal points to where the distance grows.
            gradient[axis] = state.blocks.distance(voxel + step) - state.blocks.distance(voxel - step);
        }
        const Vec3 normal = gradient * (1 / length(gradient));
        // A flat field gives a gradient of length 0 and so a normal that is not finite, which is
        // replaced by the y axis.
        normals[i] = isFinite(normal) ? normal : Vec3(0, 1, 0);
    });
    return normals;
}

MeshPosColor weldVertices(const MeshPosColor& mesh) {
    std::unordered_map<Vec3, uint32_t, Vec3Hash> numbers;
    numbers.reserve(mesh.vertices.size());
    std::vector<uint32_t> remap(mesh.vertices.size());
    // Vertices are numbered by first appearance, and only exactly equal positions merge: positions
    // A, B, A give 0, 1, 0.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        remap[i] = numbers.try_emplace(mesh.vertices[i].position, uint32_t(numbers.size())).first->second;

    MeshPosColor welded;
    welded.vertices.resize(numbers.size());
    // Where vertices merge, the last one written wins, so its colour is the one kept.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        welded.vertices[remap[i]] = mesh.vertices[i];
    welded.indices.reserve(mesh.indices.size());
    for (const uint32_t index : mesh.indices)
        welded.indices.push_back(remap[index]);
    return welded;
}

// Adds one mesh to sums begun elsewhere, so several meshes can share one average. The cursor and
// scale are in the vertices' space, and `pose` takes positions and normals to the space of the
// sums. There must be a normal for each vertex.
PlaneSums accumulatePlaneSums(PlaneSums sums, const Pose& pose, Vec3 cursor, float scale, float areaRadius,
                              float normalRadius, std::span<const ColoredVertex> vertices,
                              std::span<const Vec3> normals) {
    const float positionRadius = scale * areaRadius, normalReach = scale * normalRadius;
    float nearest = std::numeric_limits<float>::max();
    Vec3 closest;
    for (const ColoredVertex& vertex : vertices) {
        const float distance = length(vertex.position - cursor);
        if (distance <= positionRadius) {
            sums.positionSum += pose.transformPoint(vertex.position);
            ++sums.positionCount;
        }
        // The closest vertex is sought among all of them, even beyond the position radius.
        if (distance < nearest) {
            nearest = distance;
            closest = vertex.position;
        }
    }
    // Normals are gathered around the closest vertex rather than the cursor, so a cursor hovering
    // off the surface still finds some. That vertex is known only after the first loop has ended.
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (length(vertices[i].position - closest) > normalReach) continue;
        sums.normalSum += pose.transformDirection(normals[i]);
        ++sums.normalCount;
    }
    return sums;
}

} // namespace morvane::SurfaceDeformation
