#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/QuadraticProgram.h"
#include "libs/veltrix/decimation/SeamAwareCollapsePolicy.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;

namespace {

/// Where chart B sits in texture space: the right half of the sheet, shifted along u.
constexpr float kChartShift = 0.75f;
constexpr float kSeam = 0.5f;

/// The unit sheet cut along x = 0.5 into two texture charts, each mapping its half of the sheet by translation: the
/// left chart by identity, the right one shifted by `kChartShift` along u. Seam vertices carry one value per chart.
Mesh two_chart_sheet(uint32_t cells) {
    Mesh mesh = triangulated(open_grid(cells));
    std::vector<float> values;
    std::vector<uint32_t> indices;
    std::map<std::pair<uint32_t, bool>, uint32_t> value_of;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        float centre = 0;
        for (const uint32_t v : mesh.get_facet_vertices(f))
            centre += mesh.get_position(v)[0] / 3;
        const bool right = centre > kSeam;
        for (const uint32_t v : mesh.get_facet_vertices(f)) {
            const auto [slot, added] = value_of.try_emplace({v, right}, uint32_t(values.size() / 2));
            if (added) {
                const auto p = mesh.get_position(v);
                values.push_back(p[0] + (right ? kChartShift : 0.0f));
                values.push_back(p[1]);
            }
            indices.push_back(slot->second);
        }
    }
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    return mesh;
}

struct Charts {
    std::array<double, 2> area{};
    int flipped = 0;
    /// Corners whose texture coordinate is not their chart's map of their position.
    int off_map = 0;
};

Charts measure_charts(const Mesh& mesh) {
    const auto& uv = mesh.get_indexed_attribute<float>("uv");
    const auto values = uv.values().get_all();
    const auto indices = uv.indices().get_all();
    Charts charts;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        std::array<std::array<double, 2>, 3> t{};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t value = indices[3 * f + k];
            t[k] = {values[2 * value], values[2 * value + 1]};
        }
        const bool right = t[0][0] + t[1][0] + t[2][0] > 3 * (kSeam + kChartShift / 2);
        const double area =
            0.5 * ((t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]));
        charts.area[right ? 1 : 0] += area;
        if (!(area > 0)) ++charts.flipped;
        for (uint32_t k = 0; k < 3; ++k) {
            const auto p = mesh.get_position(mesh.get_facet_vertex(f, k));
            const double du = t[k][0] - (double(p[0]) + (right ? kChartShift : 0));
            const double dv = t[k][1] - double(p[1]);
            if (std::hypot(du, dv) > 1e-4) ++charts.off_map;
        }
    }
    return charts;
}

QuadricCollapseOptions uv_policy() {
    QuadricCollapseOptions policy;
    policy.indexed_attribute_weights = {{"uv", 1.0}};
    policy.backward_compatible_ordering = false;
    return policy;
}

} // namespace

TEST(SeamAwarePolicy, TwoChartSheetKeepsItsChartsTheirAreasAndTheirOrientation) {
    const Mesh sheet = two_chart_sheet(30);
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const DecimationOptions options = tenth_of(sheet, algorithm);
        const Mesh result = decimate_mesh(sheet, options, uv_policy());
        EXPECT_LE(result.get_num_facets(), options.max_num_facets);
        EXPECT_EQ(topology(result).euler_characteristic(), 1);
        EXPECT_EQ(topology(result).misoriented_edges, 0);

        const Charts charts = measure_charts(result);
        EXPECT_NEAR(charts.area[0], 0.5, 1e-5);
        EXPECT_NEAR(charts.area[1], 0.5, 1e-5);
        EXPECT_EQ(charts.flipped, 0);
        EXPECT_EQ(charts.off_map, 0);

        // Every value is used, and the corners of both charts' outlines survive.
        const auto& uv = result.get_indexed_attribute<float>("uv");
        const auto values = uv.values().get_all();
        std::set<uint32_t> used(uv.indices().get_all().begin(), uv.indices().get_all().end());
        EXPECT_EQ(used.size(), uv.values().get_num_elements());
        EXPECT_LT(*used.rbegin(), uv.values().get_num_elements());
        std::set<std::pair<float, float>> points;
        for (size_t r = 0; r < values.size(); r += 2)
            points.insert({values[r], values[r + 1]});
        for (const float u : {0.0f, kSeam, kSeam + kChartShift, 1 + kChartShift})
            for (const float v : {0.0f, 1.0f})
                EXPECT_TRUE(points.contains({u, v})) << "(" << u << ", " << v << ")";

        // The checking pass prices every edge up front and tests the UV mesh after each collapse; it changes
        // nothing.
        QuadricCollapseOptions checked = uv_policy();
        checked.debug_checks = true;
        const Mesh same = decimate_mesh(sheet, options, checked);
        const auto a = result.get_vertex_to_position().get_all();
        const auto b = same.get_vertex_to_position().get_all();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
}

