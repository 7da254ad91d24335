/*
 * Tests the remeshing of a single mesh from the outside in and from the inside out. The
 * RemeshInput and RemeshResult tests check the conversion between Mesh and the QRLib_Mesh record
 * in both directions, and RemeshSettings the options derived from the caller's. The
 * QuadrangulateMesh tests run whole jobs, and often read the captured log to learn whether the
 * fields made the quads or the job fell back to splitting triangles. The RemeshJob tests call the
 * static callbacks of QRJob directly, to fix which status wins when notices come at odd moments.
 * Facet counts are compared with a tolerance where the remesher only aims at a target, whereas
 * topology is compared exactly.
 */
#include <atomic>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/quadrangulation/internal/RemeshJob.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;

TEST(RemeshInput, PointsAreTheMeshsOwnAndFacetsOfAnySizeAreOffsetInOrder) {
    const Mesh mesh = mixed_polygons();
    const QRInputMesh input = make_qr_input_mesh(mesh, {});
    const QRLib_Mesh& record = input.record;
    // The record points into the mesh's own buffer, so the mesh must outlive the record.
    EXPECT_EQ(record.m_points, mesh.get_vertex_to_position().get_all().data());
    EXPECT_EQ(record.m_numPoints, int(mesh.get_num_vertices()));
    // One offset more than there are facets, so that facet f spans offsets f to f + 1. This is an
    // ASSERT because the loop below reads the entry at f + 1.
    ASSERT_EQ(record.m_numFaceBlocs, int(mesh.get_num_facets() + 1));
    EXPECT_EQ(record.m_numFaceVertices, int(mesh.get_num_corners()));
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        ASSERT_EQ(record.m_faceBlocs[f + 1] - record.m_faceBlocs[f], int(vertices.size()));
        for (size_t k = 0; k < vertices.size(); ++k)
            EXPECT_EQ(record.m_faceVertices[record.m_faceBlocs[f] + k], int(vertices[k]));
    }
    EXPECT_EQ(record.m_colors, nullptr);
    EXPECT_EQ(record.m_normals, nullptr);
    // The channel count stays 3 when there are no colours at all.
    EXPECT_EQ(record.m_numColorChannels, 3);
}

TEST(RemeshInput, ColoursBecomeClampedBytesAndUnusableAttributesAreNotSent) {
    Mesh mesh = cube_triangles();
    // Eight cube vertices with three channels each. The first three vertices hold the interesting
    // values: fractions, values outside 0 to 1, and a NaN.
    const std::vector<float> values = {1.0f, 0.5f, 0.0f, 1.7f, -0.2f, NAN, 0.25f, 0.999f, 2.0f, 0, 0, 0,
                                       0,    0,    0,    0,    0,     0,   0,     0,      0,    0, 0, 0};
    // Scaling by 255 drops the fraction: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so 63,
    // 0.999 gives 254. Values past the ends are clamped, 1.7 to 255 and -0.2 to 0, and NaN becomes
    // 0.
    const std::vector<uint8_t> bytes = {255, 127, 0, 255, 0, 0, 63, 254, 255};
    mesh.create_attribute<float>("rgb", AttributeElement::Vertex, AttributeUsage::Color, 3, values);
    mesh.create_attribute<float>("two", AttributeElement::Vertex, AttributeUsage::Color, 2,
                                 std::vector<float>(16, 0.5f));
    // Four float channels per vertex are accepted although the usage is Vector: the element, value
    // type and channel count decide, not the usage.
    mesh.create_attribute<float>("generic", AttributeElement::Vertex, AttributeUsage::Vector, 4,
                                 std::vector<float>(32, 0.5f));
    mesh.create_attribute<int32_t>("integers", AttributeElement::Vertex, AttributeUsage::Color, 3,
                                   std::vector<int32_t>(24, 1));
    mesh.create_attribute<float>("per facet", AttributeElement::Facet, AttributeUsage::Color, 3,
                                 std::vector<float>(36, 0.5f));

    Options options;
    options.color_attribute_name = "rgb";
    const QRInputMesh input = make_qr_input_mesh(mesh, options);
    ASSERT_NE(input.record.m_colors, nullptr);
    EXPECT_THAT(std::vector<uint8_t>(input.record.m_colors, input.record.m_colors + bytes.size()),
                testing::ElementsAreArray(bytes));

    const struct {
        const char* name;
        bool sent;
        int channels;
    } cases[] = {{"missing", false, 3},
                 {"two", false, 3},
                 {"generic", true, 4},
                 {"integers", false, 3},
                 {"per facet", false, 3}};
    // Each case starts from a fresh record, so a colour accepted in one cannot hide a refusal in
    // the next. A refused attribute must leave the pointer null and the channel count at 3.
    for (const auto& [name, sent, channels] : cases) {
        QRInputMesh holder = make_qr_input_mesh(mesh, {});
        EXPECT_EQ(set_color_attribute(holder, mesh, name), sent) << name;
        EXPECT_EQ(holder.record.m_colors != nullptr, sent) << name;
        EXPECT_EQ(holder.record.m_numColorChannels, channels) << name;
    }
}

