/*
 * Unwraps a whole scene by handing it to the C engine and writing the resulting UVs into a new
 * scene. unwrap_scene translates the options into engine records, wraps meshes and placements as
 * instances with output buffers, runs the engine and collects the buffers into mesh copies. The
 * two callbacks share one context, through which they log, forward progress and answer whether to
 * stop. The engine sees raw pointers into the options, the parameters and the wrapper, so all of
 * these must stay alive and in place during the call.
 */
#include "libs/veltrix/unwrapping/Unwrap.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/attributes/MergeIndexedAttributeValues.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/scene/SceneUtils.h"
#include "libs/veltrix/unwrapping/internal/TovafoldLibrary.h"
#include "libs/veltrix/unwrapping/internal/TovafoldMeshData.h"

namespace veltrix::tovafold {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Scene = scene::SimpleScene32f3;
using internal::TovafoldMeshData;

// Indexed by the engine's stage numbers, which on_progress clamps to the range 0 to 4.
constexpr const char* kStageNames[] = {"Unstarted", "Seaming", "Parameterization", "Packing", "Completed"};

/// The records handed to the engine, and what they were built from.
struct LibraryParameters {
    int32_t mode = 0;
    tovafold_unwrap_seaming_parameters seaming{};
    tovafold_unwrap_parameterization_parameters parameterization{};
    tovafold_unwrap_packing_parameters packing{};
    // Points at the three sibling records above, so a copy of this struct would still refer to the
    // original's members. That is why build_parameters fills it in place.
    tovafold_unwrap_parameters parameters{};
};

// True when the value differs from the default, including when just one of the two is present. The
// second test dereferences both only after the first has shown that they are present or absent
// together.
template <typename Record>
bool specified(const std::optional<Record>& value, const std::optional<Record>& standard) {
    return value.has_value() != standard.has_value() || (value && !(*value == *standard));
}

void build_parameters(const UnwrapOptions& options, LibraryParameters& out) {
    // Starting from the engine's defaults gives sensible values to the fields that no option sets.
    std::memcpy(&out.seaming, tovafold_unwrap_get_default_seaming_parameters(), sizeof(out.seaming));
    std::memcpy(&out.parameterization, tovafold_unwrap_get_default_parameterization_parameters(),
                sizeof(out.parameterization));
    if (options.alternate_parameterization) out.parameterization.backend = 1;
    std::memcpy(&out.packing, tovafold_unwrap_get_default_packing_parameters(), sizeof(out.packing));
    out.packing.margin = options.packing_float_option;
    out.packing.rotations = options.packing_int_option;
    out.packing.num_tiles = options.num_uv_tiles;
    // Points into the options rather than at a copy, so they must outlive the engine call.
    if (options.minimum_island_scale) out.packing.minimum_island_scale = &*options.minimum_island_scale;

    // Fast mode is a switch of its own that replaces the segmentation mode, so combining it with a
    // mode other than Default is a contradiction.
    const bool is_unwrap_options_valid = !options.fast_mode || options.segmentation_mode == SegmentationMode::Default;
    VELTRIX_ASSERT(is_unwrap_options_valid);
    const SegmentationMode mode = options.fast_mode ? SegmentationMode::Fast : options.segmentation_mode;
    const SegmentationOptions& segmentation = options.segmentation;
    // Default-constructed options serve as the yardstick for whether the caller changed a setting.
    const SegmentationOptions standard;
    const bool elongated_specified = specified(segmentation.elongated_islands, standard.elongated_islands);
    const bool triplanar_specified = specified(segmentation.triplanar_seamer, standard.triplanar_seamer);
    // Naming an input UV attribute imports the charts instead of cutting them. The seaming record
    // then keeps the engine's defaults, and settings that differ from their defaults merely cause
    // warnings.
    if (!segmentation.input_uv_attribute_name.empty()) {
        out.parameters.seaming_method = 2;
        if (!segmentation.enable_partition_chart)
            logger().warn(
                "tovafold::SegmentationOptions::enable_partition_chart is specified, but it will be ignored "
                "when UV seams are imported");
        if (elongated_specified)
            logger().warn(
                "tovafold::SegmentationOptions::elongated_islands is specified, but it will be ignored when "
                "UV seams are imported");
        if (triplanar_specified)
            logger().warn(
                "tovafold::SegmentationOptions::triplanar_seamer is specified, but it will be ignored when "
                "UV seams are imported");
        if (!options.input_normal_attribute_name.empty())
            logger().warn(
                "tovafold::UnwrapOptions::input_normal_attribute_name is specified, but it will be ignored "
                "when UV seams are imported");
    } else {
        out.parameters.seaming_method = 0;
        out.seaming.partition_charts = segmentation.enable_partition_chart ? 1 : 0;
        out.seaming.split_elongated = segmentation.elongated_islands ? 1 : 0;
        // Without elongated_islands the splitting is switched off, and the two ratios keep the
        // engine's defaults.
        if (segmentation.elongated_islands) {
            out.seaming.max_aspect_ratio = segmentation.elongated_islands->max_aspect_ratio;
            out.seaming.max_boundary_ratio = segmentation.elongated_islands->max_boundary_ratio;
        }
        // An absent seamer is replaced by the defaults of TriplanarSeamer, which overwrite the
        // engine's own values for these three fields.
        const TriplanarSeamer triplanar = segmentation.triplanar_seamer.value_or(TriplanarSeamer{});
        out.seaming.crease_cosine = triplanar.crease_cosine;
        out.seaming.min_region_facets = triplanar.min_region_facets;
        out.seaming.grow_within_regions = triplanar.grow_within_regions;
        if (mode != SegmentationMode::Default && !segmentation.enable_partition_chart)
            logger().warn(
                "tovafold::SegmentationOptions::enable_partition_chart is specified, but it will be ignored "
                "in {} mode",
                mode == SegmentationMode::Fast ? "Fast" : "Hard Edge");
        if (mode == SegmentationMode::Fast && elongated_specified)
            logger().warn(
                "tovafold::SegmentationOptions::elongated_islands is specified, but it will be ignored in "
                "Fast mode");
        if (mode != SegmentationMode::HardEdge && triplanar_specified)
            logger().warn(
                "tovafold::SegmentationOptions::triplanar_seamer is specified, but it will be ignored in {} "
                "mode",
                mode == SegmentationMode::Fast ? "Fast" : "Default");
    }
    // The enum value crosses the C interface as a plain number, so its values must agree with the
    // modes 0 to 2 that the engine accepts.
    out.mode = int32_t(mode);
    out.parameters.seaming = &out.seaming;
    out.parameters.parameterization = &out.parameterization;
    out.parameters.packing = &out.packing;
}

/// The scene in the engine's form; lives for one unwrap.
class TovafoldSceneWrapper {
public:
    // Builds either one instance per placement, each with its own transform and buffer, or one per
    // mesh whose UVs all placements share. Meshes without facets get no instance in either case.
    TovafoldSceneWrapper(const Scene& scene, bool per_instance, std::string_view uv_name, std::string_view normal_name,
                         const std::vector<uint32_t>& texture_set_ids)
        : m_scene(scene), m_per_instance(per_instance) {
        VELTRIX_ASSERT_MSG(
            texture_set_ids.empty() || texture_set_ids.size() == static_cast<size_t>(m_scene.get_num_meshes()),
            "Number of texture set ids must match the number of meshes in the scene.");
        const uint32_t num_meshes = scene.get_num_meshes();
        m_mesh_data.resize(num_meshes);
        for (uint32_t i = 0; i < num_meshes; ++i) {
            const Mesh& mesh = scene.get_mesh(i);
            if (mesh.get_num_facets() == 0) {
                logger().warn("Empty mesh will be ignored during unwrapping (output UV attribute is not created)");
                continue;
            }
            // Heap allocation gives the mesh data a fixed address, which matters because instances
            // hold pointers to its record.
            m_mesh_data[i] = std::make_unique<TovafoldMeshData>(
                mesh, uv_name, normal_name, texture_set_ids.empty() ? 0 : int32_t(texture_set_ids[i]));
        }
        const size_t count = per_instance ? scene.compute_num_instances() : num_meshes;
        m_buffers.reserve(count);
        m_instances.reserve(count);
        // This reservation is required for correctness: instances keep pointers into m_transforms,
        // and growing the vector would leave them dangling.
        m_transforms.reserve(count);
        auto add = [&](uint32_t mesh_index, const std::array<float, 12>& transform) {
            const TovafoldMeshData& data = *m_mesh_data[mesh_index];
            // Two floats per corner, the size the engine fills.
            m_buffers.push_back(std::make_unique<float[]>(2 * size_t(data.mesh().get_num_corners())));
            m_transforms.push_back(transform);
            const float* transform_data = m_transforms.back().data();
            // The engine applies the same test but answers with a general invalid-input status;
            // asserting here catches a bad placement at its source.
            if (m_per_instance) VELTRIX_ASSERT(tovafold_unwrap_is_valid_instance_transform(transform_data) != 0);
            m_instances.push_back({&data.record(), transform_data, m_buffers.back().get()});
        };
        if (per_instance) {
            scene.foreach_instances([&](const scene::MeshInstance32f3& instance) {
                if (!m_mesh_data[instance.mesh_index]) {
                    // The null entry keeps buffer positions equal to placement positions, which
                    // collect counts on. m_instances gets no such entry and may be shorter.
                    m_buffers.push_back(nullptr);
                    return;
                }
                std::array<float, 12> transform{};
                // Stored column by column, three rows each: the y translation, row 1 of column 3,
                // lands at index 10.
                for (int column = 0; column < 4; ++column)
                    for (int row = 0; row < 3; ++row)
                        transform[size_t(column) * 3 + size_t(row)] = instance.transform.at(row, column);
                add(instance.mesh_index, transform);
            });
        } else {
            for (uint32_t i = 0; i < num_meshes; ++i) {
                if (!m_mesh_data[i]) {
                    m_buffers.push_back(nullptr);
                    continue;
                }
                // The largest scale along x among the mesh's placements.
                float squared = 0.0f;
                // The squared length of the first column is the squared scale along x. Placements
                // scaled by 2 and 3 lead to a scale of 3, so the shared chart sizes follow the
                // larger one.
                scene.foreach_instances_for_mesh(i, [&](const scene::MeshInstance32f3& instance) {
                    const float x = instance.transform.at(0, 0), y = instance.transform.at(1, 0),
                                z = instance.transform.at(2, 0);
                    squared = std::max(squared, x * x + y * y + z * z);
                });
                const float s = std::sqrt(squared);
                // A uniform scale without rotation or translation. A mesh with no placement gets s
                // = 0, an all-zero matrix that the engine's transform check accepts.
                add(i, {s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0});
            }
        }
    }