TEST(SeamAwarePolicy, TheCheckingPassHoldsWhileManyCollapsesRunAtOnce) {
    // So many slots an iteration put the parallel engine's collapses on the workers. The pass that tests the whole UV
    // mesh after each collapse must not find another collapse half done, and it changes nothing.
    const Mesh sheet = two_chart_sheet(40);
    DecimationOptions options = tenth_of(sheet, DecimationAlgorithm::Parallel);
    options.mc_num_collapses = 300;
    QuadricCollapseOptions checked = uv_policy();
    checked.debug_checks = true;
    const Mesh result = decimate_mesh(sheet, options, uv_policy());
    for (int run = 0; run < 3; ++run) {
        const Mesh same = decimate_mesh(sheet, options, checked);
        const auto a = result.get_vertex_to_position().get_all();
        const auto b = same.get_vertex_to_position().get_all();
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "run " << run;
    }
    EXPECT_LT(result.get_num_facets(), sheet.get_num_facets() / 2);
}

TEST(SeamAwarePolicy, ReportsTheSigmaItDerivesBeforeKeepingItInSinglePrecision) {
    // Both policies derive the same sigma from the same edges; the seam-aware one keeps it as a float afterwards.
    const Mesh sheet = two_chart_sheet(3);
    const DecimationOptions options = tenth_of(sheet, kEngines[0]);
    const auto sigma_line = [&](const QuadricCollapseOptions& policy) {
        LogLines log;
        decimate_mesh(sheet, options, policy);
        const std::string text = log.text();
        const size_t at = text.find("Computing sigma_q from avg edge length: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    QuadricCollapseOptions plain;
    plain.backward_compatible_ordering = false;
    const std::string expected = sigma_line(plain);
    ASSERT_NE(expected, "");
    EXPECT_EQ(sigma_line(uv_policy()), expected);
}

TEST(SeamAwarePolicy, ImportanceWeighsEveryUvValueOfAVertexAndWarnsForEach) {
    // On the sheet of two cells a side, vertex 1 at (0.5, 0) and vertex 4 at (0.5, 0.5) lie on the seam and carry
    // a value of each chart; vertex 3 at (0, 0.5) carries one.
    const auto quadrics_with = [](const std::vector<float>& importance, std::string* log_text) {
        Mesh mesh = two_chart_sheet(2);
        QuadricCollapseOptions options = uv_policy();
        if (!importance.empty()) {
            mesh.create_attribute<float>("importance", AttributeElement::Vertex, AttributeUsage::Scalar, 1, importance);
            options.vertex_importance_attribute = "importance";
        }
        SeamAwareCollapsePolicy<float, uint32_t> policy(options);
        DynamicMesh3 dynamic(mesh, true);
        LogLines log;
        policy.initialize(mesh, dynamic);
        if (log_text) *log_text = log.text();
        // Each value with the vertex that carries it.
        const auto indices = mesh.get_indexed_attribute<float>("uv").indices().get_all();
        std::vector<uint32_t> carrier(policy.get_num_uv_vertices());
        for (uint32_t c = 0; c < indices.size(); ++c)
            carrier[indices[c]] = mesh.get_corner_vertex(c);
        return std::pair{policy.get_quadrics(), carrier};
    };
    const Mesh sheet = two_chart_sheet(2);
    ASSERT_EQ(sheet.get_num_vertices(), 9u);
    for (const auto& [v, x, y] : {std::tuple{1u, 0.5f, 0.0f}, {4u, 0.5f, 0.5f}, {3u, 0.0f, 0.5f}})
        ASSERT_THAT(sheet.get_position(v), ::testing::ElementsAre(x, y, 0.0f)) << v;
    std::vector<float> importance(9, 1.0f);
    importance[1] = 2;
    importance[4] = 0;
    importance[3] = -1;
    const auto [plain, carrier] = quadrics_with({}, nullptr);
    std::string text;
    const auto [weighed, same_carrier] = quadrics_with(importance, &text);
    ASSERT_EQ(plain.size(), 12u);
    ASSERT_EQ(weighed.size(), plain.size());
    ASSERT_EQ(same_carrier, carrier);
    for (uint32_t u = 0; u < plain.size(); ++u) {
        // Raised to the power of 4, for area-weighted plane quadrics.
        const double factor = carrier[u] == 1 ? 16 : carrier[u] == 4 ? 0 : 1;
        for (size_t k = 0; k < plain[u].A.size(); ++k)
            EXPECT_DOUBLE_EQ(weighed[u].A[k], plain[u].A[k] * factor) << "value " << u << ", entry " << k;
        EXPECT_DOUBLE_EQ(weighed[u].c, plain[u].c * factor) << "value " << u;
    }
    const auto count = [&](std::string_view line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Found negative importance for vertex v4: 0"), 2u) << "once for each of its values";
    EXPECT_EQ(count("Found negative importance for vertex v3: -1"), 1u);
    EXPECT_EQ(count("Found negative importance for vertex"), 3u);
}

TEST(SeamAwarePolicy, AnOutlineEdgeHoldsOnlyTheValueWhereItStartsInItsFacet) {
    // One triangle, textured by its own x and y: every side is on the outline. Without point terms and area weights,
    // the value at corner k holds the facet's plane, which vanishes on the triangle, and the outline term of the
    // side from corner k to corner k + 1 alone: zero along that side, and the boundary weight times the squared
    // distance from the side at the third corner. The term of the side that ends at corner k is not there, or the
    // quadric would not vanish at the next corner.
    Mesh mesh(3);
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({2, 0, 0});
    mesh.add_vertex({0.5f, 1.5f, 0});
    mesh.add_triangle(0, 1, 2);
    const std::vector<float> values{0, 0, 2, 0, 0.5f, 1.5f};
    const std::vector<uint32_t> indices{0, 1, 2};
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    QuadricCollapseOptions options = uv_policy();
    options.area_weighted = false;
    options.vertex_weight = 0;
    options.boundary_weight = 100;
    SeamAwareCollapsePolicy<float, uint32_t> policy(options);
    DynamicMesh3 dynamic(mesh, true);
    policy.initialize(mesh, dynamic);
    ASSERT_EQ(policy.get_num_uv_vertices(), 3u);
    const auto& uv_indices = mesh.get_indexed_attribute<float>("uv").indices().get_all();

    // The squared distance from p to the line through a and b, in feature space.
    const auto squared_distance = [](const Quadric5::Vector& p, const Quadric5::Vector& a, const Quadric5::Vector& b) {
        double along = 0, length2 = 0, total = 0;
        for (size_t j = 0; j < Quadric5::kDimension; ++j) {
            along += (p[j] - a[j]) * (b[j] - a[j]);
            length2 += (b[j] - a[j]) * (b[j] - a[j]);
            total += (p[j] - a[j]) * (p[j] - a[j]);
        }
        return total - along * along / length2;
    };
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(::testing::Message() << "corner " << k);
        const uint32_t here = uv_indices[k];
        const Quadric5::Vector& start = policy.get_features(here);
        const Quadric5::Vector& end = policy.get_features(uv_indices[(k + 1) % 3]);
        const Quadric5::Vector& third = policy.get_features(uv_indices[(k + 2) % 3]);
        const Quadric5& q = policy.get_quadrics()[here];
        const double across = 100 * squared_distance(third, start, end);
        ASSERT_GT(across, 1);
        EXPECT_NEAR(q(start), 0, 1e-9 * across);
        EXPECT_NEAR(q(end), 0, 1e-9 * across);
        EXPECT_NEAR(q(third), across, 1e-9 * across);
    }
}

TEST(SeamAwarePolicy, CollapsibilityIsTheTopologyOfTheMeshAndOfItsTexture) {
    const QuadricCollapseOptions options = uv_policy();
    std::vector<uint32_t> scratch_a, scratch_b;
    {
        // The right chart maps y to its square, so the two sides of the seam are divided unlike each other: both
        // inner seam edges are priced as not collapsible, though the mesh and the texture would let them collapse.
        Mesh mesh = two_chart_sheet(4);
        const auto values = mesh.ref_indexed_attribute<float>("uv").values().ref_all();
        for (size_t r = 0; r < values.size(); r += 2)
            if (values[r] > kSeam + kChartShift / 2) values[r + 1] *= values[r + 1];
        SeamAwareCollapsePolicy<float, uint32_t> policy(options);
        DynamicMesh3 dynamic(mesh, true);
        policy.initialize(mesh, dynamic);
        // Vertices 7, 12 and 17 are the seam at y = 0.25, 0.5 and 0.75.
        for (const auto [a, b] : {std::pair<uint32_t, uint32_t>{7, 12}, {12, 17}}) {
            SCOPED_TRACE(::testing::Message() << "seam edge " << a << "-" << b);
            const uint32_t e = edge_between(dynamic, a, b);
            ASSERT_NE(e, invalid<uint32_t>());
            EXPECT_EQ(policy.compute_edge_cost(e).cost, EdgeCost::kRefused);
            EXPECT_TRUE(policy.is_collapsible(e, scratch_a, scratch_b, nullptr));
            // An engine that asks for the collapse all the same is refused, and the texture stays as it was.
            const auto texture = [&] { return mesh.get_indexed_attribute<float>("uv").values().get_all(); };
            const std::vector<float> before(texture().begin(), texture().end());
            EXPECT_THROW(policy.pre_collapse_callback(e, a, b), Error);
            EXPECT_TRUE(std::ranges::equal(before, texture()));
        }
    }
    {
        // Vertex 3 is on the sheet's outline and vertex 4 on the seam: both lie on the left chart's outline, and the
        // edge between them runs through the chart, so only the texture forbids its collapse.
        Mesh mesh = two_chart_sheet(2);
        SeamAwareCollapsePolicy<float, uint32_t> policy(options);
        DynamicMesh3 dynamic(mesh, true);
        policy.initialize(mesh, dynamic);
        const uint32_t e = edge_between(dynamic, 3, 4);
        ASSERT_NE(e, invalid<uint32_t>());
        EXPECT_TRUE(dynamic.is_edge_collapsible(e, scratch_a, scratch_b, nullptr));
        EXPECT_FALSE(policy.is_collapsible(e, scratch_a, scratch_b, nullptr));
    }
}

TEST(SeamAwarePolicy, APointTermCarriesTheVertexWeightAsGiven) {
    // A triangle whose corners coincide, in space and in texture: its facet and outline terms span no area and add
    // nothing, and its features are all zero, so each value's quadric is its point term alone, the identity times
    // the vertex weight. That weight is the option's double, not its nearest float.
    Mesh mesh(3);
    for (int k = 0; k < 3; ++k)
        mesh.add_vertex({0.25f, 0.5f, 0});
    mesh.add_triangle(0, 1, 2);
    const std::vector<float> values{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const std::vector<uint32_t> indices{0, 1, 2};
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    QuadricCollapseOptions options = uv_policy();
    options.area_weighted = false;
    for (const double weight : {0.1, 1e-9, 3.0}) {
        options.vertex_weight = weight;
        SeamAwareCollapsePolicy<float, uint32_t> policy(options);
        Mesh decimated = mesh;
        DynamicMesh3 dynamic(decimated, true);
        policy.initialize(decimated, dynamic);
        ASSERT_EQ(policy.get_num_uv_vertices(), 3u);
        for (const Quadric5& q : policy.get_quadrics()) {
            for (size_t row = 0; row < Quadric5::kDimension; ++row)
                for (size_t col = 0; col < Quadric5::kDimension; ++col)
                    EXPECT_EQ(q.A[col * Quadric5::kDimension + row], row == col ? weight : 0.0)
                        << "weight " << weight << ", entry " << row << ", " << col;
            EXPECT_THAT(q.b, ::testing::Each(0.0));
            EXPECT_EQ(q.c, 0.0);
        }
    }
}

TEST(SeamAwarePolicy, TracesItsFeatureRowsOneLinePerUvValueBeforeItsWeightsScalesAndOffsets) {
    const Mesh sheet = two_chart_sheet(3);
    const size_t values = sheet.get_indexed_attribute<float>("uv").values().get_num_elements();
    LogLines log;
    decimate_mesh(sheet, tenth_of(sheet, kEngines[0]), uv_policy());
    const std::string text = log.text();
    const size_t table = text.find("feature array: ");
    const size_t weights = text.find("feature array weights: ");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(weights, std::string::npos);
    ASSERT_LT(table, weights);
    const std::string rows = text.substr(table, weights - table);
    EXPECT_EQ(size_t(std::ranges::count(rows, '\n')), values);
    // Between the first line, which the log's prefix opens, and the weights' prefix: rows of six significant
    // digits, each value right-aligned to the widest.
    std::vector<std::string> lines;
    std::istringstream split(rows);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 2u);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), lines[1].size()) << lines[i];
        std::istringstream words(lines[i]);
        for (std::string word; words >> word;)
            EXPECT_EQ(fmt::format("{:.6g}", std::stod(word)), word);
    }
    EXPECT_NE(text.find("feature array scaling: "), std::string::npos);
    EXPECT_NE(text.find("feature array trans:   "), std::string::npos);
}