TEST(RemeshInput, NormalsMustBeAnIndexedTripleAndTheirIndicesAreNotCopied) {
    Mesh mesh = cube_triangles();
    // Two normals, (0, 0, 1) and (0, 1, 0). All corners refer to the second, so there are far more
    // indices than normals.
    const std::vector<float> normals = {0, 0, 1, 0, 1, 0};
    const std::vector<uint32_t> indices(mesh.get_num_corners(), 1);
    mesh.create_attribute<float>("n", AttributeElement::Indexed, AttributeUsage::Normal, 3, normals, indices);
    mesh.create_attribute<float>("flat", AttributeElement::Vertex, AttributeUsage::Normal, 3,
                                 std::vector<float>(24, 0.0f));
    QRInputMesh input = make_qr_input_mesh(mesh, {});
    // Three float channels and the Normal usage are not enough when the values sit on vertices
    // instead of being indexed.
    EXPECT_FALSE(set_normal_attribute(input, mesh, "flat"));
    EXPECT_EQ(input.record.m_normals, nullptr);
    ASSERT_TRUE(set_normal_attribute(input, mesh, "n"));
    // The count is in normals, not floats: six values make two. Element 4 below is then the y of
    // the second normal.
    EXPECT_EQ(input.record.m_numNormals, 2);
    EXPECT_EQ(input.record.m_normals[4], 1.0f);
    // The record borrows the attribute's index buffer, so the mesh must stay alive and unchanged
    // while the record is used. The casts to void pointers allow comparing addresses whatever the
    // two integer types are.
    EXPECT_EQ(static_cast<const void*>(input.record.m_normalIndices),
              static_cast<const void*>(mesh.get_indexed_attribute<float>("n").indices().get_all().data()));
}

TEST(RemeshResult, HybridRecordsConvertWithTheirFacetSizesAndColours) {
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0, 3, 0.5f, 0};
    // Offsets 0, 3, 7, 12 describe a triangle, a quad and a pentagon in one record.
    const int offsets[] = {0, 3, 7, 12};
    const int corners[] = {0, 1, 3, 1, 4, 2, 3, 4, 6, 5, 2, 1};
    const uint8_t colours[] = {255, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    QRLib_Mesh record{};
    record.m_points = points;
    record.m_numPoints = 7;
    record.m_faceBlocs = offsets;
    record.m_numFaceBlocs = 4;
    record.m_faceVertices = corners;
    record.m_numFaceVertices = 12;
    record.m_colors = colours;
    record.m_numColorChannels = 3;
    const Mesh mesh = make_mesh_from<float, uint32_t>(record, "rgb");
    ASSERT_EQ(mesh.get_num_facets(), 3u);
    EXPECT_EQ(mesh.get_facet_vertices(0).size(), 3u);
    EXPECT_EQ(mesh.get_facet_vertices(1).size(), 4u);
    EXPECT_THAT(std::vector<uint32_t>(mesh.get_facet_vertices(2).begin(), mesh.get_facet_vertices(2).end()),
                testing::ElementsAre(4, 6, 5, 2, 1));
    const auto& rgb = mesh.get_attribute<float>("rgb");
    EXPECT_EQ(rgb.get_usage(), AttributeUsage::Color);
    EXPECT_FLOAT_EQ(rgb.get(0, 0), 1.0f);
    // Bytes come back divided by 255, so 127 reads as about 0.498: a channel sent as 0.5 does not
    // survive the round trip exactly.
    EXPECT_FLOAT_EQ(rgb.get(0, 2), 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgb.get(6, 2), 1.0f);

    // Without offsets the facets cannot be told apart, so the conversion must fail with the name
    // of the missing pointer rather than read through it.
    record.m_faceBlocs = nullptr;
    EXPECT_THAT(failure_text([&] { make_mesh_from<float, uint32_t>(record, ""); }),
                testing::HasSubstr("qr_mesh.m_faceBlocs != nullptr"));
}

