#include <gtest/gtest.h>

#include "sculpt/render/SculptLayerInstance.h"

namespace morvane {
namespace {

TEST(SculptMaterialParams, FollowTheMaterialOrTheClayWithoutOne) {
    const struct {
        const char* name;
        std::optional<SculptMaterial> material;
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

} // namespace
} // namespace morvane
