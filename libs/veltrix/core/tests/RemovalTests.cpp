/*
 * Checks the removal of facets and vertices from a mesh, by sorted list or by predicate, and what
 * it does to everything that refers to them. Survivors close ranks in their old order, stored
 * indices are renumbered to match, and an index to a removed element becomes kInvalid. The first
 * tests use small meshes with results worked out by hand, including wrapped read-only buffers and
 * storage shared between mesh copies. The last one runs a random series of edits on a mesh and on
 * a PolygonModel side by side, and expect_matches compares the two after each step.
 */
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

// The mark an index holds when it names no element. Renumbering passes it through unchanged,
// although as a plain number it lies outside the range.
constexpr uint32_t kInvalid = invalid<uint32_t>();

// Copies the values out, so that a whole list can be compared in one expectation.
std::vector<uint32_t> values_of(const Attribute<uint32_t>& attribute) {
    return {attribute.get_all().begin(), attribute.get_all().end()};
}

// A strip in which neighbours share a side: 0, 1, 2 and 1, 3, 2 share 1-2, while 1, 3, 2 and 2, 3,
// 4 share 2-3. That makes 9 corners and 7 distinct edges. Vertex 0 belongs only to the first
// triangle and vertex 4 only to the last.
Mesh three_triangles() {
    Mesh mesh;
    mesh.add_vertices(5);
    mesh.add_triangles(3, std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4});
    return mesh;
}

/// What a mesh should hold, as plain lists: each facet's vertices, and one value per facet, corner and vertex.
struct PolygonModel {
    // The facets, facetValues and cornerValues lists run in parallel: entry f of each describes
    // facet f, so an edit must insert or erase in all three. The inner lists of cornerValues
    // follow the vertex order of the facet.
    std::vector<std::vector<uint32_t>> facets;
    std::vector<float> facetValues;
    std::vector<std::vector<double>> cornerValues;
    std::vector<int32_t> vertexValues;
};

// The counts are asserted first because the loops index the model by the mesh's counts. A failed
// ASSERT leaves only this function, so the caller has to look for failures itself.
void expect_matches(const Mesh& mesh, const PolygonModel& model, const std::string& step) {
    ASSERT_EQ(mesh.get_num_facets(), model.facets.size()) << step;
    ASSERT_EQ(mesh.get_num_vertices(), model.vertexValues.size()) << step;
    const auto& facetValues = mesh.get_attribute<float>("f");
    const auto& cornerValues = mesh.get_attribute<double>("c");
    const auto& uvIndices = mesh.get_indexed_attribute<float>("uv").indices();
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        ASSERT_EQ(std::vector<uint32_t>(vertices.begin(), vertices.end()), model.facets[f]) << step << " facet " << f;
        EXPECT_EQ(facetValues.get(f), model.facetValues[f]) << step;
        const uint32_t begin = mesh.get_facet_corner_begin(f);
        for (uint32_t k = 0; k < vertices.size(); ++k) {
            EXPECT_EQ(cornerValues.get(begin + k), model.cornerValues[f][k]) << step;
            // Corner values in the model are whole numbers, so the same number serves as the
            // expected uv index of that corner.
            EXPECT_EQ(uvIndices.get(begin + k), static_cast<uint32_t>(model.cornerValues[f][k])) << step;
        }
    }
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        EXPECT_EQ(mesh.get_attribute<int32_t>("v").get(v), model.vertexValues[v]) << step;
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(mesh), "") << step;
}

} // namespace

TEST(Removal, RefusesUnsortedOrOutOfRangeListsWithoutChangingTheMesh) {
    // The order must be strictly ascending, so the repeated 1 is refused like the descending pair.
    // In the last list, 3 is one past the last of three facets.
    const struct {
        std::vector<uint32_t> list;
        const char* failure;
    } cases[] = {
        {{2, 1}, "reason: Indices to remove should be sorted"},
        {{1, 1}, "reason: Indices to remove should be sorted"},
        {{0, 3}, "\"ensure_positive(f_last) && f_last < num_facets_old\""},
    };
    for (const auto& [list, failure] : cases) {
        Mesh mesh = three_triangles();
        EXPECT_THAT(failure_text([&] { mesh.remove_facets(list); }), HasSubstr(failure));
        EXPECT_EQ(mesh.get_num_facets(), 3u);
        EXPECT_EQ(mesh.get_num_corners(), 9u);
    }

    // A stored vertex index beyond the vertices cannot be renumbered: the removal stops there.
    Mesh mesh = three_triangles();
    // Five vertices allow 0 to 4, so the 5 is out of range. It sits in the row of vertex 4, the
    // one being removed, and is still checked.
    const std::vector<uint32_t> nearest{0, 1, 2, 3, 5};
    mesh.create_attribute<uint32_t>("nearest", AttributeElement::Vertex, AttributeUsage::VertexIndex, 1, nearest);
    EXPECT_THAT(failure_text([&] { mesh.remove_vertices([](uint32_t v) { return v == 4; }); }),
                HasSubstr("\"x >= 0 && x < num_elems\""));
}