TEST(RemeshSettings, SymmetryNamesAndDecimationTargets) {
    EXPECT_EQ(symmetry_axis_name(SymmetryAxes::None), nullptr);
    EXPECT_STREQ(symmetry_axis_name(SymmetryAxes::XZ), "XZ");
    // A value outside the enumerators gets a null name, as None does, so a caller cannot tell the
    // two apart by the name.
    EXPECT_EQ(symmetry_axis_name(static_cast<SymmetryAxes>(9)), nullptr);

    Options options;
    options.target_quad_count = 100;
    options.min_quads_per_facet = 0.02f;
    options.color_attribute_name = "rgb";
    const auto [decimation, collapse] = make_decimation_options(options);
    // The facet limit is the quad target divided by the quads wanted per facet: 100 / 0.02 = 5000.
    EXPECT_EQ(decimation.max_num_facets, 5000u);
    EXPECT_EQ(decimation.algorithm, decimation::DecimationAlgorithm::Parallel);
    EXPECT_TRUE(decimation.skip_manifold_check);
    EXPECT_EQ(decimation.sequential_ratio, 1.0);
    EXPECT_FALSE(collapse.backward_compatible_ordering);
    // The expected weight is written as a float widened to double, because the double literal 1e-6
    // is a slightly different number and EXPECT_EQ allows no tolerance.
    EXPECT_EQ(collapse.vertex_attribute_weights.at("rgb"), double(1e-6f));
    // A negative count must not wrap to an enormous facet target, nor reach the engine as 0.
    options.target_quad_count = -5;
    EXPECT_EQ(make_decimation_options(options).first.max_num_facets, 1u);
}

TEST(QuadrangulateMesh, TooLowTargetsAreRaisedOrTheInputIsDecimatedFirst) {
    const Mesh sphere = icosphere(5);
    Options options;
    options.target_quad_count = 100;
    options.min_quads_per_facet = 0.02f;
    const Mesh raised = quadrangulate_mesh(sphere, options, false);
    // The sphere has 20 × 4^5 = 20480 triangles, and at 0.02 quads each they need about 410 quads,
    // so the target of 100 is raised to that.
    EXPECT_NEAR(double(raised.get_num_facets()), 0.02 * sphere.get_num_facets(), 15);

    // With downsampling allowed the target of 100 stands and the input is reduced instead, which
    // is why about 100 quads are expected here from the same settings.
    options.allow_downsampling = true;
    std::vector<float> fractions;
    const Mesh downsampled = quadrangulate_mesh(sphere, options, false, [&](float p) { fractions.push_back(p); });
    EXPECT_NEAR(double(downsampled.get_num_facets()), 100, 10);
    ASSERT_FALSE(fractions.empty());
    // Decimation and remeshing share one progress range: the fraction may never fall back when the
    // second stage begins, and it must end at 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LE(fractions.front(), 0.5f);
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);

    // Zero lifts the lower limit on the target. The edge length then replaces the target of 100:
    // the unit sphere's area of about 12.57 divided by 0.2 × 0.2 gives roughly 314 quads.
    options.min_quads_per_facet = 0;
    options.target_edge_length = 0.2f;
    const Mesh by_length = quadrangulate_mesh(sphere, options, false);
    EXPECT_NEAR(double(by_length.get_num_facets()), 4.0 * 3.14159 / (0.2 * 0.2), 30);
}