TEST(SeamAwarePolicy, RefusesUvAttributesItCannotCarry) {
    const auto with = [](auto&& edit) {
        Mesh mesh = triangulated(open_grid(4));
        edit(mesh);
        return mesh;
    };
    const std::vector<float> four_values = {0, 0, 1, 0, 0, 1, 1, 1};
    const auto corner_indices = [](const Mesh& mesh, uint32_t last) {
        std::vector<uint32_t> indices(mesh.get_num_corners());
        for (size_t c = 0; c < indices.size(); ++c)
            indices[c] = uint32_t(c % 4);
        indices.back() = last;
        return indices;
    };
    const struct {
        const char* what;
        Mesh mesh;
        std::map<std::string, double> weights;
        const char* error;
    } cases[] = {
        {"no uv",
         with([](Mesh&) {}),
         {{"uv", 1}},
         "\"static_mesh.has_attribute(name)\", reason: Seam-aware decimation expects a single indexed attribute named "
         "'uv'"},
        {"uv of doubles",
         with([&](Mesh& m) {
             const std::vector<double> values(four_values.begin(), four_values.end());
             m.create_attribute<double>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values,
                                        corner_indices(m, 0));
         }),
         {{"uv", 1}},
         "\"static_mesh.template is_attribute_type<Scalar>(name)\", reason: Attribute 'uv' must be float"},
        {"uv per vertex",
         with([](Mesh& m) {
             m.create_attribute<float>("uv", AttributeElement::Vertex, AttributeUsage::UV, 2,
                                       std::vector<float>(2 * m.get_num_vertices(), 0.5f));
         }),
         {{"uv", 1}},
         "\"static_mesh.get_attribute_base(name).get_element_type() == AttributeElement::Indexed\", reason: "
         "Attribute 'uv' is a Vertex attribute, but must be an Indexed attribute."},
        {"three channels",
         with([&](Mesh& m) {
             m.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Vector, 3,
                                       std::vector<float>(12, 0.5f), corner_indices(m, 0));
         }),
         {{"uv", 1}},
         "must have 2 channels"},
        {"index beyond the values",
         with([&](Mesh& m) {
             m.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, four_values,
                                       corner_indices(m, 9));
         }),
         {{"uv", 1}},
         "names uv value 9 of 4"},
        {"second key",
         with([&](Mesh& m) {
             m.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, four_values,
                                       corner_indices(m, 0));
         }),
         {{"uv", 1}, {"uv2", 1}},
         "Unsupported indexed attribute"},
    };
    for (const auto& c : cases) {
        QuadricCollapseOptions policy = uv_policy();
        policy.indexed_attribute_weights = c.weights;
        for (const auto algorithm : kEngines)
            EXPECT_THAT(failure_text([&] { decimate_mesh(c.mesh, tenth_of(c.mesh, algorithm), policy); }),
                        HasSubstr(c.error))
                << c.what;
    }
}