TEST(Removal, RemovingNothingKeepsSharedStorageShared) {
    // Copying a mesh shares its buffers until one side writes. Equal data pointers afterwards show
    // that none of the three calls asked for write access to the corners.
    const Mesh source = three_triangles();
    Mesh copy = source;
    veltrix::fixtures::LogLines log;
    copy.remove_facets(std::span<const uint32_t>());
    copy.remove_facets([](uint32_t) { return false; });
    copy.remove_vertices([](uint32_t) { return false; });
    EXPECT_EQ(copy.get_corner_to_vertex().get_all().data(), source.get_corner_to_vertex().get_all().data());
    EXPECT_EQ(log.text(), "");
}

TEST(Removal, CompactsFacetsCornersAndEveryIndexThatNamesThem) {
    Mesh mesh = three_triangles();
    // With facet 1 gone, facet 2 becomes 1. The list 0, 1, 2, invalid, 1 therefore turns into 0,
    // invalid, 1, invalid, invalid.
    const std::vector<uint32_t> facetOfVertex{0, 1, 2, kInvalid, 1};
    mesh.create_attribute<uint32_t>("facet of vertex", AttributeElement::Vertex, AttributeUsage::FacetIndex, 1,
                                    facetOfVertex);
    veltrix::fixtures::LogLines log;
    mesh.remove_facets(std::vector<uint32_t>{1});
    EXPECT_THAT(log.text(), HasSubstr("debug New #f 2, #c 6, #e 0"));
    EXPECT_EQ(values_of(mesh.get_corner_to_vertex()), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("facet of vertex")),
              (std::vector<uint32_t>{0, kInvalid, 1, kInvalid, kInvalid}));

    Mesh hybrid;
    hybrid.add_vertices(5);
    // Facets of 3, 4 and 5 corners start at corners 0, 3 and 7. Removing the middle one moves the
    // start of the last from 7 to 3 and leaves 3 + 5 = 8 corners.
    const uint32_t sizes[] = {3, 4, 5};
    hybrid.add_hybrid(
        3, [&](uint32_t i) { return sizes[i]; },
        [](uint32_t, std::span<uint32_t> corners) {
            for (uint32_t k = 0; k < corners.size(); ++k)
                corners[k] = k;
        });
    hybrid.remove_facets([](uint32_t f) { return f == 1; });
    EXPECT_EQ(values_of(hybrid.get_attribute<uint32_t>("$facet_to_first_corner")), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(hybrid.get_num_corners(), 8u);
    EXPECT_EQ(hybrid.get_facet_vertices(1).size(), 5u);
    EXPECT_EQ(values_of(hybrid.get_attribute<uint32_t>("$corner_to_facet")),
              (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 1, 1}));
}

TEST(Removal, IndexValuesFollowTheirElementsInValueTablesAndIndexedTables) {
    // Neither a value table nor an indexed attribute's table belongs to the vertices, yet the vertex numbers they hold
    // are renumbered; a number of a removed vertex becomes invalid.
    Mesh mesh = three_triangles();
    mesh.create_attribute<uint32_t>("picked", AttributeElement::Value, AttributeUsage::VertexIndex, 1,
                                    std::vector<uint32_t>{4, 3, kInvalid, 0, 1});
    const std::vector<uint32_t> table{4, 0, 2};
    // One table row per corner, repeating 0, 1, 2 in each of the three triangles.
    const std::vector<uint32_t> rows{0, 1, 2, 0, 1, 2, 0, 1, 2};
    mesh.create_attribute<uint32_t>("anchor", AttributeElement::Indexed, AttributeUsage::VertexIndex, 1, table, rows);
    mesh.create_attribute<uint32_t>("label", AttributeElement::Value, AttributeUsage::Scalar, 1,
                                    std::vector<uint32_t>{4, 3});
    // Vertex 1 takes the first two triangles with it. Of the others, 0 stays, 2 becomes 1, 3
    // becomes 2 and 4 becomes 3, so the table 4, 0, 2 reads 3, 0, 1.
    mesh.remove_vertices([](uint32_t v) { return v == 1; });
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("picked")), (std::vector<uint32_t>{3, 2, kInvalid, 0, kInvalid}));
    const auto& anchor = mesh.get_indexed_attribute<uint32_t>("anchor");
    EXPECT_EQ(values_of(anchor.values()), (std::vector<uint32_t>{3, 0, 1}));
    EXPECT_EQ(values_of(anchor.indices()), (std::vector<uint32_t>{0, 1, 2})) << "the triangle left keeps its rows";
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("label")), (std::vector<uint32_t>{4, 3}))
        << "plain numbers are no vertex numbers";
}