namespace {

/// The unit sphere and, far from it, a sphere a hundredth of its size: far smaller than a lattice cell.
Mesh sphere_with_speck() {
    Mesh mesh = icosphere(4);
    const Mesh speck = icosphere(2);
    const uint32_t first = mesh.get_num_vertices();
    for (uint32_t v = 0; v < speck.get_num_vertices(); ++v) {
        const auto p = speck.get_position(v);
        // At 1000 quads a lattice cell on the unit sphere is about 0.11 wide, while the speck is
        // only 0.02 across. Its centre at x = 5 keeps the two surfaces apart.
        mesh.add_vertex({5.0f + 0.01f * p[0], 0.01f * p[1], 0.01f * p[2]});
    }
    for (uint32_t f = 0; f < speck.get_num_facets(); ++f) {
        const auto v = speck.get_facet_vertices(f);
        mesh.add_triangle(first + v[0], first + v[1], first + v[2]);
    }
    return mesh;
}

} // namespace

TEST(QuadrangulateMesh, FieldsMakeTheQuadsAndSplitTrianglesOnlyTinyTargetsAndLatticesOfTheWrongTopology) {
    // A null fallback means the fields must make the quads. Otherwise it is the reason the log
    // must give for splitting triangles instead. The speck's case expects 4 for the input, 2 for
    // each closed sphere, against 2 for a lattice that lost the small one.
    const struct {
        const char* name;
        Mesh mesh;
        int32_t quads;
        const char* fallback;
    } cases[] = {
        {"sphere", icosphere(4), 1000, nullptr},
        {"six quads", icosphere(3), 6, "6 quads are too few for a lattice"},
        {"a speck beside the sphere", sphere_with_speck(), 1000,
         "the lattice gives a surface of Euler characteristic 2 with 0 boundary loops, the input has Euler "
         "characteristic 4"},
    };
    for (const auto& [name, mesh, quads, fallback] : cases) {
        Options options;
        options.target_quad_count = quads;
        // Made anew for each case and before the call, so that it holds this job's lines and no
        // others.
        const LogLines log;
        const Mesh result = quadrangulate_mesh(mesh, options, false);
        EXPECT_TRUE(result.is_quad_mesh()) << name;
        EXPECT_EQ(watertight_fault(result), "") << name;
        // Holds on both paths: the fallback may miss the requested count but must not lose a piece
        // of the surface.
        EXPECT_EQ(side_counts(result).euler_characteristic, side_counts(mesh).euler_characteristic) << name;
        if (fallback) {
            EXPECT_THAT(log.text(),
                        testing::HasSubstr(std::string("[QRLib] remeshing by split triangles: ") + fallback))
                << name;
        } else {
            EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("split triangles"))) << name;
            // The count and the regularity are asked only of the fields: within a tenth of the
            // target, and nine vertices in ten with four neighbours.
            EXPECT_NEAR(double(result.get_num_facets()), quads, 0.1 * quads) << name;
            EXPECT_GE(valence_four_share(result), 0.9) << name;
        }
    }
}

namespace {

Mesh two_corner_facet() {
    Mesh mesh = cube_triangles();
    // The cube's triangles are facets 0 to 11, so this one is facet 12, the number the error
    // messages are expected to name.
    mesh.add_polygon({0, 1});
    return mesh;
}

/// The cube with every vertex moved to `x`, `x`, `x`.
Mesh cube_at_one_point(float x) {
    Mesh mesh = cube_triangles();
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        for (float& coordinate : mesh.ref_position(v))
            coordinate = x;
    return mesh;
}

Mesh cube_with_a_nan() {
    Mesh mesh = cube_triangles();
    // One bad coordinate in an otherwise good mesh must be enough for a refusal.
    mesh.ref_position(3)[1] = NAN;
    return mesh;
}

} // namespace

