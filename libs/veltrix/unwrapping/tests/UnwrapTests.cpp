/*
 * Pins down the contract of tovafold::unwrap_scene around the unwrapping itself: which input it
 * refuses and with what message, what it warns about, and what the returned scene holds. Most
 * tests build a small mesh, change one option or attribute, and compare either the failure_text of
 * the call or the text gathered by a LogLines object. The latter is created before the call whose
 * messages it is to hold. The rest read the "st" attribute back, directly or through
 * measure_layout. Message texts are matched literally, so rewording one in the library means
 * changing it here too.
 */
#include <any>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/unwrapping/Unwrap.h"
#include "libs/veltrix/unwrapping/tests/UnwrapMeshes.h"

using namespace veltrix;
using namespace veltrix::fixtures;
using testing::HasSubstr;
using testing::Not;

namespace {

using Scene = scene::SimpleScene32f3;

/// The cube with each side its own UV square: six imported charts.
Mesh cube_with_uv_charts() {
    Mesh mesh = cube_quads();
    std::vector<float> values;
    std::vector<uint32_t> indices;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        for (int k = 0; k < 4; ++k) {
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Taken before the two pushes, so it is the index of the value about to be added. Each
            // corner gets a value of its own and no two facets share one, which makes each cube
            // edge a seam.
            indices.push_back(uint32_t(values.size() / 2));
            // Facet f spans u from 2f to 2f + 1, so facet 1 covers 2 to 3 and facet 2 covers 4 to
            // 5. The gap of one unit keeps the squares from touching.
            values.push_back(corner[k][0] + 2.0f * float(f));
            values.push_back(corner[k][1]);
        }
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    return mesh;
}

// Puts one mesh into the scene under two instances: the first at scale 1, the second stretched
// threefold along x and moved by 5. The strings in the user data let a test tell which placement
// an instance of the result came from.
Scene placed_twice(Mesh mesh) {
    Scene scene;
    const uint32_t index = scene.add_mesh(std::move(mesh));
    scene.add_instance({index, AffineTransform::scaling(1.0f), std::any(std::string("first"))});
    AffineTransform wide;
    wide.at(0, 0) = 3.0f;
    wide.at(0, 3) = 5.0f;
    scene.add_instance({index, wide, std::any(std::string("second"))});
    return scene;
}

} // namespace

TEST(Unwrap, AnEmptySceneComesBackWithAWarningAndAnEmptyMeshWithoutUVs) {
    {
        // The inner block ends this log before the second one below is opened, so the two cases do
        // not mix their messages.
        LogLines log;
        EXPECT_EQ(tovafold::unwrap_scene(Scene{}, export_options(), {}).get_num_meshes(), 0u);
        EXPECT_THAT(log.text(), HasSubstr("Trying to unwrap a scene with no meshes. Returning empty scene."));
    }
    Scene scene;
    // The empty mesh comes first, so the checks below also show that it keeps index 0 and does not
    // shift the triangle to its place.
    scene.add_instance({scene.add_mesh(Mesh{}), {}, {}});
    scene.add_instance({scene.add_mesh(unit_triangle()), {}, {}});
    LogLines log;
    const Scene result = tovafold::unwrap_scene(std::move(scene), export_options(), {});
    EXPECT_THAT(log.text(), HasSubstr("Empty mesh will be ignored during unwrapping"));
    ASSERT_EQ(result.get_num_meshes(), 2u);
    EXPECT_FALSE(result.get_mesh(0).has_attribute("st"));
    const Mesh& mesh = result.get_mesh(1);
    ASSERT_TRUE(mesh.has_attribute("st"));
    EXPECT_TRUE(mesh.is_attribute_indexed("st"));
    EXPECT_TRUE(mesh.is_attribute_type<float>("st"));
    EXPECT_EQ(mesh.get_attribute_base("st").get_num_channels(), 2u);
    EXPECT_EQ(mesh.get_attribute_base("st").get_usage(), AttributeUsage::UV);
    // One chart of three distinct corners inside tile 0.
    const auto& uv = mesh.get_indexed_attribute<float>("st");
    // Three values for three corners: no spare or duplicate entries are left in the attribute.
    EXPECT_EQ(uv.values().get_num_elements(), 3u);
    for (const float value : uv.values().get_all()) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
}