TEST(SeamAwarePolicy, UnusedValuesArePrunedUnlessTheOrderingIsCompatible) {
    Mesh sheet = two_chart_sheet(8);
    auto& values = sheet.ref_indexed_attribute<float>("uv").values();
    const std::vector<float> stray = {9, 9};
    values.insert_elements(std::span<const float>(stray));
    const size_t with_stray = values.get_num_elements();
    for (const bool compatible : {false, true}) {
        QuadricCollapseOptions policy = uv_policy();
        policy.backward_compatible_ordering = compatible;
        DecimationOptions untouched = tenth_of(sheet, DecimationAlgorithm::Sequential);
        untouched.max_num_facets = sheet.get_num_facets();
        const Mesh same = decimate_mesh(sheet, untouched, policy);
        EXPECT_EQ(same.get_indexed_attribute<float>("uv").values().get_num_elements(),
                  compatible ? with_stray : with_stray - 1);

        const Mesh result = decimate_mesh(sheet, tenth_of(sheet, DecimationAlgorithm::Sequential), policy);
        const auto& uv = result.get_indexed_attribute<float>("uv");
        const std::set<uint32_t> used(uv.indices().get_all().begin(), uv.indices().get_all().end());
        if (compatible)
            EXPECT_GT(uv.values().get_num_elements(), used.size());
        else
            EXPECT_EQ(uv.values().get_num_elements(), used.size());
        EXPECT_EQ(measure_charts(result).off_map, 0);
    }
}