    const std::vector<tovafold_unwrap_instance>& instances() const { return m_instances; }
    bool per_instance() const { return m_per_instance; }
    bool has_data(uint32_t mesh) const { return m_mesh_data[mesh] != nullptr; }
    // The index is a placement's position in traversal order in per-instance mode and a mesh index
    // otherwise. The result is null for a mesh without facets.
    const float* buffer(size_t k) const { return m_buffers[k].get(); }

private:
    const Scene& m_scene;
    bool m_per_instance;
    std::vector<std::unique_ptr<TovafoldMeshData>> m_mesh_data;
    std::vector<std::unique_ptr<float[]>> m_buffers;
    std::vector<tovafold_unwrap_instance> m_instances;
    std::vector<std::array<float, 12>> m_transforms;
};

// Travels through the engine as user_data. A failed import and a cancellation both end with status
// 1, and import_failed lets unwrap_scene tell them apart; stage is kept for naming the stage in an
// internal-error message.
struct UnwrapCallbackContext {
    const std::function<void(const std::string&, float)>* progress;
    const std::atomic<bool>* cancel;
    int32_t seaming_method;
    bool import_failed = false;
    int64_t stage = 0;
};

// Both callbacks return this, so a cancellation takes effect at the engine's next report. A null
// cancel pointer means that the caller cannot cancel.
int32_t stop_answer(const UnwrapCallbackContext& context) {
    return context.import_failed || (context.cancel && context.cancel->load()) ? 1 : 0;
}

// Copying the bytes avoids any demand on the alignment or type of the payload. The offset has to
// match the engine's record layout.
template <typename T>
T read_at(const void* data, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(data) + offset, sizeof(T));
    return value;
}