TEST(Removal, FacetsWithoutCornersKeepTheirPlaceBetweenTheOthers) {
    // Offsets read from a file may give a facet no corners: it starts where the next facet does, or at the end.
    Mesh wrapped;
    wrapped.add_vertices(4);
    // Facet f runs from offset f to offset f + 1, and the last one to the corner count 6. The
    // sizes are therefore 0, 3, 0, 3, 0, with empty facets at the start, in the middle and at the
    // end.
    const auto offsets = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 0, 3, 3, 6});
    const auto corners = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 1, 2, 1, 3, 2});
    wrapped.wrap_as_const_facets(SharedSpan<const uint32_t>(offsets, offsets->data(), offsets->size()), 5,
                                 SharedSpan<const uint32_t>(corners, corners->data(), corners->size()), 6);
    const auto sizes = [](const Mesh& mesh) {
        std::vector<uint32_t> result;
        for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
            result.push_back(mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f));
        return result;
    };

    Mesh mesh = wrapped;
    // Facets 0, 2, 3 and 4 stay and the three corners of facet 1 go. The old starts 0, 3, 3, 6
    // drop to 0, 0, 0, 3, where the final 3 is the new corner count.
    mesh.remove_facets(std::vector<uint32_t>{1});
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("$facet_to_first_corner")), (std::vector<uint32_t>{0, 0, 0, 3}));
    EXPECT_EQ(sizes(mesh), (std::vector<uint32_t>{0, 0, 3, 0}));
    EXPECT_EQ(values_of(mesh.get_corner_to_vertex()), (std::vector<uint32_t>{1, 3, 2}));

    // Starting again from the wrapped mesh makes this removal independent of the one above.
    mesh = wrapped;
    // Here the removed facet lies just before the empty last one, whose start must fall from 6 to
    // 3 to stay at the end of the corners.
    mesh.remove_facets(std::vector<uint32_t>{3});
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("$facet_to_first_corner")), (std::vector<uint32_t>{0, 0, 3, 3}));
    EXPECT_EQ(sizes(mesh), (std::vector<uint32_t>{0, 3, 0, 0}));
}

TEST(Removal, EdgesSurviveWhileOneOfTheirCornersDoes) {
    Mesh mesh = three_triangles();
    // Edges are set up before the removal, so the removal itself has to renumber them and drop
    // those left without a corner.
    mesh.initialize_edges();
    const uint32_t shared = mesh.get_corner_edge(4); // side 3-2, shared by the second and third triangles
    ASSERT_EQ(mesh.count_num_corners_around_edge(shared), 2u);
    mesh.remove_facets(std::vector<uint32_t>{1});
    // Of the 7 edges, 1-2 is still held by the first triangle and 3-2 by the third. Only 1-3 had
    // no other triangle.
    EXPECT_EQ(mesh.get_num_edges(), 6u) << "the side 1-3 went with the second triangle";
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(mesh), "");
    // Removing all facets leaves the five vertices in place, and each must lose its link to a
    // first corner.
    mesh.remove_facets([](uint32_t) { return true; });
    EXPECT_EQ(mesh.get_num_facets() + mesh.get_num_corners() + mesh.get_num_edges(), 0u);
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("$vertex_to_first_corner")), std::vector<uint32_t>(5, kInvalid));
}