TEST(SeamAwarePolicy, ValuesSharedByMirroredVerticesAreSplitBeforeDecimating) {
    // A texture mirrored about x = 0.5: the vertices at x and 1 − x name one value. Each vertex gets its own copy,
    // so every corner keeps the mirrored map of its own position.
    Mesh sheet = triangulated(open_grid(12));
    std::map<std::pair<float, float>, uint32_t> value_of;
    std::vector<float> values;
    std::vector<uint32_t> indices;
    for (uint32_t c = 0; c < sheet.get_num_corners(); ++c) {
        const auto p = sheet.get_position(sheet.get_corner_vertex(c));
        const std::pair<float, float> uv{std::abs(p[0] - kSeam), p[1]};
        const auto [slot, added] = value_of.try_emplace(uv, uint32_t(values.size() / 2));
        if (added) values.insert(values.end(), {uv.first, uv.second});
        indices.push_back(slot->second);
    }
    sheet.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const Mesh result = decimate_mesh(sheet, tenth_of(sheet, algorithm), uv_policy());
        EXPECT_LT(result.get_num_facets(), sheet.get_num_facets() / 4);
        EXPECT_EQ(topology(result).euler_characteristic(), 1);
        const auto& uv = result.get_indexed_attribute<float>("uv");
        const auto kept = uv.values().get_all();
        const auto corners = uv.indices().get_all();
        for (uint32_t c = 0; c < result.get_num_corners(); ++c) {
            ASSERT_LT(corners[c], uv.values().get_num_elements());
            const auto p = result.get_position(result.get_corner_vertex(c));
            EXPECT_NEAR(kept[2 * corners[c]], std::abs(p[0] - kSeam), 1e-4) << "corner " << c;
            EXPECT_NEAR(kept[2 * corners[c] + 1], p[1], 1e-4) << "corner " << c;
        }
    }
}