// Unwraps the same doubly placed sphere three times: with shared UVs, with UVs per instance, and
// with scale factors on top.
TEST(Unwrap, SharedUVsKeepOneMeshAndPerInstanceUVsMakeAMeshOfEachPlacement) {
    const Scene shared = tovafold::unwrap_scene(placed_twice(icosphere(2)), export_options(), {});
    ASSERT_EQ(shared.get_num_meshes(), 1u);
    EXPECT_EQ(shared.get_num_instances(0), 2u);
    EXPECT_TRUE(shared.get_mesh(0).has_attribute("st"));

    tovafold::UnwrapOptions options = export_options();
    options.share_uvs_across_instances = false;
    const Scene apart = tovafold::unwrap_scene(placed_twice(icosphere(2)), options, {});
    ASSERT_EQ(apart.get_num_meshes(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(apart.get_num_instances(i), 1u);
        // The instance must point at its new mesh. A stale index of 0 on the second one would show
        // the first placement's UVs.
        EXPECT_EQ(apart.get_instance(i, 0).mesh_index, i);
        EXPECT_TRUE(apart.get_mesh(i).has_attribute("st"));
        const Layout layout = measure_layout(apart.get_mesh(i), "st");
        EXPECT_EQ(layout.flipped, 0);
    }
    // Splitting the mesh must carry along what belongs to the instance, its user data and its
    // transform. std::any_cast throws if the string was lost or replaced by another type.
    EXPECT_EQ(std::any_cast<std::string>(apart.get_instance(1, 0).user_data), "second");
    EXPECT_EQ(apart.get_instance(1, 0).transform.at(0, 0), 3.0f);
    EXPECT_EQ(apart.get_instance(1, 0).transform.at(0, 3), 5.0f);

    // Both placements pack into one tile at one density: the wide one takes the larger share.
    auto uv_area = [](const Mesh& mesh) { return measure_layout(mesh, "st").coverage; };
    // A sphere stretched threefold along one axis has about 2.46 times its former area, so the
    // factor of 1.5 leaves room for differences in packing and still fails if the transforms are
    // left out of account.
    EXPECT_GT(uv_area(apart.get_mesh(1)), 1.5 * uv_area(apart.get_mesh(0)));

    // Scale factors per instance weigh the placements while unwrapping and leave the transforms as they were.
    tovafold::SceneOptions scaled;
    // Taken as a scale on lengths, the 4 makes the first placement's area 16 times as large,
    // against about 2.46 for the stretched one, so the order of the two shares turns round.
    scaled.per_instance_scaling = {4.0f, 1.0f};
    const Scene weighed = tovafold::unwrap_scene(placed_twice(icosphere(2)), options, scaled);
    ASSERT_EQ(weighed.get_num_meshes(), 2u);
    // The factor of 4 must not leak into the result: the first transform still has scale 1.
    EXPECT_EQ(weighed.get_instance(0, 0).transform, AffineTransform::scaling(1.0f));
    EXPECT_EQ(weighed.get_instance(1, 0).transform.at(0, 0), 3.0f);
    EXPECT_GT(uv_area(weighed.get_mesh(0)), uv_area(weighed.get_mesh(1)));
}

// Goes through bad calls one by one, each with a single thing wrong, so that the expected message
// can come from that alone. Scenes and meshes are passed as copies or by name, not moved, which
// lets later cases use them again.
TEST(Unwrap, RefusesBadOptionsAndInputBeforeUnwrapping) {
    Scene two;
    two.add_mesh(unit_triangle());
    two.add_mesh(unit_triangle());
    tovafold::SceneOptions one_id;
    // One id for two meshes. An empty list would be accepted, as the condition quoted in the
    // message shows.
    one_id.texture_set_ids = {0};
    const std::string wrong_ids = failure_text([&] { tovafold::unwrap_scene(two, export_options(), one_id); });
    EXPECT_THAT(wrong_ids, HasSubstr("Number of texture set ids must match the number of meshes in the scene."));
    EXPECT_THAT(wrong_ids, HasSubstr("texture_set_ids.empty() || texture_set_ids.size() == "
                                     "static_cast<size_t>(m_scene.get_num_meshes())"));
    EXPECT_THAT(failure_text([&] { tovafold::unwrap_scene(two, tovafold::UnwrapOptions{}, {}); }),
                HasSubstr("!unwrap_options.output_attribute_name.empty()"));
    // Fast mode and hard-edge segmentation are each valid alone; only the pair is refused.
    tovafold::UnwrapOptions fast_hard = export_options();
    fast_hard.fast_mode = true;
    fast_hard.segmentation_mode = tovafold::SegmentationMode::HardEdge;
    EXPECT_THAT(failure_text([&] { tovafold::unwrap_scene(two, fast_hard, {}); }),
                HasSubstr("is_unwrap_options_valid"));

    // Named attributes must exist per vertex or indexed, UVs as UVs and normals as three floats.
    Mesh corner_uvs = unit_triangle();
    // Usage and channel count are right here and only the element type is wrong. Corner attributes
    // are not looked up, so the message says that the attribute does not exist although the mesh
    // has one of that name.
    corner_uvs.create_attribute<float>("uv", AttributeElement::Corner, AttributeUsage::UV, 2);
    tovafold::UnwrapOptions imported = export_options();
    imported.segmentation.input_uv_attribute_name = "uv";
    EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(single_scene(corner_uvs), imported, {}); }),
              "Attribute 'uv' does not exist.");
    Mesh vector_uvs = unit_triangle();
    // The reverse case: a vertex attribute is found by its name, then refused for its usage.
    vector_uvs.create_attribute<float>("uv", AttributeElement::Vertex, AttributeUsage::Vector, 2);
    EXPECT_THAT(failure_text([&] { tovafold::unwrap_scene(single_scene(vector_uvs), imported, {}); }),
                HasSubstr("input_attr.get_usage() == AttributeUsage::UV"));
    struct NormalCase {
        AttributeUsage usage;
        size_t channels;
        bool is_double;
    };
    // The first case has the wrong usage and too few channels, the second one channel too many,
    // the third the wrong value type. All three end in the same message.
    for (const NormalCase& c :
         {NormalCase{AttributeUsage::Vector, 2, false}, NormalCase{AttributeUsage::Normal, 4, false},
          NormalCase{AttributeUsage::Normal, 3, true}}) {
        Mesh mesh = unit_triangle();
        if (c.is_double)
            mesh.create_attribute<double>("n", AttributeElement::Vertex, c.usage, c.channels);
        else
            mesh.create_attribute<float>("n", AttributeElement::Vertex, c.usage, c.channels);
        tovafold::UnwrapOptions with_normals = export_options();
        with_normals.input_normal_attribute_name = "n";
        EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(single_scene(mesh), with_normals, {}); }),
                  "Attribute 'n' cannot be read as normals: it is not a float attribute of three channels.");
    }

    // A mesh with no facet of any area cannot be unwrapped, and the error names it.
    Mesh flat;
    // The three points lie on one line, so the only triangle has distinct corners and yet no area.
    flat.add_vertex({0, 0, 0});
    flat.add_vertex({1, 0, 0});
    flat.add_vertex({2, 0, 0});
    flat.add_triangle(0, 1, 2);
    Scene scene;
    scene.add_mesh(unit_triangle());
    // Added after a sound mesh, so the 1 in the message shows that the error names the mesh at
    // fault and not just the first one.
    scene.add_mesh(flat);
    EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(scene, export_options(), {}); }),
              "Mesh 1 cannot be unwrapped: none of its facets has an area.");
}