TEST(Removal, ReadOnlyRowsAndIndicesThatStayAsTheyAreNeedNoWriteAccess) {
    // The last vertex is isolated: removing it moves no row, and renumbers only values that name other vertices.
    Mesh mesh;
    mesh.add_vertices(4);
    mesh.add_triangle(0, 1, 2);
    const auto weights = std::make_shared<std::vector<float>>(std::vector<float>{1, 2, 3, 4});
    mesh.wrap_as_const_attribute<float>("weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                        SharedSpan<const float>(weights, weights->data(), weights->size()));
    // Lets the attribute shrink inside the wrapped buffer, so that three of the four weights
    // remain visible without a copy.
    mesh.ref_attribute<float>("weight").set_growth_policy(AttributeGrowthPolicy::AllowWithinCapacity);
    // Adds a value attribute that reads vertex numbers from an external const buffer. The
    // shared_ptr handed to the span keeps that buffer alive after the lambda returns.
    const auto wrapIndices = [&](std::string_view name, std::vector<uint32_t> values, AttributeWritePolicy policy) {
        const auto shared = std::make_shared<std::vector<uint32_t>>(std::move(values));
        mesh.create_attribute<uint32_t>(name, AttributeElement::Value, AttributeUsage::VertexIndex, 1);
        auto& attribute = mesh.ref_attribute<uint32_t>(name);
        attribute.wrap_const(SharedSpan<const uint32_t>(shared, shared->data(), shared->size()), shared->size());
        attribute.set_write_policy(policy);
    };
    // Under this policy a request for write access to a read-only buffer is an error. The removal
    // passes only because a list of invalid values holds nothing to renumber.
    wrapIndices("unset", {kInvalid, kInvalid}, AttributeWritePolicy::ErrorIfReadOnly);
    // Vertex 2 keeps its number, yet a valid index counts as renumbered, so the policy must permit
    // a copy.
    wrapIndices("set", {2, kInvalid}, AttributeWritePolicy::SilentCopy);

    EXPECT_EQ(failure_text([&] { mesh.remove_vertices([](uint32_t v) { return v == 3; }); }), "(no error)");
    const auto& weight = mesh.get_attribute<float>("weight");
    EXPECT_TRUE(weight.is_external()) << "shortened within its buffer, never written";
    EXPECT_EQ(std::vector<float>(weight.get_all().begin(), weight.get_all().end()), (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(mesh.get_attribute<uint32_t>("unset").is_external());
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("unset")), (std::vector<uint32_t>{kInvalid, kInvalid}));
    EXPECT_FALSE(mesh.get_attribute<uint32_t>("set").is_external()) << "a renumbered value is written to a copy";
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("set")), (std::vector<uint32_t>{2, kInvalid}));
}

TEST(Removal, RowsAndIndicesThatMoveInAReadOnlyOrSharedAttributeAllLandInItsOneCopy) {
    // Removing vertex 1 keeps vertices 0, 2, 3 and 4: the first row and the first index stay, the later ones move.
    const auto removeSecondVertex = [](Mesh& mesh) {
        return failure_text([&] { mesh.remove_vertices([](uint32_t v) { return v == 1; }); });
    };
    {
        Mesh mesh = three_triangles();
        // Row 0 stays in place and the rows of 30, 40 and 50 each move up by one. The copy must
        // therefore also hold the 10 that no move touches.
        const auto weights = std::make_shared<std::vector<float>>(std::vector<float>{10, 20, 30, 40, 50});
        mesh.wrap_as_const_attribute<float>("weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                            SharedSpan<const float>(weights, weights->data(), weights->size()));
        mesh.ref_attribute<float>("weight").set_write_policy(AttributeWritePolicy::SilentCopy);
        // The valid values 0, 4, 3, 2 become 0, 3, 2, 1. The leading invalid entry needs no change
        // but has to be present in the copy.
        const auto indices = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{kInvalid, 0, 4, 3, 2});
        mesh.create_attribute<uint32_t>("picked", AttributeElement::Value, AttributeUsage::VertexIndex, 1);
        auto& picked = mesh.ref_attribute<uint32_t>("picked");
        picked.wrap_const(SharedSpan<const uint32_t>(indices, indices->data(), indices->size()), indices->size());
        picked.set_write_policy(AttributeWritePolicy::SilentCopy);

        EXPECT_EQ(removeSecondVertex(mesh), "(no error)");
        const auto& weight = mesh.get_attribute<float>("weight");
        EXPECT_FALSE(weight.is_external());
        EXPECT_EQ(std::vector<float>(weight.get_all().begin(), weight.get_all().end()),
                  (std::vector<float>{10, 30, 40, 50}));
        EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("picked")), (std::vector<uint32_t>{kInvalid, 0, 3, 2, 1}));
        EXPECT_EQ(*weights, (std::vector<float>{10, 20, 30, 40, 50})) << "the wrapped buffer is only read";
        EXPECT_EQ(*indices, (std::vector<uint32_t>{kInvalid, 0, 4, 3, 2})) << "the wrapped buffer is only read";
    }
    {
        Mesh mesh = three_triangles();
        mesh.create_attribute<uint32_t>("id", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                        std::vector<uint32_t>{0, 1, 2, 3, 4});
        mesh.create_attribute<uint32_t>("picked", AttributeElement::Value, AttributeUsage::VertexIndex, 1,
                                        std::vector<uint32_t>{kInvalid, 0, 4, 3, 2});
        // This copy shares its buffers with the mesh, so the removal must split off storage of its
        // own before it moves a row or renumbers a value. The last two expectations would show a
        // write that reached the shared buffer.
        const Mesh sharer = mesh;
        EXPECT_EQ(removeSecondVertex(mesh), "(no error)");
        EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("id")), (std::vector<uint32_t>{0, 2, 3, 4}));
        EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("picked")), (std::vector<uint32_t>{kInvalid, 0, 3, 2, 1}));
        EXPECT_EQ(values_of(sharer.get_attribute<uint32_t>("id")), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(values_of(sharer.get_attribute<uint32_t>("picked")), (std::vector<uint32_t>{kInvalid, 0, 4, 3, 2}));
    }
}