int32_t on_progress(int32_t stage, float progress, void* user_data) {
    auto& context = *static_cast<UnwrapCallbackContext*>(user_data);
    context.stage = std::clamp<int64_t>(stage, 0, 4);
    // The pointer is set by unwrap_scene, but the function it points to may be empty and is tested
    // before the call.
    if (*context.progress) (*context.progress)(std::string("Unwrap: ") + kStageNames[context.stage], progress);
    return stop_answer(context);
}

// The payload may be read only in the cases that carry one: for events 1, 3 and 5 the engine
// passes null.
int32_t on_event(int32_t event, const void* data, void* user_data) {
    auto& context = *static_cast<UnwrapCallbackContext*>(user_data);
    switch (event) {
        case 0:
            // The 64-bit instance number fills the first eight bytes, and the count follows it.
            if (const auto discarded = read_at<uint32_t>(data, 8); discarded > 0)
                logger().warn(
                    "{} faces were discarded from mesh (almost-degenerate or form non-simple polygons). These "
                    "faces will not be unwrapped",
                    discarded);
            break;
        case 1:
            // Raising the flag makes the answer below nonzero, which ends the run at once.
            if (context.seaming_method == 2) context.import_failed = true;
            break;
        case 2:
            if (const auto status = read_at<int32_t>(data, 8); status != 0)
                logger().warn("Mesh seaming failed with exit status {}", status);
            break;
        case 4:
            if (const auto failed = read_at<uint32_t>(data, 24); failed > 0)
                logger().warn("{} out of {} charts of mesh could not be parameterized with backend {}", failed,
                              read_at<uint32_t>(data, 16), read_at<uint32_t>(data, 0));
            break;
        case 6: {
            const auto count = read_at<uint32_t>(data, 0), discarded = read_at<uint32_t>(data, 4);
            if (const auto status = read_at<int32_t>(data, 8); status != 0)
                logger().warn("Packing failed with exit status {}", status);
            else if (discarded > 0)
                logger().warn("{} out of {} islands have been discarded during packing", discarded, count);
            break;
        }
        // Here the payload is the text of the exception, valid during this call only.
        case 7:
            logger().warn("Internal error occured during {} stage of tovafold_unwrap: {}", kStageNames[context.stage],
                          static_cast<const char*>(data));
            break;
        default: break;
    }
    return stop_answer(context);
}

