#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/scene/SimpleScene.h"
#include "libs/veltrix/unwrapping/UnwrapOptions.h"

namespace veltrix::fixtures {

/// A box of half-side 1 with edges rounded to `radius`, of 6 × cells² outward quads.
Mesh rounded_box(uint32_t cells, float radius);

/// What an unwrap made of one mesh's UV attribute.
struct Layout {
    bool finite = true;
    /// Fan triangles with no or negative UV area.
    int64_t flipped = 0;
    /// Cells of a 1024² grid over each tile that two triangles cover.
    int64_t overlapping_cells = 0;
    int64_t charts = 0;
    /// UV area over the tiles used.
    double coverage = 0.0;
    int64_t tiles = 0;
    /// Share of the surface whose area stretch, against the mean density, lies below 2.
    double area_below_stretch_2 = 0.0;
    /// The area-weighted mean of |log area stretch|: 0 for a layout of uniform density.
    double mean_log_stretch = 0.0;
    /// The lowest UDIM tile index (u + 10 v) of any corner, and the highest.
    int64_t first_tile = 0, last_tile = 0;
};
Layout measure_layout(const Mesh& mesh, std::string_view name);

/// Per tile used, in tile order, its UV area over the surface area of the facets in it.
std::vector<double> tile_densities(const Mesh& mesh, std::string_view name);

/// A scene of one mesh placed once, unscaled.
scene::SimpleScene32f3 single_scene(Mesh mesh);

/// Default options with the output "st" and `tiles` tiles.
tovafold::UnwrapOptions export_options(int32_t tiles = 1);

/// Writes the UV layout of the meshes' "st" in tiles [0, tiles) as a PNG, each chart in a colour of its own, to the
/// file `name` in the test's temporary folder, and returns its path.
std::string write_layout_png(const std::string& name, const std::vector<const Mesh*>& meshes, int32_t tiles);

} // namespace veltrix::fixtures