TEST(Removal, RemovingAVertexRemovesTheFacetsThatUseIt) {
    Mesh mesh = three_triangles();
    // The new vertex gets number 5 and no triangle uses it.
    mesh.add_vertex({9, 9, 9});
    mesh.initialize_edges();
    veltrix::fixtures::LogLines log;
    mesh.remove_vertices([](uint32_t v) { return v == 5; });
    EXPECT_EQ(mesh.get_num_vertices(), 5u);
    EXPECT_EQ(mesh.get_num_facets(), 3u) << "an isolated vertex takes no facet with it";
    // Vertex 3 is a corner of the second and third triangles, so both go. Vertex 4 loses its only
    // triangle but stays as an isolated vertex, now number 3, which is why four vertices remain.
    mesh.remove_vertices([](uint32_t v) { return v == 3; });
    EXPECT_EQ(mesh.get_num_vertices(), 4u);
    EXPECT_EQ(mesh.get_num_facets(), 1u);
    EXPECT_THAT(log.text(), HasSubstr("trace Removing f1\ntrace Removing f2\n"));
    EXPECT_EQ(values_of(mesh.get_corner_to_vertex()), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(mesh), "");
}

TEST(Removal, RandomAdditionsRemovalsAndFlipsMatchAListOfPolygons) {
    // The fixed seed makes the series repeatable, so a failing step can be reached again.
    std::mt19937 random(11);
    Mesh mesh;
    PolygonModel model;
    // The attributes exist before the first element, so the mesh must grow them with each
    // addition. Scalars on facets, corners and vertices plus an indexed attribute cover the kinds
    // of row that a removal has to move.
    mesh.create_attribute<float>("f", AttributeElement::Facet);
    mesh.create_attribute<double>("c", AttributeElement::Corner);
    mesh.create_attribute<int32_t>("v", AttributeElement::Vertex);
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2);
    // Adds the vertex first, because its attribute row exists only from then on. The same random
    // value goes to the mesh and to the model, so it identifies the vertex once others are
    // removed.
    const auto addVertex = [&] {
        mesh.add_vertex({0, 0, 0});
        const auto value = static_cast<int32_t>(random());
        mesh.ref_attribute<int32_t>("v").ref(mesh.get_num_vertices() - 1) = value;
        model.vertexValues.push_back(value);
    };
    for (int i = 0; i < 12; ++i)
        addVertex();
    // Called while the mesh has no facets, so that later edits have to keep the edges up to date
    // themselves.
    mesh.initialize_edges();
    double nextCornerValue = 0;
    for (int step = 0; step < 400; ++step) {
        // The draw picks the edit: 0 to 4 adds a polygon, 5 a vertex, 6 and 7 remove facets, 8 and
        // 9 remove a vertex, and 10 flips facets.
        const int operation = std::uniform_int_distribution<>(0, 10)(random);
        const auto numVertices = static_cast<uint32_t>(model.vertexValues.size());
        if (operation < 5 && numVertices >= 3) {
            // Vertices are drawn independently, so a polygon may name the same vertex twice.
            // Connectivity must cope with such facets as well.
            std::vector<uint32_t> polygon(std::uniform_int_distribution<size_t>(3, 6)(random));
            for (uint32_t& v : polygon)
                v = std::uniform_int_distribution<uint32_t>(0, numVertices - 1)(random);
            mesh.add_polygon(polygon);
            const uint32_t f = mesh.get_num_facets() - 1;
            const float value = float(step);
            mesh.ref_attribute<float>("f").ref(f) = value;
            std::vector<double> cornerValues;
            for (uint32_t c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c) {
                // The counter gives each new corner a number not used before, so a misplaced
                // corner cannot pass for another. It advances only after both the corner value and
                // the uv index have taken it.
                mesh.ref_attribute<double>("c").ref(c) = nextCornerValue;
                mesh.ref_indexed_attribute<float>("uv").indices().ref(c) = static_cast<uint32_t>(nextCornerValue);
                cornerValues.push_back(nextCornerValue++);
            }
            model.facets.push_back(polygon);
            model.facetValues.push_back(value);
            model.cornerValues.push_back(cornerValues);
        } else if (operation < 6) {
            addVertex();
        } else if (operation < 8) {
            // The choice is drawn once, ahead of the removal, so mesh and model act on the same
            // flags however often the predicate is called.
            std::vector<bool> removed(model.facets.size());
            for (size_t f = 0; f < removed.size(); ++f)
                removed[f] = random() % 4 == 0;
            // The same kind of removal goes through both forms. The list is built in ascending
            // order, as remove_facets requires.
            if (operation == 6) {
                mesh.remove_facets([&](uint32_t f) { return bool(removed[f]); });
            } else {
                std::vector<uint32_t> list;
                for (uint32_t f = 0; f < removed.size(); ++f)
                    if (removed[f]) list.push_back(f);
                mesh.remove_facets(list);
            }
            // Erasing from the back keeps the lower positions valid. Testing f before the
            // decrement lets the unsigned counter end at 0.
            for (size_t f = removed.size(); f-- > 0;)
                if (removed[f]) {
                    model.facets.erase(model.facets.begin() + f);
                    model.facetValues.erase(model.facetValues.begin() + f);
                    model.cornerValues.erase(model.cornerValues.begin() + f);
                }
        } else if (operation == 10) {
            std::vector<bool> chosen(model.facets.size());
            for (size_t f = 0; f < chosen.size(); ++f)
                chosen[f] = random() % 2 == 0;
            // A flip reverses the full corner order, so a, b, c becomes c, b, a. Corner values and
            // uv indices travel with their corners, while the value of the facet stays.
            mesh.flip_facets([&](uint32_t f) { return bool(chosen[f]); }, AttributeFlipPolicy::Keep);
            for (size_t f = 0; f < chosen.size(); ++f)
                if (chosen[f]) {
                    std::ranges::reverse(model.facets[f]);
                    std::ranges::reverse(model.cornerValues[f]);
                }
        } else if (numVertices > 3) {
            // The guard above leaves at least three vertices, so polygons can still be added in
            // later steps.
            const uint32_t doomed = std::uniform_int_distribution<uint32_t>(0, numVertices - 1)(random);
            mesh.remove_vertices([&](uint32_t v) { return v == doomed; });
            model.vertexValues.erase(model.vertexValues.begin() + doomed);
            // The model repeats the removal by hand: facets that use the vertex go, and higher
            // numbers drop by one in the rest. With vertex 4 removed, a facet 2, 5, 7 becomes 2,
            // 4, 6.
            for (size_t f = model.facets.size(); f-- > 0;) {
                auto& facet = model.facets[f];
                if (std::ranges::find(facet, doomed) != facet.end()) {
                    model.facets.erase(model.facets.begin() + f);
                    model.facetValues.erase(model.facetValues.begin() + f);
                    model.cornerValues.erase(model.cornerValues.begin() + f);
                    continue;
                }
                for (uint32_t& v : facet)
                    if (v > doomed) --v;
            }
        }
        expect_matches(mesh, model, "step " + std::to_string(step));
        // Stops at the first mismatch, since the steps after it would only repeat the same
        // difference.
        if (::testing::Test::HasFailure()) return;
    }
}