TEST(QuadrangulateMesh, BadInputAndBadSettingsAreErrorsThatSayWhy) {
    // The remesher reads three coordinates per point: a flat mesh's positions would be read past their end.
    Mesh flat(2);
    const std::vector<float> square = {0, 0, 1, 0, 1, 1, 0, 1};
    flat.add_vertices(4, square);
    flat.add_triangle(0, 1, 2);
    flat.add_triangle(0, 2, 3);
    Options options;
    options.target_quad_count = 50;
    // An edge length of -1 means none is given, so the target of 50 quads applies and the mesh
    // itself must be what fails. Infinity and NaN are refused even though the mesh is good.
    const struct {
        const char* name;
        Mesh mesh;
        float edge_length;
        const char* error;
    } cases[] = {
        {"no facets", Mesh(), -1, "[QRLib] Unable to set input mesh"},
        {"a flat mesh", flat, -1, "mesh.get_dimension() == 3"},
        {"a facet of two corners", two_corner_facet(), -1,
         "[QRLib] runtime error : facet 12 has fewer than three corners"},
        {"infinite edge length", icosphere(2), INFINITY, "target_edge_length must be a finite positive number"},
        {"NaN edge length", icosphere(2), NAN, "target_edge_length must be a finite positive number"},
        {"no area", cube_at_one_point(0.5f), -1, "[QRLib] runtime error : the mesh has no area"},
        {"a point that is not a number", cube_with_a_nan(), -1,
         "[QRLib] runtime error : the mesh has a point that is not a finite number"},
    };
    for (const auto& [name, mesh, edge_length, error] : cases) {
        options.target_edge_length = edge_length;
        EXPECT_THAT(failure_text([&] { quadrangulate_mesh(mesh, options, false); }), testing::HasSubstr(error)) << name;
    }
    // Negative infinity is not finite either, but like other negative lengths it counts as not
    // given, so the job runs with the quad target.
    options.target_edge_length = -INFINITY;
    EXPECT_GT(quadrangulate_mesh(icosphere(2), options, false).get_num_facets(), 0u);
}

TEST(QuadrangulateMesh, GuideCurvesWithoutWholePointsAreSkippedAndTheJobGoesOn) {
    Options options;
    options.target_quad_count = 50;
    // Curves are flat lists of x, y, z. No values and four values do not make whole points and are
    // skipped; six values make two points and are used.
    options.guide_curves = {{.points = {}}, {.points = {0, 0, 1, 1}}, {.points = {0, 0, 1, 0, 1, 0}}};
    const LogLines log;
    const Mesh result = quadrangulate_mesh(icosphere(2), options, false);
    EXPECT_GT(result.get_num_facets(), 0u);
    const std::string text = log.text();
    const std::string warning = "warning [QRLib] skipping curve guide with invalid point count";
    size_t warnings = 0;
    // Searching on from one past the last hit counts each occurrence once. Two are expected, one
    // for each unusable curve.
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << text;
}

TEST(QuadrangulateMesh, CancellingBeforeOrDuringTheJobGivesAnEmptyMesh) {
    // The flag is already set when the job starts, so the job must notice it without waiting for a
    // progress report. The empty result still has three dimensions.
    std::atomic<bool> cancel{true};
    const Mesh before = quadrangulate_mesh(icosphere(4), {}, false, {}, &cancel);
    EXPECT_EQ(before.get_num_vertices(), 0u);
    EXPECT_EQ(before.get_dimension(), 3u);

    // While the orientation field, the position field and the relaxation run.
    for (const float cancel_at : {0.1f, 0.45f, 0.8f}) {
        // The previous round left the flag set, and without this reset the next job would be
        // cancelled before it began.
        cancel = false;
        Options options;
        options.target_quad_count = 300;
        float last = 0;
        const Mesh during = quadrangulate_mesh(
            icosphere(5), options, false,
            [&](float p) {
                last = p;
                // Once set, the flag stays set, even if a later report were to carry a smaller
                // fraction.
                cancel = cancel || p > cancel_at;
            },
            &cancel);
        EXPECT_TRUE(cancel.load()) << cancel_at;
        // A job that had run to its end would have reported 1, so this shows it stopped early, not
        // that a finished result was thrown away.
        EXPECT_LT(last, 1.0f) << cancel_at;
        EXPECT_EQ(during.get_num_vertices(), 0u) << cancel_at;
        EXPECT_EQ(during.get_num_facets(), 0u) << cancel_at;
    }
}

