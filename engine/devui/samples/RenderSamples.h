#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/devui/samples/PrefixScan.h"
#include "engine/devui/samples/SampleTask.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/Texture.h"

namespace morvane {

class RenderDevice;
class RenderTarget;

/// A developer self-test of one feature of the device, from the creation of its resources to a visible result. The
/// samples judge nothing: they show what the GPU made. Made, drawn and destroyed on the main thread; the work of the
/// compute and looping samples runs on the async pool and ends with the sample.
class IRenderSample {
public:
    virtual ~IRenderSample() = default;
    /// A status line and, for the graphics samples, their image, in the current Dear ImGui window.
    virtual void gui() = 0;
};

struct RenderSampleServices {
    RenderDevice& device;
    /// The application's running time in seconds, which paces the graphics loops.
    std::function<double()> seconds;
};

/// The choices of the samples window, "None" first.
inline constexpr std::array<const char*, 10> kRenderSampleNames = {
    "None",          "ShowTexture", "CopyBufferToTexture", "AsyncCompute", "GpuPointers",
    "PushConstants", "MeshShaders", "FragmentShadingRate", "Prefix",       "TextureArrays"};

/// Null for "None" and for names that are not samples.
std::unique_ptr<IRenderSample> makeRenderSample(std::string_view name, const RenderSampleServices& services);

/// What the two summing samples last read back; 0 before their first run.
struct RenderSampleResults {
    std::atomic<uint64_t> gpuPointersSum{0};
    std::atomic<uint32_t> pushConstantsSum{0};
};
RenderSampleResults& renderSampleResults();

/// A 512 × 512 texture, opaque green above the diagonal and blue on and below it, uploaded at construction.
struct RenderSample_ShowTexture : IRenderSample {
    explicit RenderSample_ShowTexture(RenderDevice& device);
    void gui() override;

    RenderDevice* device;
    Texture texture;
};

/// A buffer filled with opaque blue on the GPU, then copied into a 512 × 512 texture.
struct RenderSample_CopyBufferToTexture : IRenderSample {
    explicit RenderSample_CopyBufferToTexture(RenderDevice& device);
    void gui() override;

    RenderDevice* device;
    Buffer buffer;
    Texture texture;
};

/// Counts its runs in a buffer shared by the device's queue families, again and again.
struct RenderSample_AsyncCompute : IRenderSample {
    /// The counter is shared by every queue family, so that the compute queue writes it without a change of owner.
    static constexpr BufferDesc kCounter{.kind = BufferKind::ShaderStorage,
                                         .size = sizeof(uint32_t),
                                         .flags = BufferFlags::DeviceLocal | BufferFlags::Concurrent};

    explicit RenderSample_AsyncCompute(RenderDevice& device);
    void gui() override;

    SampleTask task;
};

/// Walks a list of three nodes by their device addresses and adds their values to the head's sum at every run.
struct RenderSample_GpuPointers : IRenderSample {
    explicit RenderSample_GpuPointers(RenderDevice& device);
    void gui() override;

    SampleTask task;
};

/// One run that adds three push-constant terms.
struct RenderSample_PushConstants : IRenderSample {
    explicit RenderSample_PushConstants(RenderDevice& device);
    void gui() override;

    SampleTask task;
};

/// An inclusive prefix sum over 2^25 small random values, again and again.
struct RenderSample_Prefix : IRenderSample {
    explicit RenderSample_Prefix(RenderDevice& device);
    void gui() override;

    SampleTask task;
};

/// The graphics samples draw into a 512 × 512 target once a frame, from the pool, while the device has the feature.
struct RenderSample_MeshShader : IRenderSample {
    explicit RenderSample_MeshShader(const RenderSampleServices& services);
    void gui() override;

    RenderDevice* device;
    std::shared_ptr<RenderTarget> renderTarget;
    std::unique_ptr<SampleTask> loop;
};

struct RenderSample_FragmentShadingRate : IRenderSample {
    explicit RenderSample_FragmentShadingRate(const RenderSampleServices& services);
    void gui() override;

    RenderDevice* device;
    std::shared_ptr<RenderTarget> renderTarget;
    std::unique_ptr<SampleTask> loop;
};

/// Four textures bound as one array, one of them missing, and the one that the second of time names highlighted.
struct RenderSample_TextureArrays : IRenderSample {
    explicit RenderSample_TextureArrays(const RenderSampleServices& services);
    void gui() override;

    RenderDevice* device;
    std::shared_ptr<RenderTarget> renderTarget;
    std::unique_ptr<SampleTask> loop;
};

} // namespace morvane