// An output attribute that exists beforehand decides the type of the result: double stays double,
// and an integer one makes the call fail instead of being replaced.
TEST(Unwrap, WritesIntoAnExistingFloatOrDoubleAttributeAndRefusesAnyOther) {
    Mesh with_double = icosphere(1);
    with_double.create_attribute<double>("st", AttributeElement::Indexed, AttributeUsage::UV, 2);
    const Scene result = tovafold::unwrap_scene(single_scene(with_double), export_options(), {});
    const Mesh& mesh = result.get_mesh(0);
    ASSERT_TRUE(mesh.is_attribute_type<double>("st"));
    for (const double value : mesh.get_indexed_attribute<double>("st").values().get_all())
        EXPECT_TRUE(std::isfinite(value));

    Mesh with_int = icosphere(1);
    with_int.create_attribute<int32_t>("st", AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    // The icosphere itself unwraps without trouble in the first half, so the failure here comes
    // from the attribute.
    EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(single_scene(with_int), export_options(), {}); }),
              "Attribute st is not of type float or double");
}

TEST(Unwrap, ImportedSeamsKeepTheirChartsAndShapes) {
    tovafold::UnwrapOptions options = export_options();
    options.segmentation.input_uv_attribute_name = "uv";
    LogLines log;
    const Scene result = tovafold::unwrap_scene(single_scene(cube_with_uv_charts()), options, {});
    // Importing seams with the other options at their defaults must not bring up a warning about
    // ignored options.
    EXPECT_THAT(log.text(), Not(HasSubstr("will be ignored")));
    const Layout layout = measure_layout(result.get_mesh(0), "st");
    EXPECT_EQ(layout.charts, 6);
    EXPECT_EQ(layout.flipped, 0);
    EXPECT_EQ(layout.overlapping_cells, 0);
    EXPECT_GT(layout.coverage, 0.5);
    // Each side stays a square.
    const Mesh& mesh = result.get_mesh(0);
    const auto& uv = mesh.get_indexed_attribute<float>("st");
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const uint32_t c = mesh.get_facet_corner_begin(f);
        // Goes from the k-th corner of the facet through the index buffer to its (u, v) row, as
        // the UVs are indexed and corners may share values.
        auto at = [&](uint32_t k) { return uv.values().get_row(uv.indices().get(c + k)); };
        const double side0 = std::hypot(at(1)[0] - at(0)[0], at(1)[1] - at(0)[1]);
        const double side1 = std::hypot(at(2)[0] - at(1)[0], at(2)[1] - at(1)[1]);
        // Packing may move, turn and scale a chart, so the check compares two adjacent sides with
        // each other and not with the length of 1 they were imported with.
        EXPECT_NEAR(side0, side1, 1e-5);
    }

    // UVs that have no area cannot be imported.
    Mesh collapsed = cube_with_uv_charts();
    // Moves all UVs to the point (0.5, 0.5) but keeps the indices, so the attribute is still well
    // formed and passes the checks on type and usage. Only its lack of area makes the import fail.
    for (float& value : collapsed.ref_indexed_attribute<float>("uv").values().ref_all())
        value = 0.5f;
    EXPECT_EQ(failure_text([&] { tovafold::unwrap_scene(single_scene(collapsed), options, {}); }),
              "tovafold_unwrap could not load parameterization from input UVs");
}