namespace {

/// Runs one job whose progress function first sends the job the given notices itself, as the kit would.
struct NoticeCase {
    // The notices are sent in the order listed, and status is what the job must hold after it has
    // also received its own result.
    const char* name;
    std::vector<float> notices;
    QRJobStatus status;
};

// Runs a real job and returns its final status, with its message in error. The notices go in from
// the progress function, so they arrive while the job is still at work and before its result.
QRJobStatus run_with_notices(const std::vector<float>& notices, std::string& error) {
    const Mesh mesh = icosphere(2);
    const QRInputMesh input = make_qr_input_mesh(mesh, {});
    Options options;
    options.target_quad_count = 100;
    // The job does its work inside its constructor, so the progress function needs the job's
    // address before construction has finished. Placing the job in storage set up beforehand makes
    // that address known in advance.
    alignas(QRJob) unsigned char storage[sizeof(QRJob)];
    auto* job = reinterpret_cast<QRJob*>(storage);
    bool sent = false;
    new (storage) QRJob(
        input.record, options, false,
        [&](float) {
            // Sends the notices on the first progress call only. Should a notice lead back into
            // this function, the flag is already set and the call returns at once.
            if (std::exchange(sent, true)) return;
            for (const float notice : notices)
                QRJob::on_progress(notice, "bad", job);
        },
        nullptr);
    const QRJobStatus status = job->status();
    // Status and message are taken out before the job is destroyed; the message is copied into the
    // caller's string.
    error = job->error_message();
    // An object built by placement new is not destroyed with its storage, so the destructor is
    // called by hand.
    job->~QRJob();
    return status;
}

} // namespace

TEST(RemeshJob, NoticesOutsideTheRangeChangeNothingAndAFailureOutlivesALateResult) {
    // 2.0 and 1.5 lie above the range and must be ignored. -1 reports a failure, which neither
    // later progress nor the job's own result may undo.
    const NoticeCase cases[] = {{"idle and above range", {2.0f, 1.5f}, QRJobStatus::Success},
                                {"failure before the result", {-1.0f}, QRJobStatus::Failed},
                                {"progress after the failure", {-1.0f, 0.5f}, QRJobStatus::Failed}};
    for (const auto& [name, notices, status] : cases) {
        std::string error;
        EXPECT_EQ(run_with_notices(notices, error), status) << name;
        // Each notice carries the text "bad", but only a failure may keep it as the error message.
        EXPECT_EQ(error, status == QRJobStatus::Failed ? "bad" : "") << name;
    }
}

TEST(RemeshJob, AfterItsResultALateResultReplacesItQuietlyAndProgressIsOnlyLogged) {
    const Mesh mesh = icosphere(2);
    const QRInputMesh input = make_qr_input_mesh(mesh, {});
    Options options;
    options.target_quad_count = 100;
    QRJob job(input.record, options, false, {}, nullptr);
    // The constructor has already run the job to its end, so the calls below arrive after the
    // result.
    ASSERT_EQ(job.status(), QRJobStatus::Success);
    ASSERT_NE(job.result(), nullptr);

    // Opened only now, so the lines of the finished job are not captured and the check for
    // warnings concerns the late calls alone.
    const LogLines log;
    const QRLib_Mesh late{};
    QRJob::on_output(&late, &job);
    // The job keeps the address it is given, not a copy, so a record passed to on_output has to
    // live as long as the result is read.
    EXPECT_EQ(job.result(), &late);
    EXPECT_EQ(job.status(), QRJobStatus::Success);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("warning")));

    // Returning true lets the sender carry on. The message may be null here, and the status stays
    // Success, which the log prints as 1.
    EXPECT_TRUE(QRJob::on_progress(0.5f, nullptr, &job));
    EXPECT_EQ(job.status(), QRJobStatus::Success);
    EXPECT_THAT(log.text(), testing::HasSubstr("received a redundant notify call (reported progress: 0.5). Current "
                                               "status: 1"));
    EXPECT_EQ(job.error_message(), "");
}