// Writes one value per corner with identity indices first and then lets the merge remove
// duplicates. For two triangles that share an edge with equal UVs, six values can shrink to four.
template <typename Value>
void write_uvs_as(Mesh& mesh, const float* buffer, std::string_view name) {
    const AttributeId id = veltrix::internal::find_or_create_attribute<Value>(
        mesh, name, AttributeElement::Indexed, AttributeUsage::UV, 2, veltrix::internal::ResetToDefault::No);
    auto& attribute = mesh.template ref_indexed_attribute<Value>(id);
    const uint32_t num_corners = mesh.get_num_corners();
    attribute.values().resize_elements(num_corners);
    attribute.indices().resize_elements(num_corners);
    auto values = attribute.values().ref_all();
    auto indices = attribute.indices().ref_all();
    for (uint32_t c = 0; c < num_corners; ++c) {
        indices[c] = c;
        const float* pair = buffer + 2 * size_t(c);
        const bool valid = tovafold_unwrap_is_valid_uv(pair) != 0;
        // Marks corners without a UV. Infinity equals itself while NaN does not, so marked corners
        // can still compare as equal when values are merged.
        values[2 * c] = valid ? Value(pair[0]) : std::numeric_limits<Value>::infinity();
        values[2 * c + 1] = valid ? Value(pair[1]) : std::numeric_limits<Value>::infinity();
    }
    merge_indexed_attribute_values(mesh, id);
}

// A new attribute is created as float, while an existing one keeps its float or double type; other
// types are refused instead of being converted.
void write_uvs(Mesh& mesh, const float* buffer, std::string_view name) {
    if (!mesh.has_attribute(name) || mesh.is_attribute_type<float>(name))
        write_uvs_as<float>(mesh, buffer, name);
    else if (mesh.is_attribute_type<double>(name))
        write_uvs_as<double>(mesh, buffer, name);
    else
        throw Error(fmt::format("Attribute {} is not of type float or double", name));
}

/// Refuses a mesh of which no facet received UVs: it cannot be unwrapped.
void check_unwrapped(const float* buffer, uint32_t num_corners, uint32_t mesh_index) {
    // One corner with a finite UV is enough. Meshes in which only some facets were discarded
    // therefore pass.
    for (uint32_t c = 0; c < num_corners; ++c)
        if (tovafold_unwrap_is_valid_uv(buffer + 2 * size_t(c))) return;
    throw Error(fmt::format("Mesh {} cannot be unwrapped: none of its facets has an area.", mesh_index));
}

