#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrix::tovafold {

/// How the meshes are cut into charts.
enum class SegmentationMode : int32_t {
    /// Disc-shaped charts grown over whole polygons within a cone of normals.
    Default = 0,
    /// Charts from clustering the facet normals: quicker, more charts.
    Fast = 1,
    /// Charts bounded by the mesh's creases, grown further where a region is too curved.
    HardEdge = 2,
};

/// Splits charts that flatten long and thin.
struct ElongatedIslands {
    /// Largest ratio of a flattened chart's long side to its short side.
    float max_aspect_ratio = 20.0f;
    /// Largest squared boundary length over 4π times the area (1 for a round disc).
    float max_boundary_ratio = 10.0f;

    friend bool operator==(const ElongatedIslands&, const ElongatedIslands&) = default;
};

/// The crease cuts of Hard Edge mode.
struct TriplanarSeamer {
    /// An edge whose two facet normals have a cosine below this is a seam.
    float crease_cosine = 0.97f;
    /// A region between creases with fewer facets joins its neighbour across its longest crease.
    int32_t min_region_facets = 7;
    /// 1: charts also grow within each region by the normal cone; 0: each region is one chart until it fails.
    int32_t grow_within_regions = 1;

    friend bool operator==(const TriplanarSeamer&, const TriplanarSeamer&) = default;
};

struct SegmentationOptions {
    /// When not empty, the charts are those of this UV attribute of each mesh, and its UVs are kept.
    std::string_view input_uv_attribute_name;
    /// Splits charts that fold over, overlap themselves or stretch too much, until they do not.
    bool enable_partition_chart = true;
    std::optional<ElongatedIslands> elongated_islands = ElongatedIslands{};
    std::optional<TriplanarSeamer> triplanar_seamer = TriplanarSeamer{};
};

struct UnwrapOptions {
    SegmentationMode segmentation_mode = SegmentationMode::Default;
    /// Fast mode; allowed only with `SegmentationMode::Default`.
    bool fast_mode = false;
    SegmentationOptions segmentation;
    /// Keeps the conformal flattening without the as-rigid-as-possible relaxation.
    bool alternate_parameterization = false;
    /// Orientations tried for each chart when packing, evenly spaced over a full turn (4: quarter turns).
    int32_t packing_int_option = 4;
    /// The gap kept around each chart, as a fraction of a tile's side (at least one packing cell).
    float packing_float_option = 0.001f;
    /// Tiles available, numbered like UDIM tiles: tile t spans [t mod 10, +1) × [t div 10, +1). Each texture set, in
    /// ascending order of id, packs into a tile of its own; further tiles go one at a time to the set with the most
    /// chart area per tile, whose charts then spread over its tiles at one density. Fewer tiles than sets is an error.
    int32_t num_uv_tiles = 0;
    /// The least length of a chart's longer side, as a fraction of a tile's side: a smaller chart is enlarged to it,
    /// so that islands stay large enough to paint. Absent: every chart keeps the common texel density.
    std::optional<float> minimum_island_scale;
    /// True: each mesh is unwrapped once and its instances share the UVs; false: each instance is unwrapped on its
    /// own and becomes a mesh of its own.
    bool share_uvs_across_instances = true;
    /// A float attribute of three channels with vertex or indexed elements; empty for none.
    std::string_view input_normal_attribute_name;
    /// The UV attribute that receives the result; must not be empty.
    std::string_view output_attribute_name;
};

struct SceneOptions {
    /// One texture set per mesh, or empty for all in set 0.
    std::vector<uint32_t> texture_set_ids;
    /// One scale factor per instance, applied to the transforms while unwrapping; empty for none.
    std::vector<float> per_instance_scaling;
};

} // namespace veltrix::tovafold