namespace {

/// `first` and `second` in one mesh, the second's vertices after the first's; vertex `shared` of the second, when
/// given, is the first's vertex `onto` instead.
Mesh joined(const Mesh& first, const Mesh& second, std::array<float, 3> offset, int64_t shared = -1,
            uint32_t onto = 0) {
    Mesh mesh = Mesh::stripped_copy(first);
    // Maps each vertex of the second mesh to its number in the result. Simply adding the size of
    // the first mesh would go wrong after a shared vertex, which adds nothing.
    std::vector<uint32_t> index(second.get_num_vertices());
    for (uint32_t v = 0; v < second.get_num_vertices(); ++v) {
        // The default of -1 matches no vertex, so nothing is shared unless the caller asks for it.
        if (int64_t(v) == shared) {
            index[v] = onto;
            continue;
        }
        const auto p = second.get_position(v);
        // Read before the vertex is added, when the count equals the number the vertex will get.
        // With 10 vertices in the first mesh and vertex 0 shared, vertex 1 becomes 10, not 11.
        index[v] = mesh.get_num_vertices();
        mesh.add_vertex({p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]});
    }
    for (uint32_t f = 0; f < second.get_num_facets(); ++f) {
        std::vector<uint32_t> corners;
        for (const uint32_t v : second.get_facet_vertices(f))
            corners.push_back(index[v]);
        mesh.add_polygon(corners);
    }
    return mesh;
}

/// The sphere with a triangle standing on one of its sides: that side has three facets.
Mesh sphere_with_fin() {
    Mesh mesh = icosphere(3);
    const auto v = mesh.get_facet_vertices(0);
    const uint32_t a = v[0], b = v[1];
    const auto p = mesh.get_position(a), q = mesh.get_position(b);
    // Three times the midpoint of the side, well outside the unit sphere. The fin adds one vertex,
    // two sides and one facet, so the Euler characteristic stays 2.
    mesh.add_vertex({1.5f * (p[0] + q[0]), 1.5f * (p[1] + q[1]), 1.5f * (p[2] + q[2])});
    mesh.add_triangle(a, b, mesh.get_num_vertices() - 1);
    return mesh;
}

/// The sphere with a facet that names one vertex twice, a vertex of no facet and two triangles flattened to
/// nothing by moving a vertex onto its neighbour.
Mesh sphere_with_degenerate_facets() {
    Mesh mesh = icosphere(3);
    const auto v = mesh.get_facet_vertices(5);
    const auto q = mesh.get_position(v[1]);
    const std::array<float, 3> onto{q[0], q[1], q[2]};
    // The side between the two vertices shrinks to nothing, and with it the area of both triangles
    // that share it. The connectivity is unchanged.
    std::copy(onto.begin(), onto.end(), mesh.ref_position(v[0]).begin());
    mesh.add_triangle(0, 0, 1);
    mesh.add_vertex({3, 3, 3});
    return mesh;
}

/// Every triangle of the sphere with vertices of its own.
Mesh triangle_soup() {
    // The 1280 triangles of the sphere share positions but no vertex, so by connectivity they are
    // 1280 separate discs with a total Euler characteristic of 1280.
    const Mesh sphere = icosphere(3);
    Mesh mesh;
    for (uint32_t f = 0; f < sphere.get_num_facets(); ++f) {
        const uint32_t first = mesh.get_num_vertices();
        for (const uint32_t v : sphere.get_facet_vertices(f)) {
            const auto p = sphere.get_position(v);
            mesh.add_vertex({p[0], p[1], p[2]});
        }
        mesh.add_triangle(first, first + 1, first + 2);
    }
    return mesh;
}

// The cube squashed onto the diagonal x = y = z. Unlike in cube_at_one_point the points still
// differ, but each triangle has area 0.
Mesh points_on_a_line() {
    Mesh mesh = cube_triangles();
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        auto p = mesh.ref_position(v);
        p[1] = p[2] = p[0];
    }
    return mesh;
}

} // namespace