namespace {

/// Solves the square system by elimination with partial pivoting.
std::vector<double> solve_dense(std::vector<std::vector<double>> m, std::vector<double> r) {
    const size_t n = r.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::abs(m[i][k]) > std::abs(m[p][k])) p = i;
        std::swap(m[k], m[p]);
        std::swap(r[k], r[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = m[i][k] / m[k][k];
            for (size_t j = k; j < n; ++j)
                m[i][j] -= f * m[k][j];
            r[i] -= f * r[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        x[k] = r[k];
        for (size_t j = k + 1; j < n; ++j)
            x[k] -= m[k][j] * x[j];
        x[k] /= m[k][k];
    }
    return x;
}

} // namespace

TEST(QuadraticProgram, ASeamLineKeepsEachRowInItsPlaceAndMovesTheLastIntoThePivots) {
    // Rows over the UV variables (u0, v0, u1, v1), which follow the three position variables; the pivot row, the one
    // that runs furthest, ends up last as the range, and the row that was last takes its place.
    struct Row {
        std::array<double, 4> coefficients;
        double lower;
        double upper;
    };
    struct Case {
        std::string_view name;
        std::vector<SeamSide> sides;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"a seam whose first side runs furthest in u",
         {{{{0, 0}, {4, 1}}}, {{{1, 1}, {3, 2}}}},
         {{{-1, 0, 0, 4}, 4, 4}, {{-1, 4, 0, 0}, 0, 0}, {{-2, 0, 4, 0}, 4, 4}, {{1, 0, 0, 0}, 0, 4}}},
        {"a seam whose first side runs furthest in v",
         {{{{0, 0}, {1, 4}}}, {{{1, 1}, {2, 3}}}},
         {{{4, -1, 0, 0}, 0, 0}, {{0, -2, 0, 4}, 4, 4}, {{0, -1, 4, 0}, 4, 4}, {{0, 1, 0, 0}, 0, 4}}},
        {"a seam whose second side runs furthest in u",
         {{{{0, 0}, {1, 1}}}, {{{1, 0}, {4, 2}}}},
         {{{3, 0, -1, 0}, -1, -1}, {{0, 3, -1, 0}, -1, -1}, {{0, 0, -2, 3}, -2, -2}, {{0, 0, 1, 0}, 1, 4}}},
        {"equal runs take the first row, and a run backwards bounds it from the other side",
         {{{{2, 1}, {0, 3}}}},
         {{{-2, -2, 0, 0}, -6, -6}, {{-1, 0, 0, 0}, -2, 0}}},
    };
    for (const Case& c : cases) {
        QuadraticProgram program;
        program.reset(3 + 2 * c.sides.size(), 2 * c.sides.size());
        add_seam_line(program, c.sides, 3);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (size_t j = 0; j < 3; ++j)
                EXPECT_EQ(program.a(r, j), 0) << c.name << ", row " << r;
            for (size_t j = 0; j < 2 * c.sides.size(); ++j)
                EXPECT_EQ(program.a(r, 3 + j), c.rows[r].coefficients[j])
                    << c.name << ", row " << r << ", column " << j;
            EXPECT_EQ(program.lower[r], c.rows[r].lower) << c.name << ", row " << r;
            EXPECT_EQ(program.upper[r], c.rows[r].upper) << c.name << ", row " << r;
        }
    }
}

