/*
 * Times two fills of very different size in one compute context and checks that the report gives
 * each marked pass the time of its own commands.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "engine/gpu/GpuPassTimes.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"

namespace morvane {
namespace {

TEST(PassTimes, EachMarkedPassGetsTheTimeOfItsOwnWorkFramesAfterItRan) {
    constexpr uint64_t kLargeBytes = 64 << 20;
    constexpr int kFrames = 8;
    // The setting counts at the moment a device is created: it is on for the first device and off
    // again before the second, whose passTimes() is then null.
    settings::gpuPassTimes.set(true);
    const auto device = RenderDevice::create({.debugContext = true}).value();
    settings::gpuPassTimes.set(false);
    ASSERT_NE(device->passTimes(), nullptr);
    EXPECT_EQ(RenderDevice::create({.debugContext = true}).value()->passTimes(), nullptr) << "off unless asked for";

    const Buffer large(*device, {.kind = BufferKind::ShaderStorage, .size = kLargeBytes});
    const Buffer small(*device, {.kind = BufferKind::ShaderStorage, .size = 16});
    for (int frame = 0; frame < kFrames; ++frame) {
        auto context = device->beginComputeContext("frame");
        context->markPass("small fill");
        context->fillBuffer(small, 0, small.size(), 1);
        context->markPass("large fill");
        for (uint32_t value = 0; value < 4; ++value)
            context->fillBuffer(large, 0, large.size(), value);
        device->submit(std::move(context));
        // Waiting here leaves every frame's work run by the time it is read back.
        device->flush();
    }
    device->passTimes()->report();

    const std::vector<GpuPassTimes::PassTime> passes = device->passTimes()->lastReport();
    const auto time = [&](std::string_view name) {
        const auto pass = std::ranges::find(passes, name, &GpuPassTimes::PassTime::name);
        // A pass that the report lacks reads as -1, so the checks against 0 below fail for it.
        return pass == passes.end() ? -1.0 : pass->milliseconds;
    };
    EXPECT_GE(time("frame"), 0);
    EXPECT_GE(time("frame: small fill"), 0);
    // Four fills of 64 MiB write 256 MiB against 16 bytes, so a factor of ten leaves ample room
    // for timer noise.
    EXPECT_GT(time("frame: large fill"), 10 * time("frame: small fill"));
    EXPECT_EQ(passes.front().name, "frame: large fill") << "longest first";
}

} // namespace
} // namespace morvane
