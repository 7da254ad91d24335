/*
 * Splits a facet budget among a scene's meshes and applies per-instance scale factors that can be
 * undone. `compute_mesh_weights` turns areas or facet counts into shares. `bake_scaling` and
 * `unbake_scaling` form a pair: the first hides the old transform and user data inside the
 * instance's own user data, and the second takes them out again, so that field must not be
 * overwritten in between.
 */
#include "libs/veltrix/scene/SceneUtils.h"

#include <any>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::scene {

namespace internal {
namespace {

/// What `bake_scaling` keeps in an instance's user data.
struct UserData {
    // Stored whole rather than recovered by dividing, so the restore is exact and works even for a
    // factor of 0.
    AffineTransform previous_transform;
    // May itself hold a `UserData`, so bakes nest: two bakes are undone by two unbakes, the latest
    // first.
    std::any previous_user_data;
};

} // namespace

SimpleScene32f3 bake_scaling(SimpleScene32f3 scene, const std::vector<float>& per_instance_scaling) {
    VELTRIX_ASSERT_MSG(per_instance_scaling.size() == scene.compute_num_instances(),
                       "Per-instance scaling vector must have the same size as the total number of instances in the "
                       "scene.");
    size_t k = 0;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i) {
        for (uint32_t j = 0; j < scene.get_num_instances(i); ++j) {
            // `k` runs on across meshes. If mesh 0 has two instances, factor 2 belongs to the
            // first instance of mesh 1.
            const float s = per_instance_scaling[k++];
            MeshInstance32f3& instance = scene.ref_instance(i, j);
            instance.user_data = UserData{instance.transform, std::move(instance.user_data)};
            // The translation column is left alone, so the instance grows about its own origin and
            // stays in place.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    instance.transform.at(r, c) *= s;
            logger().debug("Baking scaling factor {} into mesh {}, instance {}", s, i, j);
        }
    }
    return scene;
}

SimpleScene32f3 unbake_scaling(SimpleScene32f3 scene) {
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i) {
        for (uint32_t j = 0; j < scene.get_num_instances(i); ++j) {
            MeshInstance32f3& instance = scene.ref_instance(i, j);
            // The pointer form of `any_cast` yields null on a type mismatch instead of throwing,
            // which lets the assertion name the instance.
            UserData* data = std::any_cast<UserData>(&instance.user_data);
            VELTRIX_ASSERT_MSG(
                data, fmt::format("Cannot unbake scaling for instance {} of mesh {}. No previous transform was found.",
                                  j, i));
            instance.transform = data->previous_transform;
            // Moved to a local first, because assigning to `user_data` destroys the `UserData`
            // that `data` points into.
            std::any previous = std::move(data->previous_user_data);
            instance.user_data = std::move(previous);
        }
    }
    return scene;
}

} // namespace internal

namespace {

/// The area the mesh covers when its vertices go through `transform`.
float transformed_area(const SurfaceMesh<float, uint32_t>& mesh, const AffineTransform& transform) {
    // The area is computed through a facet attribute written to the mesh, so a copy keeps the
    // scene's mesh unchanged.
    SurfaceMesh<float, uint32_t> copy = mesh;
    compute_facet_area(copy, transform, {.output_attribute_name = "@facet_transformed_area", .use_signed_area = true});
    return compute_mesh_area(copy, {.input_attribute_name = "@facet_transformed_area", .use_signed_area = true});
}

void normalize(std::vector<double>& weights) {
    double sum = 0;
    for (const double w : weights)
        sum += w;
    // If all weights are zero they stay zero, which avoids dividing by zero; otherwise 3 and 1
    // become 0.75 and 0.25.
    if (sum > 0)
        for (double& w : weights)
            w /= sum;
}

} // namespace

std::vector<double> compute_mesh_weights(const SimpleScene32f3& scene, FacetAllocationStrategy strategy) {
    const uint32_t n = scene.get_num_meshes();
    std::vector<double> weights(n, 0);
    switch (strategy) {
        case FacetAllocationStrategy::Equal:
            for (double& w : weights)
                w = 1.0 / double(n ? n : 1);
            return weights;
        case FacetAllocationStrategy::ByTransformedArea:
            for (uint32_t i = 0; i < n; ++i) {
                // The largest instance counts, not the sum: areas 2 and 5 give 5. A mesh without
                // instances keeps 0 and so gets no share.
                float largest = 0;
                scene.foreach_instances_for_mesh(i, [&](const MeshInstance32f3& instance) {
                    largest = std::max(largest, transformed_area(scene.get_mesh(i), instance.transform));
                });
                weights[i] = double(largest);
            }
            normalize(weights);
            return weights;
        case FacetAllocationStrategy::ByFacetCount:
            for (uint32_t i = 0; i < n; ++i)
                weights[i] = double(scene.get_mesh(i).get_num_facets());
            normalize(weights);
            return weights;
        case FacetAllocationStrategy::Synchronized:
            throw std::runtime_error(
                "Simplification code using a synchronized facet allocation strategy should not call "
                "`compute_mesh_weights()`.");
    }
    // Reached only by a value that is not one of the enumerators.
    return {};
}

} // namespace veltrix::scene