TEST(QuadraticProgram, RandomProgramsMeetTheOptimalityConditions) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(-1, 1);
    const struct {
        size_t variables;
        size_t equalities;
    } shapes[] = {{5, 1}, {7, 3}};
    int bound_held = 0;
    for (const auto& shape : shapes) {
        for (int trial = 0; trial < 200; ++trial) {
            const size_t n = shape.variables;
            const size_t m = shape.equalities + 1;
            QuadraticProgram program;
            program.reset(n, m);
            // Q = MᵀM + I/10 is positive definite.
            std::vector<std::vector<double>> M(n, std::vector<double>(n));
            for (auto& row : M)
                for (double& x : row)
                    x = unit(random);
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j) {
                    double sum = i == j ? 0.1 : 0;
                    for (size_t k = 0; k < n; ++k)
                        sum += M[k][i] * M[k][j];
                    program.q(i, j) = sum;
                }
            for (size_t j = 0; j < n; ++j)
                program.h[j] = 3 * unit(random);
            for (size_t r = 0; r < m; ++r)
                for (size_t j = 0; j < n; ++j)
                    program.a(r, j) = unit(random);
            for (size_t r = 0; r < shape.equalities; ++r)
                program.lower[r] = program.upper[r] = unit(random);
            const double centre = unit(random);
            program.lower[m - 1] = centre - 0.1;
            program.upper[m - 1] = centre + 0.1;

            std::vector<double> x(n);
            ASSERT_EQ(program.solve(x.data()), QuadraticProgram::Solved);
            std::vector<double> row_value(m, 0);
            for (size_t r = 0; r < m; ++r)
                for (size_t j = 0; j < n; ++j)
                    row_value[r] += program.a(r, j) * x[j];
            for (size_t r = 0; r < shape.equalities; ++r)
                EXPECT_NEAR(row_value[r], program.lower[r], 1e-9);
            EXPECT_GE(row_value[m - 1], program.lower[m - 1] - 1e-9);
            EXPECT_LE(row_value[m - 1], program.upper[m - 1] + 1e-9);

            // Stationarity: the gradient Qx + h is a combination of the held rows, with the range row's multiplier
            // pushing into the feasible side.
            const bool at_lower = std::abs(row_value[m - 1] - program.lower[m - 1]) < 1e-9;
            const bool at_upper = std::abs(row_value[m - 1] - program.upper[m - 1]) < 1e-9;
            const size_t held = shape.equalities + (at_lower || at_upper ? 1 : 0);
            bound_held += held > shape.equalities ? 1 : 0;
            std::vector<double> gradient(n, 0);
            for (size_t i = 0; i < n; ++i) {
                gradient[i] = program.h[i];
                for (size_t j = 0; j < n; ++j)
                    gradient[i] += program.q(i, j) * x[j];
            }
            std::vector<std::vector<double>> normal(held, std::vector<double>(held, 0));
            std::vector<double> rhs(held, 0);
            for (size_t p = 0; p < held; ++p) {
                for (size_t q = 0; q < held; ++q)
                    for (size_t j = 0; j < n; ++j)
                        normal[p][q] += program.a(p, j) * program.a(q, j);
                for (size_t j = 0; j < n; ++j)
                    rhs[p] -= program.a(p, j) * gradient[j];
            }
            const std::vector<double> lambda = solve_dense(normal, rhs);
            for (size_t j = 0; j < n; ++j) {
                double residual = gradient[j];
                for (size_t p = 0; p < held; ++p)
                    residual += lambda[p] * program.a(p, j);
                EXPECT_NEAR(residual, 0, 1e-9);
            }
            if (at_upper) EXPECT_GE(lambda.back(), -1e-9);
            if (at_lower) EXPECT_LE(lambda.back(), 1e-9);
        }
    }
    EXPECT_GT(bound_held, 50);

    QuadraticProgram degenerate;
    degenerate.reset(5, 2);
    degenerate.upper[1] = 1;
    std::vector<double> x(5);
    EXPECT_EQ(degenerate.solve(x.data()), QuadraticProgram::RankDeficient);
}

TEST(SeamAwarePolicy, BadMeshesGiveAnErrorOrASoundResult) {
    const auto with_uv = [](Mesh mesh, float nan_at_first = 0) {
        std::vector<float> values;
        for (uint32_t c = 0; c < mesh.get_num_corners(); ++c) {
            const auto p = mesh.get_position(mesh.get_corner_vertex(c));
            values.insert(values.end(), {p[0], p[1]});
        }
        if (nan_at_first != 0) values[0] = std::nanf("");
        std::vector<uint32_t> indices(mesh.get_num_corners());
        for (uint32_t c = 0; c < indices.size(); ++c)
            indices[c] = c;
        mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
        return mesh;
    };
    Mesh flat = triangulated(open_grid(6));
    for (uint32_t v = 0; v < flat.get_num_vertices(); ++v)
        for (float& x : flat.ref_position(v))
            x = 0.5f;
    const struct {
        const char* what;
        Mesh mesh;
        const char* error;
    } cases[] = {
        {"three facets on an edge", with_uv(non_manifold_fan(3)), nullptr},
        {"every vertex in one point", with_uv(flat), nullptr},
        {"no facets", with_uv(Mesh()), nullptr},
        {"a value that is not a number", with_uv(triangulated(open_grid(6)), 1), "Numerical issues"},
    };
    for (const auto& c : cases)
        for (const auto algorithm : kEngines) {
            SCOPED_TRACE(engine_name(algorithm));
            DecimationOptions options = tenth_of(c.mesh, algorithm);
            options.max_num_facets = std::max<uint64_t>(options.max_num_facets, 1);
            Mesh result;
            const std::string text =
                runtime_failure_text([&] { result = decimate_mesh(c.mesh, options, uv_policy()); });
            if (c.error) {
                EXPECT_THAT(text, HasSubstr(c.error)) << c.what;
                continue;
            }
            EXPECT_EQ(text, "(no error)") << c.what;
            const auto& uv = result.get_indexed_attribute<float>("uv");
            for (const uint32_t i : uv.indices().get_all())
                EXPECT_LT(i, uv.values().get_num_elements()) << c.what;
            EXPECT_LE(result.get_num_facets(), c.mesh.get_num_facets()) << c.what;
        }
}

