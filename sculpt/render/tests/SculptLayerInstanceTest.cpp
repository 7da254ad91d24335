/*
 * Checks two pieces of data prepared for drawing sculpted layers: the material parameters made
 * from an optional material, and the flat list of neighbours that boolean layers look up.
 * buildNeighbourLists() returns one shared list and writes into each record where its runs of
 * targets and operands start and how long they are. runOf() reads those runs back, so the tests
 * depend on their contents and not on their order.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptOverlapPairs.h"

namespace morvane {
namespace {

TEST(SculptMaterialParams, FollowTheMaterialOrTheClayWithoutOne) {
    const struct {
        const char* name;
        std::optional<SculptMaterial> material;
        // The reflectance expected for an index of refraction is ((ior - 1) / (ior + 1))², so 1.5
        // gives 0.04 and 1 gives 0. A roughness of 0 is expected to come out as 0.01. Fields that
        // a case leaves out keep the struct's defaults and are compared as well.
        SculptMaterialParams expected;
    } cases[] = {
        {"clay",
         std::nullopt,
         {.specularF0 = Vec3(0.015f), .diffuse = {0.232f, 0.081f, 0.052f}, .diffuseWeight = 0, .roughness = 0.87f}},
        {"glass, painted",
         SculptMaterial{.ior = 1.5f, .roughness = 0},
         {.specularF0 = Vec3(0.04f), .diffuse = Vec3(1), .diffuseWeight = 1, .emissiveFactor = 1, .roughness = 0.01f}},
        {"glowing paint",
         SculptMaterial{.ior = 1.0f,
                        .metallic = 0.5f,
                        .diffuseColor = {0.2f, 0.3f, 0.4f},
                        .vertexColorRole = VertexColorRole::Emissive,
                        .emissiveColor = {2, 2, 2},
                        .roughness = 0.4f},
         {.specularF0 = Vec3(0),
          .metallic = 0.5f,
          .diffuse = {0.2f, 0.3f, 0.4f},
          .diffuseWeight = 1,
          .emissive = Vec3(2),
          .emissiveFactor = 0,
          .roughness = 0.4f}},
    };
    for (const auto& [name, material, expected] : cases) {
        const SculptMaterialParams params = makeSculptMaterialParams(material);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(params.specularF0[axis], expected.specularF0[axis], 1e-6f) << name;
            EXPECT_FLOAT_EQ(params.diffuse[axis], expected.diffuse[axis]) << name;
            EXPECT_FLOAT_EQ(params.emissive[axis], expected.emissive[axis]) << name;
        }
        EXPECT_FLOAT_EQ(params.metallic, expected.metallic) << name;
        EXPECT_FLOAT_EQ(params.diffuseWeight, expected.diffuseWeight) << name;
        EXPECT_FLOAT_EQ(params.emissiveFactor, expected.emissiveFactor) << name;
        EXPECT_FLOAT_EQ(params.roughness, expected.roughness) << name;
    }
}

/// The run of a record's list, as the surface program reads it.
std::vector<uint32_t> runOf(const std::vector<uint32_t>& lists, int32_t first, uint32_t count) {
    // An empty run has a first index of -1, which must not be added to begin().
    if (count == 0) return {};
    std::vector<uint32_t> run(lists.begin() + first, lists.begin() + first + count);
    std::ranges::sort(run);
    return run;
}

TEST(SculptNeighbourLists, EachRecordFindsItsTargetsAndTheMarkedLayersThatActOnIt) {
    // Records 2 and 3 are marked and overlap each other; 0 and 1 are their targets. The pairs of one marked record
    // need not come together.
    const SculptOverlapPairs pairs{.booleanWithTarget = {{2, 0}, {3, 0}, {2, 1}}, .booleanWithBoolean = {{3, 2}}};
    // Five records, of which the last appears in no pair and must end up with empty runs.
    std::vector<LayerInstanceParams> params(5);
    const std::vector<uint32_t> lists = buildNeighbourLists(params, pairs);
    // Each pair is stored once for either side: three target pairs and one boolean pair make 2 * 4
    // = 8 entries.
    EXPECT_EQ(lists.size(), 8u);
    const struct {
        // Indexed by record and written in ascending order, because runOf() sorts what it reads. A
        // target pair such as {2, 0} puts 0 among the targets of 2 and 2 among the operands of 0,
        // while {3, 2} makes each an operand of the other.
        std::vector<uint32_t> targets, operands;
    } expected[] = {{{}, {2, 3}}, {{}, {2}}, {{0, 1}, {3}}, {{0}, {2}}, {{}, {}}};
    for (size_t record = 0; record < params.size(); ++record) {
        const LayerInstanceParams& p = params[record];
        EXPECT_EQ(runOf(lists, p.booleanTargetFirst, p.booleanTargetCount), expected[record].targets) << record;
        EXPECT_EQ(runOf(lists, p.booleanOperandFirst, p.booleanOperandCount), expected[record].operands) << record;
    }
    EXPECT_EQ(params[4].booleanTargetFirst, -1);

    // Without pairs every run is empty, and the buffer still has a word to bind.
    EXPECT_EQ(buildNeighbourLists(params, {}), std::vector<uint32_t>{0});
    // The same params went through both calls, so these checks show that a rebuild clears old
    // runs: record 2 had two targets and record 0 had two operands.
    EXPECT_EQ(params[2].booleanTargetCount, 0u);
    EXPECT_EQ(params[0].booleanOperandFirst, -1);
}

} // namespace
} // namespace morvane
