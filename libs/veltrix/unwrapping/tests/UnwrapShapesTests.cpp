/*
 * Unwraps generated shapes and one mesh read from disk, then judges the "st" UVs by what
 * measure_layout finds in them, with no stored coordinates to compare against. The usual path is
 * make a mesh, wrap it with single_scene, call tovafold::unwrap_scene, and check the Layout
 * against thresholds. Some tests also write the layout as a PNG and print the figures, so that a
 * person can look at a result that passes. Other tests cover how texture sets share out tiles, the
 * other segmentation modes, progress and cancelling, and the effect of relaxation on density. The
 * tests share no mutable state and can run in any order.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/unwrapping/Unwrap.h"
#include "libs/veltrix/unwrapping/tests/UnwrapMeshes.h"

using namespace veltrix;
using namespace veltrix::fixtures;

namespace {

// An absolute path outside the source tree, so the bunny test needs this model installed on the
// machine that runs it.
constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";

// Holds a maker instead of a finished mesh, so a shape is built when its turn in the loop comes. A
// lambda converts to this plain function pointer only if it captures nothing.
struct Shape {
    const char* name;
    Mesh (*make)();
};

// Uses EXPECT throughout, so one run reports all the bounds a layout misses, and the trace names
// the shape each failure belongs to. The chart count is bounded on both sides: under 10 or over 99
// fails even where stretch and overlap are fine. The bounds on coverage and stretch are
// thresholds, not expected values, so a better packing still passes.
void expect_sound(const Layout& layout, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(layout.finite);
    EXPECT_EQ(layout.flipped, 0);
    EXPECT_EQ(layout.overlapping_cells, 0);
    EXPECT_GE(layout.charts, 10);
    EXPECT_LE(layout.charts, 99);
    EXPECT_GE(layout.coverage, 0.5);
    EXPECT_GE(layout.area_below_stretch_2, 0.95);
    EXPECT_EQ(layout.tiles, 1);
}

} // namespace

TEST(UnwrapShapes, SphereTorusAndRoundedBoxGetFewCompactChartsWithLittleStretch) {
    const Shape shapes[] = {
        {"sphere", [] { return icosphere(4); }},
        {"torus", [] { return torus(96, 32); }},
        {"rounded box", [] { return rounded_box(24, 0.3f); }},
    };
    for (const Shape& shape : shapes) {
        const auto result = tovafold::unwrap_scene(single_scene(shape.make()), export_options(), {});
        // Asserted, not expected, because get_mesh(0) below needs a mesh to be there.
        ASSERT_EQ(result.get_num_meshes(), 1u);
        const Mesh& mesh = result.get_mesh(0);
        ASSERT_TRUE(mesh.has_attribute("st"));
        const Layout layout = measure_layout(mesh, "st");
        expect_sound(layout, shape.name);
        std::string file = std::string("unwrap-") + shape.name + ".png";
        // Keeps spaces out of the file name: "rounded box" gives "unwrap-rounded-box.png".
        std::replace(file.begin(), file.end(), ' ', '-');
        const std::string picture = write_layout_png(file, {&mesh}, 1);
        std::printf("%s: %lld charts, coverage %.3f, %.3f of the area under stretch 2; layout in %s\n", shape.name,
                    (long long)layout.charts, layout.coverage, layout.area_below_stretch_2, picture.c_str());
    }
}

// Checks the same limits as expect_sound except the chart count, which is printed without a bound,
// and the tile count.
TEST(UnwrapShapes, BunnyIsUnwrappedSoundly) {
    const auto result = tovafold::unwrap_scene(single_scene(read_obj(kBunny)), export_options(), {});
    const Layout layout = measure_layout(result.get_mesh(0), "st");
    EXPECT_TRUE(layout.finite);
    EXPECT_EQ(layout.flipped, 0);
    EXPECT_EQ(layout.overlapping_cells, 0);
    EXPECT_GE(layout.coverage, 0.5);
    EXPECT_GE(layout.area_below_stretch_2, 0.95);
    const std::string picture = write_layout_png("unwrap-bunny.png", {&result.get_mesh(0)}, 1);
    std::printf("bunny: %lld charts, coverage %.3f, %.3f of the area under stretch 2; layout in %s\n",
                (long long)layout.charts, layout.coverage, layout.area_below_stretch_2, picture.c_str());
}

TEST(UnwrapShapes, EachTextureSetPacksIntoATileOfItsOwn) {
    scene::SimpleScene32f3 scene;
    scene.add_instance({scene.add_mesh(icosphere(3)), {}, {}});
    scene.add_instance({scene.add_mesh(torus(48, 16)), {}, {}});
    tovafold::SceneOptions scene_options;
    // Ids go by mesh index: mesh 0, the sphere, is in set 7 and mesh 1, the torus, in set 3. The
    // ids run against the mesh order on purpose of the check below, since packing in mesh order
    // would swap the two tiles.
    scene_options.texture_set_ids = {7, 3};
    const auto result = tovafold::unwrap_scene(std::move(scene), export_options(2), scene_options);
    const Layout sphere = measure_layout(result.get_mesh(0), "st");
    const Layout ring = measure_layout(result.get_mesh(1), "st");
    // Sets in ascending order: set 3 (the torus) takes tile 0, set 7 (the sphere) tile 1.
    EXPECT_EQ(ring.first_tile, 0);
    // An equal first and last tile means that no corner of the mesh strays into a neighbouring
    // tile.
    EXPECT_EQ(ring.last_tile, 0);
    EXPECT_EQ(sphere.first_tile, 1);
    EXPECT_EQ(sphere.last_tile, 1);
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(sphere.overlapping_cells + ring.overlapping_cells, 0);
    write_layout_png("unwrap-two-sets.png", {&result.get_mesh(0), &result.get_mesh(1)}, 2);

    // A tile more goes to the set with the most area, the sphere's, whose charts then spread over both its tiles
    // at one density.
    scene::SimpleScene32f3 spread;
    // The first scene was moved into the unwrap, so the same two meshes are built again under the
    // same mesh indices, which scene_options still relies on.
    spread.add_instance({spread.add_mesh(icosphere(3)), {}, {}});
    spread.add_instance({spread.add_mesh(torus(48, 16)), {}, {}});
    const auto three = tovafold::unwrap_scene(std::move(spread), export_options(3), scene_options);
    const Layout wide = measure_layout(three.get_mesh(0), "st");
    EXPECT_EQ(wide.tiles, 2);
    EXPECT_EQ(wide.first_tile, 1);
    EXPECT_EQ(wide.last_tile, 2);
    EXPECT_EQ(wide.overlapping_cells, 0);
    // The torus stays in tile 0 alone, which leaves tiles 1 and 2 to the sphere.
    EXPECT_EQ(measure_layout(three.get_mesh(1), "st").last_tile, 0);
    write_layout_png("unwrap-udim.png", {&three.get_mesh(0), &three.get_mesh(1)}, 3);
    const std::vector<double> density = tile_densities(three.get_mesh(0), "st");
    // Guards the two lookups below: the sphere must have one density for each of its two tiles.
    ASSERT_EQ(density.size(), 2u);
    // Compares the tiles by ratio, so the 5% tolerance holds whatever the density itself is.
    EXPECT_NEAR(density[0] / density[1], 1.0, 0.05);

    // The ids stay 7 and 3 and only the tile count drops, to 1. Two sets cannot each have a tile
    // of their own then, so the call has to fail instead of putting both in one.
    tovafold::SceneOptions too_many = scene_options;
    scene::SimpleScene32f3 again;
    again.add_mesh(icosphere(1));
    again.add_mesh(icosphere(1));
    EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(again, export_options(1), too_many); }),
              "Call to tovafold_unwrap returned with an error: invalid input");
}

TEST(UnwrapShapes, TheOtherSegmentationsGiveSoundLayoutsToo) {
    struct Case {
        const char* name;
        tovafold::SegmentationMode mode;
        bool fast;
    };
    for (const Case& c : {Case{"fast", tovafold::SegmentationMode::Default, true},
                          Case{"hard edge", tovafold::SegmentationMode::HardEdge, false}}) {
        SCOPED_TRACE(c.name);
        tovafold::UnwrapOptions options = export_options();
        options.segmentation_mode = c.mode;
        options.fast_mode = c.fast;
        const auto result = tovafold::unwrap_scene(single_scene(rounded_box(16, 0.2f)), options, {});
        const Layout layout = measure_layout(result.get_mesh(0), "st");
        EXPECT_TRUE(layout.finite);
        EXPECT_EQ(layout.flipped, 0);
        EXPECT_EQ(layout.overlapping_cells, 0);
        // A lower bound only, as rounded edges leave the number of charts open. The sharp box
        // below has an exact count.
        EXPECT_GE(layout.charts, 6);
    }
    // A sharp box of 8 × 8 cells a side falls apart along its creases into its six sides.
    tovafold::UnwrapOptions hard = export_options();
    hard.segmentation_mode = tovafold::SegmentationMode::HardEdge;
    const auto box = tovafold::unwrap_scene(single_scene(rounded_box(8, 0.0f)), hard, {});
    EXPECT_EQ(measure_layout(box.get_mesh(0), "st").charts, 6);
}

// Runs one large mesh twice: first to the end, recording the progress reports, then with a cancel
// raised from inside the callback.
TEST(UnwrapShapes, SixtyThousandQuadsReportProgressAndStopOnCancel) {
    const Mesh mesh = torus(300, 200);
    ASSERT_EQ(mesh.get_num_facets(), 60000u);
    std::vector<std::string> stages;
    float last = -1.0f;
    bool monotonic = true;
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        tovafold::unwrap_scene(single_scene(mesh), export_options(), {}, [&](const std::string& stage, float progress) {
            // A new stage name restarts the comparison at -1, so progress may fall back to 0
            // between stages but not within one. A stage that came back after another would be
            // listed again and break the exact list expected below.
            if (stages.empty() || stages.back() != stage) {
                stages.push_back(stage);
                last = -1.0f;
            }
            // Equal values in a row are allowed. One step back makes the flag false for the rest
            // of the run.
            monotonic = monotonic && progress >= last;
            last = progress;
        });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_THAT(stages, testing::ElementsAre("Unwrap: Seaming", "Unwrap: Parameterization", "Unwrap: Packing",
                                             "Unwrap: Completed"));
    EXPECT_TRUE(monotonic);
    const Layout layout = measure_layout(result.get_mesh(0), "st");
    EXPECT_EQ(layout.flipped, 0);
    EXPECT_EQ(layout.overlapping_cells, 0);
    // The time is printed but not checked, so a slow machine does not fail the test.
    std::printf("60000 quads unwrapped in %.2f s: %lld charts, coverage %.3f\n", seconds, (long long)layout.charts,
                layout.coverage);

    // Cancelled once flattening has begun: the call returns soon with an empty scene.
    std::atomic<bool> cancel{false};
    const auto cancelled = tovafold::unwrap_scene(
        single_scene(mesh), export_options(), {},
        [&](const std::string& stage, float) {
            // The flag is raised by the unwrap's own report, so the cancel arrives at a known
            // stage without a second thread or a timer.
            if (stage == "Unwrap: Parameterization") cancel = true;
        },
        &cancel);
    EXPECT_EQ(cancelled.get_num_meshes(), 0u);
}

TEST(UnwrapShapes, RelaxationEvensOutTheConformalMapsDensity) {
    // The unary + turns each lambda into a plain function pointer. Without it the two have
    // different types and the braced list would not compile.
    for (const auto& make : {+[] { return icosphere(4); }, +[] { return rounded_box(24, 0.3f); }}) {
        tovafold::UnwrapOptions conformal = export_options();
        // Leaves out the relaxation, so the two runs differ in this option alone. make() is called
        // for each run and gives both the same shape.
        conformal.alternate_parameterization = true;
        const double relaxed =
            measure_layout(tovafold::unwrap_scene(single_scene(make()), export_options(), {}).get_mesh(0), "st")
                .mean_log_stretch;
        const double plain =
            measure_layout(tovafold::unwrap_scene(single_scene(make()), conformal, {}).get_mesh(0), "st")
                .mean_log_stretch;
        std::printf("mean |log area stretch|: relaxed %.4f, conformal only %.4f\n", relaxed, plain);
        // Compares the two runs with each other, not with a fixed figure. The measure takes the
        // absolute value of the logarithm, so an area stretched twofold counts as much as one
        // shrunk to half.
        EXPECT_LT(relaxed, plain);
    }
}