TEST(QuadrangulateMesh, AwkwardInputIsRemeshedOrRefusedButNeverComesBackEmpty) {
    // Fields: the lattice made the quads. SplitTriangles: the job fell back and logged why.
    // Refused: the call threw.
    enum class Outcome { Fields, SplitTriangles, Refused };
    const struct {
        const char* name;
        Mesh mesh;
        int32_t quads;
        Outcome outcome;
        /// The Euler characteristic of the result, or the error.
        int64_t euler_characteristic;
        // False where the input has sides with more than two facets. The fallback keeps such
        // sides, so their faults are not held against the result.
        bool manifold;
        const char* error;
    } cases[] = {
        {"open sheet", triangulated(open_grid(20)), 400, Outcome::Fields, 1, true, nullptr},
        {"two spheres apart", joined(icosphere(3), icosphere(3), {3, 0, 0}), 1000, Outcome::Fields, 4, true, nullptr},
        {"degenerate facets", sphere_with_degenerate_facets(), 1000, Outcome::Fields, 2, true, nullptr},
        {"spheres touching at a vertex", joined(icosphere(3), icosphere(3), {2, 0, 0}, 0, 3), 1000,
         Outcome::SplitTriangles, 3, true, nullptr},
        {"a fin on a side", sphere_with_fin(), 1000, Outcome::SplitTriangles, 2, false, nullptr},
        {"a fan of four blades", non_manifold_fan(4), 100, Outcome::SplitTriangles, 1, false, nullptr},
        {"triangle soup", triangle_soup(), 1000, Outcome::SplitTriangles, 1280, true, nullptr},
        {"six quads of a sphere", icosphere(3), 6, Outcome::SplitTriangles, 2, true, nullptr},
        {"six quads of a torus", torus(32, 16), 6, Outcome::SplitTriangles, 0, true, nullptr},
        {"six quads of a sheet", triangulated(open_grid(8)), 6, Outcome::SplitTriangles, 1, true, nullptr},
        {"six quads of two spheres", joined(icosphere(3), icosphere(3), {3, 0, 0}), 6, Outcome::SplitTriangles, 4, true,
         nullptr},
        {"points on a line", points_on_a_line(), 100, Outcome::Refused, 0, true,
         "[QRLib] runtime error : the mesh has no area"},
    };
    // The expected Euler characteristics add up over the pieces: two spheres apart give 2 + 2 = 4,
    // and two that share a vertex give 3, as that vertex counts once. The torus gives 0 and an
    // open sheet 1.
    for (const auto& [name, mesh, quads, outcome, euler_characteristic, manifold, error] : cases) {
        Options options;
        options.target_quad_count = quads;
        if (outcome == Outcome::Refused) {
            // Compares the whole message, so extra text around the expected error would fail too.
            EXPECT_EQ(failure_text([&] { quadrangulate_mesh(mesh, options, false); }), error) << name;
            continue;
        }
        const LogLines log;
        const Mesh result = quadrangulate_mesh(mesh, options, false);
        const SideCounts counts = side_counts(result);
        EXPECT_GT(result.get_num_facets(), 0u) << name;
        EXPECT_TRUE(result.is_quad_mesh()) << name;
        EXPECT_EQ(counts.euler_characteristic, euler_characteristic) << name;
        if (manifold) EXPECT_EQ(counts.faulty, 0) << name;
        // The mesh does not show which path made it, so the log line decides. It is looked for in
        // every case that returns a mesh, which also catches a needless fallback.
        const bool split = log.text().find("[QRLib] remeshing by split triangles: ") != std::string::npos;
        EXPECT_EQ(split, outcome == Outcome::SplitTriangles) << name;
        // Only the fields must come near the target. The fallback is bound to the input: 1280
        // separate triangles, for instance, cannot become 1000 quads without losing pieces.
        if (outcome == Outcome::Fields) EXPECT_NEAR(double(result.get_num_facets()), quads, 0.1 * quads) << name;
    }
}
