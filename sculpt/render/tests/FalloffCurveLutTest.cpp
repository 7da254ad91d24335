/*
 * Edits the shared table of falloff curves and reads samples back from the GPU lookup buffer, to
 * show that rebuilding the buffers picks up an edit only after the table has been marked as
 * edited.
 */
#include <gmock/gmock.h>

#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/ops/deform/Falloff.h"
#include "sculpt/render/SculptCullingResources.h"

namespace morvane::test {
namespace {

class FalloffCurveLuts : public GpuTest {};

TEST_F(FalloffCurveLuts, AnEditedCurveReachesItsLookupBufferAtTheNextFollow) {
    constexpr int kSharp = 3;
    SculptCullingResources resources(device);
    const auto sample = [&](uint32_t at) { return readBack<float>(*resources.falloffCurveLut(kSharp))[1 + at]; };
    // The sharp curve squares the weight: 0.5 at sample 512 of 1023 gives about 0.25.
    EXPECT_NEAR(sample(512), 0.25f, 0.01f);

    FalloffCurve& sharp = editableFalloffCurves()[kSharp];
    const FalloffCurve original = sharp;
    // With 3 as the exponent the same sample becomes 0.5³ = 0.125.
    sharp.p0 = 3;
    resources.createFalloffCurveLuts(device);
    EXPECT_NEAR(sample(512), 0.25f, 0.01f) << "the table has not been marked as edited";
    markFalloffCurvesEdited();
    resources.createFalloffCurveLuts(device);
    EXPECT_NEAR(sample(512), 0.125f, 0.01f);

    // The table outlives the test, so the old curve goes back, marked so that later rebuilds see
    // it.
    sharp = original;
    markFalloffCurvesEdited();
}

} // namespace
} // namespace morvane::test