TEST(Unwrap, OptionsThatAModeIgnoresAreWarnedAbout) {
    using tovafold::SegmentationMode;
    // One change to the default options and the warning it must cause. A null warning means that
    // the log must not contain the word at all.
    struct Case {
        const char* name;
        void (*change)(tovafold::UnwrapOptions&);
        const char* warning;
    };
    const Case cases[] = {
        {"defaults", [](tovafold::UnwrapOptions&) {}, nullptr},
        {"fast without partition",
         [](tovafold::UnwrapOptions& o) {
             o.fast_mode = true;
             // Switching partitioning off is the change that triggers the warning. Left at its
             // default, an ignored option stays silent, or fast mode could never be used without a
             // warning.
             o.segmentation.enable_partition_chart = false;
         },
         "enable_partition_chart is specified, but it will be ignored in Fast mode"},
        {"hard edge without partition",
         [](tovafold::UnwrapOptions& o) {
             o.segmentation_mode = SegmentationMode::HardEdge;
             o.segmentation.enable_partition_chart = false;
         },
         "enable_partition_chart is specified, but it will be ignored in Hard Edge mode"},
        {"default with a changed triplanar seamer",
         [](tovafold::UnwrapOptions& o) { o.segmentation.triplanar_seamer->crease_cosine = 0.9f; },
         "triplanar_seamer is specified, but it will be ignored in Default mode"},
        {"fast without elongated islands",
         [](tovafold::UnwrapOptions& o) {
             o.fast_mode = true;
             // Removing the optional group counts as a change from the defaults, just as editing a
             // field in it does.
             o.segmentation.elongated_islands.reset();
         },
         "elongated_islands is specified, but it will be ignored in Fast mode"},
        {"elongated islands holding a NaN in fast mode",
         [](tovafold::UnwrapOptions& o) {
             o.fast_mode = true;
             // NaN compares unequal to itself, so the group must count as changed even against a
             // copy of itself. The call also has to finish without an error, since fast mode does
             // not use the value.
             o.segmentation.elongated_islands->max_aspect_ratio = std::nanf("");
         },
         "elongated_islands is specified, but it will be ignored in Fast mode"},
        {"imported seams with normals",
         [](tovafold::UnwrapOptions& o) {
             o.segmentation.input_uv_attribute_name = "uv";
             o.input_normal_attribute_name = "n";
         },
         "input_normal_attribute_name is specified, but it will be ignored when UV seams are imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = cube_with_uv_charts();
        // Both "uv" and "n" are there in each case, so the last one finds the attributes it names.
        // The other cases do not name them.
        mesh.create_attribute<float>("n", AttributeElement::Vertex, AttributeUsage::Normal, 3);
        tovafold::UnwrapOptions options = export_options();
        c.change(options);
        LogLines log;
        tovafold::unwrap_scene(single_scene(mesh), options, {});
        // The log is read only after the unwrap has returned, and the null check must come first,
        // as HasSubstr needs a real string.
        if (c.warning)
            EXPECT_THAT(log.text(), HasSubstr(c.warning));
        else
            EXPECT_THAT(log.text(), Not(HasSubstr("warning")));
    }
}

TEST(Unwrap, ACancelledUnwrapReturnsAnEmptySceneWithAWarning) {
    // Set before the call starts, unlike a cancel that arrives midway. The flag can be const
    // because the unwrap only reads it.
    const std::atomic<bool> cancel{true};
    LogLines log;
    std::vector<std::string> stages;
    const Scene result = tovafold::unwrap_scene(
        single_scene(icosphere(2)), export_options(), {},
        [&](const std::string& stage, float) { stages.push_back(stage); }, &cancel);
    EXPECT_EQ(result.get_num_meshes(), 0u);
    EXPECT_THAT(log.text(), HasSubstr("Call to tovafold_unwrap was cancelled"));
    // The first stage is still reported once before the cancel takes effect, and no later stage,
    // not even the completed one, follows.
    EXPECT_THAT(stages, testing::ElementsAre("Unwrap: Seaming"));
}

TEST(Unwrap, DiscardedFacetsAreWarnedAboutAndTheirCornersGetInvalidUVsApartFromTheValidOnes) {
    // A unit square, and two facets of no area along its lower side that meet at vertices 0 and 4.
    Mesh mesh;
    for (const auto& p : {std::array<float, 3>{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.25f, 0, 0}})
        mesh.add_vertex(p);
    // Corners are numbered in the order the facets are added: 0 to 5 belong to the two facets of
    // the square, 6 to 11 to the two flat ones.
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
    // Vertices 0, 1 and 4 have x = 0, 1 and 0.5 at y = 0, so they lie on one line. So do 0, 4 and
    // 5 in the next facet, with x = 0, 0.5 and 0.25.
    mesh.add_triangle(0, 1, 4);
    mesh.add_triangle(0, 4, 5);
    LogLines log;
    const Scene result = tovafold::unwrap_scene(single_scene(mesh), export_options(), {});
    EXPECT_THAT(log.text(), HasSubstr("2 faces were discarded from mesh (almost-degenerate or form non-simple "
                                      "polygons). These faces will not be unwrapped"));
    const auto& uv = result.get_mesh(0).get_indexed_attribute<float>("st");
    const auto values = uv.values().get_all();
    const auto indices = uv.indices().get_all();
    // The values are stored flat, two to an index: a corner with index 3 has its u at position 6
    // and its v at 7.
    const auto value = [&](uint32_t corner, int channel) { return values[2 * size_t(indices[corner]) + channel]; };
    const float infinity = std::numeric_limits<float>::infinity();
    // The square's two facets share their UVs at vertices 0 and 2, and hold finite ones.
    for (uint32_t c = 0; c < 6; ++c)
        EXPECT_TRUE(std::isfinite(value(c, 0)) && std::isfinite(value(c, 1))) << c;
    // Corners 0 and 3 are both vertex 0, and corners 2 and 4 both vertex 2, the ends of the
    // diagonal. Equal indices, not just equal values, show that the diagonal was not cut.
    EXPECT_EQ(indices[0], indices[3]);
    EXPECT_EQ(indices[2], indices[4]);
    // Every corner of the discarded facets is (+inf, +inf), and none shares a value with a corner that has UVs.
    const std::set<uint32_t> valid(indices.begin(), indices.begin() + 6);
    for (uint32_t c = 6; c < 12; ++c) {
        EXPECT_EQ(value(c, 0), infinity) << c;
        EXPECT_EQ(value(c, 1), infinity) << c;
        // Corner 6 is vertex 0 as well, like corner 0 of the square. If the two shared an index,
        // writing infinity for the discarded facet would also spoil the UV of the valid one.
        EXPECT_FALSE(valid.contains(indices[c])) << c;
    }
}