TEST(SeamAwarePolicy, EachKindOfEdgeIsPlacedAsItsSeamAllows) {
    // The sheet of four cells a side: vertex x + 5y lies at (x / 4, y / 4). The left chart's outline runs along
    // x = 0 through vertices 0, 5, 10, 15 and 20, and the seam along x = 0.5 through vertices 2, 7, 12, 17 and 22.
    const QuadricCollapseOptions options = uv_policy();
    struct Case {
        const char* name;
        uint32_t a, b;
        /// Vertices whose texture coordinate is moved off the outline's line along u.
        std::vector<uint32_t> bent;
        /// The vertex whose position and texture coordinate the merged vertex takes; none when it may slide.
        std::optional<uint32_t> kept;
        bool refused = false;
    };
    const std::vector<Case> cases{
        {"inside a chart", 6, 11, {}, {}},
        {"touching the outline", 5, 6, {}, 5},
        {"straight outline", 5, 10, {}, {}},
        {"outline bent before the edge", 5, 10, {0}, 5},
        {"outline bent after the edge", 5, 10, {15}, 10},
        {"outline bent at both ends", 5, 10, {0, 15}, {}, true},
        {"straight seam", 7, 12, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = two_chart_sheet(4);
        const auto indices = mesh.get_indexed_attribute<float>("uv").indices().get_all();
        const auto values = mesh.ref_indexed_attribute<float>("uv").values().ref_all();
        // The value of the vertex in its facet of lowest index, which lies in the left chart for these vertices.
        const auto value_at = [&](uint32_t v) {
            for (uint32_t corner = 0; corner < mesh.get_num_corners(); ++corner)
                if (mesh.get_corner_vertex(corner) == v) return indices[corner];
            return invalid<uint32_t>();
        };
        for (const uint32_t v : c.bent)
            values[2 * value_at(v)] += 0.05f;
        SeamAwareCollapsePolicy<float, uint32_t> policy(options);
        DynamicMesh3 dynamic(mesh, true);
        policy.initialize(mesh, dynamic);
        const uint32_t e = edge_between(dynamic, c.a, c.b);
        ASSERT_NE(e, invalid<uint32_t>());
        std::array<Quadric5::Vector, 2> targets{};
        const EdgeCost cost = policy.evaluate_edge(e, targets, true);
        if (c.refused) {
            EXPECT_EQ(cost.cost, EdgeCost::kRefused);
            continue;
        }
        ASSERT_LT(cost.cost, EdgeCost::kRefused);
        const auto texture = [&](size_t side) {
            std::array<double, 2> uv{};
            for (size_t j = 0; j < 2; ++j)
                uv[j] =
                    policy.get_feature_scaling()[3 + j] * targets[side][3 + j] / policy.get_feature_weights()[3 + j] +
                    policy.get_feature_translation()[3 + j];
            return uv;
        };
        const auto a = mesh.get_position(c.a);
        const auto b = mesh.get_position(c.b);
        if (c.kept) {
            EXPECT_EQ(targets[0], targets[1]);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(cost.position[k], mesh.get_position(*c.kept)[k], 1e-6) << k;
            EXPECT_NEAR(texture(0)[0], values[2 * value_at(*c.kept)], 1e-6);
            EXPECT_NEAR(texture(0)[1], values[2 * value_at(*c.kept) + 1], 1e-6);
        } else if (std::string_view(c.name) == "straight seam") {
            // Both sides slide alike along the seam; each keeps its own chart's texture coordinate of the point.
            EXPECT_NEAR(cost.position[0], kSeam, 1e-5);
            EXPECT_GE(cost.position[1], 0.25 - 1e-5);
            EXPECT_LE(cost.position[1], 0.75 + 1e-5);
            const std::array<double, 2> left = texture(0), right = texture(1);
            EXPECT_NEAR(std::abs(right[0] - left[0]), kChartShift, 1e-5);
            EXPECT_NEAR(std::min(left[0], right[0]), kSeam, 1e-5);
            EXPECT_NEAR(left[1], cost.position[1], 1e-5);
            EXPECT_NEAR(right[1], cost.position[1], 1e-5);
        } else if (std::string_view(c.name) == "straight outline") {
            EXPECT_EQ(targets[0], targets[1]);
            EXPECT_NEAR(cost.position[0], 0, 1e-6);
            EXPECT_GE(cost.position[1], -1e-6);
            EXPECT_LE(cost.position[1], 0.75 + 1e-6);
            EXPECT_NEAR(texture(0)[0], 0, 1e-6);
            EXPECT_NEAR(texture(0)[1], cost.position[1], 1e-5);
        } else {
            // Inside a chart the merged vertex stays between the ends, on the chart's map.
            EXPECT_EQ(targets[0], targets[1]);
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_GE(cost.position[k], std::min(a[k], b[k]) - 1e-5) << k;
                EXPECT_LE(cost.position[k], std::max(a[k], b[k]) + 1e-5) << k;
                EXPECT_NEAR(texture(0)[k], cost.position[k], 1e-4) << k;
            }
        }
    }
}