// Copies each mesh before writing to it, so the input scene stays unchanged. Meshes without facets
// are carried over without the new UVs.
Scene collect(const Scene& input, const TovafoldSceneWrapper& wrapper, std::string_view name) {
    Scene result;
    if (!wrapper.per_instance()) {
        for (uint32_t i = 0; i < input.get_num_meshes(); ++i) {
            Mesh mesh = input.get_mesh(i);
            if (wrapper.has_data(i)) {
                check_unwrapped(wrapper.buffer(i), mesh.get_num_corners(), i);
                write_uvs(mesh, wrapper.buffer(i), name);
            }
            result.add_mesh(std::move(mesh));
        }
        // The meshes were added in their old order, so the instances' mesh indices still hold.
        input.foreach_instances([&](const scene::MeshInstance32f3& instance) { result.add_instance(instance); });
        return result;
    }
    // Counts placements in the same traversal order that the wrapper's constructor used. It
    // advances for empty meshes too, because they hold a null buffer slot.
    size_t k = 0;
    input.foreach_instances([&](const scene::MeshInstance32f3& instance) {
        Mesh mesh = input.get_mesh(instance.mesh_index);
        if (wrapper.has_data(instance.mesh_index)) {
            check_unwrapped(wrapper.buffer(k), mesh.get_num_corners(), instance.mesh_index);
            write_uvs(mesh, wrapper.buffer(k), name);
        }
        scene::MeshInstance32f3 copy = instance;
        // Each placement gets a mesh of its own: a mesh placed three times becomes three meshes.
        // One that is never placed does not appear in the result.
        copy.mesh_index = result.add_mesh(std::move(mesh));
        result.add_instance(std::move(copy));
        ++k;
    });
    return result;
}

} // namespace

// Adds a three-channel float attribute to the mesh and fills the first two channels of each row
// from the input. The name must be free, which is why TovafoldMeshData exports and deletes the old
// attribute first.
Attribute<float>& cast_uv_attribute(Mesh& mesh, std::string_view name, const Attribute<float>& input_attr) {
    VELTRIX_ASSERT(input_attr.get_usage() == AttributeUsage::UV);
    const AttributeId id = mesh.create_attribute<float>(name, input_attr.get_element_type(), AttributeUsage::Vector, 3);
    Attribute<float>& result = mesh.ref_attribute<float>(id);
    result.resize_elements(mesh.get_num_vertices());
    auto values = result.ref_all();
    // The smaller count bounds the copy, so neither attribute is read or written past its end.
    const size_t rows = std::min<size_t>(mesh.get_num_vertices(), input_attr.get_num_elements());
    for (size_t r = 0; r < rows; ++r) {
        values[3 * r] = input_attr.get(r, 0);
        values[3 * r + 1] = input_attr.get(r, 1);
    }
    return result;
}

Scene unwrap_scene(Scene scene, const UnwrapOptions& unwrap_options, const SceneOptions& scene_options,
                   std::function<void(const std::string&, float)> progress, const std::atomic<bool>* cancel) {
    if (scene.get_num_meshes() == 0) {
        logger().warn("Trying to unwrap a scene with no meshes. Returning empty scene.");
        return scene;
    }
    // Must come before the wrapper is built, since that refers to this scene and derives its
    // transforms from it. collect later reads the same baked scene, which keeps buffers and
    // placements matched.
    if (!scene_options.per_instance_scaling.empty())
        scene = scene::internal::bake_scaling(std::move(scene), scene_options.per_instance_scaling);
    VELTRIX_ASSERT(!unwrap_options.output_attribute_name.empty());
    LibraryParameters parameters;
    build_parameters(unwrap_options, parameters);
    const TovafoldSceneWrapper wrapper(scene, !unwrap_options.share_uvs_across_instances,
                                       unwrap_options.segmentation.input_uv_attribute_name,
                                       unwrap_options.input_normal_attribute_name, scene_options.texture_set_ids);
    // Filled by position: progress, cancel and seaming method. The remaining members keep their
    // initial values.
    UnwrapCallbackContext context{&progress, cancel, parameters.parameters.seaming_method};
    const auto& instances = wrapper.instances();
    const int32_t status = tovafold_unwrap(parameters.mode, instances.size(), instances.data(), &parameters.parameters,
                                           on_event, on_progress, &context);
    Scene result;
    switch (status) {
        case 0: result = collect(scene, wrapper, unwrap_options.output_attribute_name); break;
        // A failed import also arrives as a stop and is turned into an error. A real cancellation
        // gives back an empty scene, not the input.
        case 1:
            if (context.import_failed) throw Error("tovafold_unwrap could not load parameterization from input UVs");
            logger().warn("Call to tovafold_unwrap was cancelled");
            return result;
        case -1: throw Error("Call to tovafold_unwrap returned with an error: invalid result UVs");
        case -2: throw Error("Call to tovafold_unwrap returned with an error: invalid input");
        case -3: throw Error("Call to tovafold_unwrap returned with an error: internal error");
        default: throw Error(fmt::format("Call to tovafold_unwrap returned the unknown status {}", status));
    }
    // Reverses the earlier baking on the finished result, under the same condition; the cancelled
    // and failed paths have already left the function.
    if (!scene_options.per_instance_scaling.empty()) result = scene::internal::unbake_scaling(std::move(result));
    return result;
}

} // namespace veltrix::tovafold
