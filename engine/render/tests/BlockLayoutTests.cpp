/*
 * Compiles shipped shader programs and checks that their uniform blocks have the size and member
 * offsets of the C++ structs that fill them. A table pairs each block with its struct, and one
 * loop compiles the row's program, looks the block up in its layout and compares. The expected
 * numbers come from sizeof and offsetof, so they follow the C++ side, and a listed member that
 * moves on one side alone fails. Two fixed offsets at the end catch changes made to both sides
 * alike.
 */
#include <gtest/gtest.h>

#include "engine/render/lights/LightCullUniforms.h"
#include "engine/render/ssao/SsaoUniforms.h"
#include "engine/render/view/SettingsUniforms.h"
#include "engine/render/view/StudioShadowUniforms.h"
#include "engine/shader/testing/BlockLayout.h"
#include "engine/shader/testing/TechniqueCheck.h"

namespace morvane::test {
namespace {

struct Member {
    // The name as the shader has it, which may differ from the C++ field: fBlurSharpness1 is
    // paired by hand with blurSharpness. A dotted path steps into a struct and carries no array
    // index.
    const char* path;
    size_t offset;
};

/// The blocks that the C++ side fills, as the shipped shaders read them.
TEST(BlockLayouts, ShadersReadTheBlocksWhereTheCodeWritesThem) {
    const struct {
        const char* program;
        const char* block;
        // sizeof counts trailing padding, so the struct must be padded to the size that the
        // shader's block reports.
        size_t size;
        std::vector<Member> members;
    } blocks[] = {
        {"ssaoLinzCS",
         "Uniform_Settings",
         sizeof(SettingsUniforms),
         {{"eyes.projection", offsetof(SettingsUniforms, eyes)},
          {"eyeCount", offsetof(SettingsUniforms, eyeCount)},
          {"lights.color", offsetof(SettingsUniforms, lights) + offsetof(LightUniforms, color)},
          {"lights.shadowMatrix", offsetof(SettingsUniforms, lights) + offsetof(LightUniforms, shadowMatrix)},
          {"studioLights.wrap", offsetof(SettingsUniforms, studioLights) + offsetof(StudioLightUniforms, wrap)},
          {"iblAmbientTint", offsetof(SettingsUniforms, iblAmbientTint)},
          {"bgColorLo", offsetof(SettingsUniforms, bgColorLo)},
          {"lazyPose", offsetof(SettingsUniforms, lazyPose)},
          {"greyWeight", offsetof(SettingsUniforms, greyWeight)},
          {"debugVisualization", offsetof(SettingsUniforms, debugVisualization)},
          {"iblEnable", offsetof(SettingsUniforms, iblEnable)},
          {"smoothShading", offsetof(SettingsUniforms, smoothShading)}}},
        {"ssaoCoarse",
         "SsaoSettings",
         sizeof(SsaoSettingsUniforms),
         {{"radiusToScreen", offsetof(SsaoSettingsUniforms, radiusToScreen)},
          {"fBlurSharpness1", offsetof(SsaoSettingsUniforms, blurSharpness)},
          {"maxScreenSpacePixelRadius", offsetof(SsaoSettingsUniforms, maxScreenSpacePixelRadius)},
          {"viewSpace", offsetof(SsaoSettingsUniforms, viewSpace)}}},
        {"ssaoCoarse",
         "SsaoPerSlice",
         sizeof(SsaoPerSliceUniforms),
         {{"inverseSliceSize", offsetof(SsaoPerSliceUniforms, inverseSliceSize)},
          {"sliceWidth", offsetof(SsaoPerSliceUniforms, sliceWidth)}}},
        {"BuildLightGrid",
         "Uniform_LightCull",
         sizeof(LightCullUniforms),
         {{"slicing", offsetof(LightCullUniforms, slicing)},
          {"frustumCorners", offsetof(LightCullUniforms, frustumCorners)},
          {"lightCount", offsetof(LightCullUniforms, lightCount)},
          {"lights.endCell", offsetof(LightCullUniforms, lights) + offsetof(LightCullEntry, endCell)}}},
        {"Mesh",
         "Buffer_StudioShadows",
         sizeof(StudioShadowUniforms),
         {{"mapSizes", offsetof(StudioShadowUniforms, mapSizes)},
          {"offsets", offsetof(StudioShadowUniforms, offsets)}}},
    };
    for (const auto& [program, block, size, members] : blocks) {
        const BlockLayout layout = blockLayouts(compileShippedProgram(program)).at(block);
        EXPECT_EQ(layout.size, size) << block;
        // Only listed members are compared. The entry lights.color adds the offset of color within
        // one element to that of lights, so it places the first light.
        for (const Member& member : members)
            EXPECT_EQ(layout.offsets.at(member.path), member.offset) << block << " " << member.path;
    }
    // The offsets that stored captures and the lighting's other readers rely on.
    EXPECT_EQ(offsetof(SettingsUniforms, eyes) + sizeof(ViewEyeUniforms), 580u);
    // A field put before studioLights in both the struct and the shader could pass the loop above,
    // but it would move this offset from 2984 and fail here.
    EXPECT_EQ(offsetof(SettingsUniforms, studioLights), 2984u);
}

} // namespace
} // namespace morvane::test
