/*
 * Small GPU demonstrations, each made by name and drawn by its `gui` method. Two of them record
 * their work once in the constructor and then only show a texture. The others hand a closure to a
 * `SampleTask`: compute samples dispatch and wait, some of them repeatedly, while graphics samples
 * render one frame per `nextFrame` into a target that the closure and the sample share. Numbers
 * computed by the tasks reach the interface through atomics in one process-wide results object.
 */
#include "engine/devui/samples/RenderSamples.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <imgui.h>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/devui/ImGuiText.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/resource/TextureLoadData.h"

namespace morvane {
namespace {

constexpr uint32_t kImageSize = 512;
// Red sits in the lowest byte and alpha in the highest, so green is the second byte and blue the
// third.
constexpr uint32_t kOpaqueGreen = 0xFF00FF00;
constexpr uint32_t kOpaqueBlue = 0xFFFF0000;
const ImVec2 kImageExtent{float(kImageSize), float(kImageSize)};

constexpr BufferDesc mappedStorage(uint64_t size) {
    return {.kind = BufferKind::ShaderStorage, .size = size, .flags = BufferFlags::HostVisible};
}

// Returns null after logging, so each caller must check before it dispatches.
const ComputeProgram* computeProgram(RenderDevice& device, const char* name) {
    const ComputeProgram* program = device.programRegistry().getComputeProgram(name);
    if (!program) logWarning("The render sample's program {} is missing", name);
    return program;
}

const ShaderProgram* shaderProgram(RenderDevice& device, const char* name) {
    const ShaderProgram* program = device.programRegistry().getShaderProgram(name);
    if (!program) logWarning("The render sample's program {} is missing", name);
    return program;
}

// Owns nothing: the slot name and the buffer must stay valid until `runCompute` has returned.
struct BoundBuffer {
    const char* slot;
    const Buffer* buffer;
};

/// Records one dispatch on the compute context "test", submits it and waits until it has run.
template <class Constants = std::nullptr_t>
void runCompute(RenderDevice& device, const ComputeProgram* program, std::initializer_list<BoundBuffer> buffers,
                const Constants& constants = nullptr) {
    auto context = device.beginComputeContext("test");
    context->setProgram(program);
    for (const auto& [slot, buffer] : buffers)
        context->bindBuffer(device.storageBufferSlot(slot), buffer);
    // The default argument is a null pointer constant whose type stands for "no constants"; the
    // call is then not even compiled.
    if constexpr (!std::is_same_v<Constants, std::nullptr_t>) context->setPushConstants(constants);
    context->dispatch(1);
    // Waiting here lets callers read mapped results at once, and destroy their buffers when the
    // task ends, without the GPU still using them.
    device.submit(std::move(context))->wait();
}

// Shared ownership, because both the sample's window and its render loop hold the target and
// either may let go first.
std::shared_ptr<RenderTarget> sampleTarget(RenderDevice& device) {
    return std::make_shared<RenderTarget>(
        device, RenderTargetDesc{.width = kImageSize,
                                 .height = kImageSize,
                                 .colors = {{.format = PixelFormat::RGBA8,
                                             .usageFlags = TextureUsage::CopySource | TextureUsage::CopyDest}}});
}

/// A texture of the raw assets that is only sampled, or null when the file is missing or unreadable.
std::shared_ptr<Texture> loadSampleTexture(RenderDevice& device, std::string_view name) {
    const auto data = loadDdsTextureData(Path(PathRoot::RawAssetsDirectory, name), Cancellable::none());
    if (!data) {
        logWarning("The render sample's texture {} cannot be read", name);
        return nullptr;
    }
    return TextureResourceManager::loadTexture(device, *data, TextureUsage::Sampled);
}

/// One frame of a graphics loop: clears the target to opaque black and lets `draw` record into it.
template <class Draw>
void renderFrame(RenderDevice& device, const RenderTarget& target, const char* name, const ShaderProgram* program,
                 Draw draw) {
    // Unlike `runCompute`, this does not wait after submitting. `draw` is called before the
    // function returns, so its lambda may capture locals of the loop by reference.
    auto context = device.beginRenderContext(name);
    context->beginRenderPass(target, {.clear = ClearFlags::Color, .clearColors = {ClearColor(0, 0, 0, 1)}});
    context->setProgram(program);
    draw(*context);
    context->endRenderPass();
    device.submit(std::move(context));
}

float secondsOf(const RenderSampleServices& services) {
    return float(services.seconds());
}

// A padding of -1 makes ImGui use the style's frame padding. The cast is needed because ImGui
// takes the texture as a non-const pointer; a null texture draws nothing.
void showImage(const Texture* texture, int framePadding = -1) {
    if (!texture) return;
    ImGui::ImageButton(const_cast<Texture*>(texture), kImageExtent, {0, 0}, {1, 1}, framePadding);
}

} // namespace

// Created on the first call, which the language makes safe even when several threads arrive
// together, and kept until the process ends.
RenderSampleResults& renderSampleResults() {
    static RenderSampleResults results;
    return results;
}

// The parameter hides the member of the same name: in the body `device` is the reference, not the
// pointer.
RenderSample_ShowTexture::RenderSample_ShowTexture(RenderDevice& device) : device(&device) {
    std::vector<uint32_t> pixels(kImageSize * kImageSize);
    for (uint32_t row = 0; row < kImageSize; ++row) {
        // The diagonal itself is blue: in row 2, columns 0 to 2 are blue and green starts at
        // column 3.
        for (uint32_t column = 0; column < kImageSize; ++column)
            pixels[row * kImageSize + column] = column > row ? kOpaqueGreen : kOpaqueBlue;
    }
    auto context = device.beginRenderContext("ShowTexture");
    // Readable, so that what the GPU holds can be checked.
    texture = Texture(device,
                      {.width = kImageSize,
                       .height = kImageSize,
                       .format = PixelFormat::SRGB8A8,
                       .usage = TextureUsage::Sampled | TextureUsage::CopySource},
                      pixels.data(), context.get());
    device.submit(std::move(context));
}

void RenderSample_ShowTexture::gui() {
    showImage(&texture);
}

RenderSample_CopyBufferToTexture::RenderSample_CopyBufferToTexture(RenderDevice& device) : device(&device) {
    // Exactly one image: 512 * 512 pixels of 4 bytes are 1048576 bytes, or 0x100000.
    constexpr uint64_t kBufferBytes = 0x100000;
    auto context = device.beginRenderContext("CopyBufferToTexture");
    buffer = Buffer(device, {.kind = BufferKind::ShaderStorage, .size = kBufferBytes});
    // The buffer is not host visible, so the GPU fills it. Fill and copy are recorded in this
    // order in one context, as the copy reads what the fill writes.
    context->fillBuffer(buffer, 0, kBufferBytes, kOpaqueBlue);
    texture = Texture(device, {.width = kImageSize,
                               .height = kImageSize,
                               .format = PixelFormat::SRGB8A8,
                               .usage = TextureUsage::Sampled | TextureUsage::CopyDest | TextureUsage::CopySource});
    const BufferTextureCopyRegion region{.width = kImageSize, .height = kImageSize};
    context->copyBufferToTexture(buffer, texture, {&region, 1});
    device.submit(std::move(context));
}

void RenderSample_CopyBufferToTexture::gui() {
    showImage(&texture, 1);
}

// The closure holds the device by reference, so the device must outlive the task.
RenderSample_AsyncCompute::RenderSample_AsyncCompute(RenderDevice& device)
    : task([&device](const SampleTask::Waits& waits) {
          const Buffer counter(device, kCounter);
          const ComputeProgram* program = computeProgram(device, "AsyncComputeTest");
          if (!program) return;
          // The dispatch comes before the first pause, so the program runs at least once even if
          // the task is told to stop early.
          do {
              runCompute(device, program, {{"Buffer_TestBuffer", &counter}});
          } while (waits.pause());
      }) {}

void RenderSample_AsyncCompute::gui() {
    ImGui::TextUnformatted("Async compute running");
}

// Builds a linked list in mapped memory whose links are GPU addresses, lets a shader run on it and
// publishes the sum found in the head.
RenderSample_GpuPointers::RenderSample_GpuPointers(RenderDevice& device)
    : task([&device](const SampleTask::Waits& waits) {
          struct ListHead {
              uint64_t first;
              uint32_t sum;
              uint32_t unwritten;
          };
          struct ListNode {
              uint32_t value;
              uint32_t unwritten;
              uint64_t next;
          };
          // The links below are computed with `sizeof(ListNode)`, and the shader reads the same
          // bytes, so a change of size must not go unnoticed.
          static_assert(sizeof(ListHead) == 16 && sizeof(ListNode) == 16);
          constexpr uint32_t kNodeCount = 3;

          const Buffer head(device, mappedStorage(sizeof(ListHead)));
          const Buffer list(device, mappedStorage(kNodeCount * sizeof(ListNode)));
          const ComputeProgram* program = computeProgram(device, "GpuPointersTest");
          if (!program || head.empty() || list.empty()) return;
          const std::span<ListNode> nodes = list.mappedAs<ListNode>();
          for (uint32_t i = 0; i < kNodeCount; ++i) {
              const bool last = i + 1 == kNodeCount;
              nodes[i].value = i;
              // Node 0 points 16 bytes past the start of the list, node 1 points 32 bytes past it,
              // and node 2 ends the list with 0. The node values 0, 1 and 2 add up to 3.
              nodes[i].next = last ? 0 : list.deviceAddress() + (i + 1) * sizeof(ListNode);
          }
          // A reference into the mapped buffer, not a copy, so reading `sum` after a dispatch
          // gives what the GPU wrote.
          ListHead& first = head.mappedAs<ListHead>()[0];
          first.first = list.deviceAddress();
          first.sum = 0;
          do {
              // Only the head is bound. The nodes are reachable through their addresses alone, so
              // `list` must stay alive for as long as the loop runs.
              runCompute(device, program, {{"Buffer_LinkedListHead", &head}});
              // Relaxed order is enough, since the number stands alone and no other data is
              // published with it.
              renderSampleResults().gpuPointersSum.store(first.sum, std::memory_order_relaxed);
          } while (waits.pause());
      }) {}

void RenderSample_GpuPointers::gui() {
    ImGui::TextUnformatted("GPU Pointers running");
    imguiTextFmt("sum = {}", renderSampleResults().gpuPointersSum.load(std::memory_order_relaxed));
}

// Dispatches once and ends, as there is nothing to repeat: the waits go unused, and the stored
// result remains for the window after the buffer is gone.
RenderSample_PushConstants::RenderSample_PushConstants(RenderDevice& device)
    : task([&device](const SampleTask::Waits&) {
          struct Terms {
              uint32_t a, b, c;
          };
          const Buffer sum(device, mappedStorage(sizeof(uint32_t)));
          const ComputeProgram* program = computeProgram(device, "PushConstantsTest");
          if (!program || sum.empty()) return;
          runCompute(device, program, {{"Buffer_TestBuffer", &sum}}, Terms{1, 2, 3});
          renderSampleResults().pushConstantsSum.store(sum.mappedAs<uint32_t>()[0], std::memory_order_relaxed);
      }) {}

void RenderSample_PushConstants::gui() {
    ImGui::TextUnformatted("Push constants running");
    imguiTextFmt("sum = {}", renderSampleResults().pushConstantsSum.load(std::memory_order_relaxed));
}

RenderSample_Prefix::RenderSample_Prefix(RenderDevice& device)
    : task([&device](const SampleTask::Waits& waits) {
          // The inputs below are at most 9, so the total of 33554432 elements is at most 301989888
          // and fits into 32 bits.
          PrefixScan scan(device, PrefixScan::kSampleElementCount);
          if (scan.empty()) return;
          // The C runtime's generator, unseeded: the values only need to be small and varied.
          for (uint32_t& value : scan.input())
              value = uint32_t(std::rand() % 10);
          // The input is written once, before the first run. Later runs scan the same values
          // again, so the CPU never changes them while the GPU reads.
          do {
              scan.run();
          } while (waits.pause());
      }) {}

void RenderSample_Prefix::gui() {
    ImGui::TextUnformatted("Prefix running");
}

RenderSample_MeshShader::RenderSample_MeshShader(const RenderSampleServices& services) : device(&services.device) {
    // Leaves both the target and the loop null, and `gui` takes the null target as the sign that
    // mesh shaders are unsupported.
    if (!device->capabilities().supportsMeshShaders) return;
    renderTarget = sampleTarget(*device);
    loop = std::make_unique<SampleTask>(
        [&device = *device, target = renderTarget, services](const SampleTask::Waits& waits) {
            const ShaderProgram* program = shaderProgram(device, "MeshShaderTest");
            if (!program) return;
            while (waits.nextFrame()) {
                const float seconds = secondsOf(services);
                renderFrame(device, *target, "MeshShader", program, [&](RenderCommandContext& context) {
                    context.setPushConstants(seconds);
                    context.drawMeshTasks(1);
                });
            }
        });
}

void RenderSample_MeshShader::gui() {
    if (!renderTarget) {
        ImGui::TextUnformatted("Device does not support mesh shaders");
        return;
    }
    ImGui::TextUnformatted("Mesh shader running");
    showImage(renderTarget->colorTexture());
}

RenderSample_FragmentShadingRate::RenderSample_FragmentShadingRate(const RenderSampleServices& services)
    : device(&services.device) {
    const GpuCapabilities& capabilities = device->capabilities();
    // All three features are needed. If one is missing, no target is made and no task starts;
    // `gui` then works out which one to name.
    if (!capabilities.supportsFragmentShadingRate || !capabilities.supportsFsrWithMultipleViewports ||
        !capabilities.supportsMeshShaders) {
        return;
    }
    renderTarget = sampleTarget(*device);
    loop = std::make_unique<SampleTask>(
        [&device = *device, target = renderTarget, services](const SampleTask::Waits& waits) {
            const ShaderProgram* program = shaderProgram(device, "FragmentShadingRateTest");
            const std::shared_ptr<Texture> picture = loadSampleTexture(device, "textures/Formwell_LowerRes_2k.dds");
            if (!program) return;
            const int slot = device.textureSlot("texture");
            while (waits.nextFrame()) {
                // The remainder lies in [0, 3) and is cut to 0, 1 or 2, so the rate goes through
                // 1, 2 and 4, a second each. At 7.5 seconds the remainder is 1.5, which gives 1 <<
                // 1 = 2.
                const uint32_t rate = 1u << int(std::fmod(services.seconds(), 3.0));
                renderFrame(device, *target, "FragmentShadingRate", program, [&](RenderCommandContext& context) {
                    // A picture that could not be loaded is replaced by black, so the slot is
                    // bound in every frame.
                    context.bindTexture(slot, picture ? picture.get() : &device.defaultBlackTexture());
                    context.setPushConstants(rate);
                    context.drawMeshTasks(1);
                });
            }
        });
}

void RenderSample_FragmentShadingRate::gui() {
    // Tests in the constructor's order. Once the first two features are known to be there, a null
    // target can only mean that mesh shaders are missing.
    const GpuCapabilities& capabilities = device->capabilities();
    if (!capabilities.supportsFragmentShadingRate) {
        ImGui::TextUnformatted("Device does not support fragment shading rate");
    } else if (!capabilities.supportsFsrWithMultipleViewports) {
        ImGui::TextUnformatted(
            "Device does not support fragment shading rate per-primitive, which this render sample uses");
    } else if (!renderTarget) {
        ImGui::TextUnformatted("Device does not support mesh shaders");
    } else {
        ImGui::TextUnformatted("Fragment shading rate sample running");
        showImage(renderTarget->colorTexture());
    }
}

// The target is made for any device, so `gui` needs no null check. The loop starts in the body,
// when the members that its closure copies from are set.
RenderSample_TextureArrays::RenderSample_TextureArrays(const RenderSampleServices& services)
    : device(&services.device), renderTarget(sampleTarget(services.device)) {
    loop = std::make_unique<SampleTask>(
        [&device = *device, target = renderTarget, services](const SampleTask::Waits& waits) {
            constexpr const char* kTextures[] = {"textures/test/checkerboard.dds", "textures/test/missing.dds",
                                                 "textures/test/tiledA.dds", "textures/test/white.dds"};
            constexpr int kLayerCount = int(std::size(kTextures));
            const ShaderProgram* program = shaderProgram(device, "TextureArraysTest");
            // Owns the textures for the whole loop, because `layers` below holds bare pointers to
            // them. A failed load keeps its place as null, so the layer numbers still match the
            // names.
            std::vector<std::shared_ptr<Texture>> textures;
            for (const char* name : kTextures)
                textures.push_back(loadSampleTexture(device, name));
            if (!program) return;
            // A texture that cannot be read shows as black.
            std::vector<const Texture*> layers;
            for (const auto& texture : textures)
                layers.push_back(texture ? texture.get() : &device.defaultBlackTexture());
            // The slot is requested with the same count as the layers bound to it, so a new name
            // in the list changes both.
            const int slot = device.textureSlot("textureArraysTest", kLayerCount);
            while (waits.nextFrame()) {
                // Moves on by one layer each second and wraps after the last: with four layers,
                // 9.5 seconds leaves 1.5 and highlights layer 1.
                const uint32_t highlighted = uint32_t(std::fmod(services.seconds(), double(kLayerCount)));
                renderFrame(device, *target, "TextureArraysTest", program, [&](RenderCommandContext& context) {
                    context.bindTextures(slot, layers);
                    context.setPushConstants(highlighted);
                    // Four vertices of a strip make two triangles. No vertex buffer is bound here,
                    // so the draw supplies only the vertex count.
                    context.draw(PrimitiveTopology::TriangleStrip, 4);
                });
            }
        });
}

void RenderSample_TextureArrays::gui() {
    ImGui::TextUnformatted("Texture arrays sample running");
    showImage(renderTarget->colorTexture());
}

// Names must match exactly, and an unknown one gives null, which the caller has to check. The name
// need not equal the class suffix: "MeshShaders" makes `RenderSample_MeshShader`. Samples that
// render every frame get the whole services, since their closures read the clock; the others need
// only the device.
std::unique_ptr<IRenderSample> makeRenderSample(std::string_view name, const RenderSampleServices& services) {
    RenderDevice& device = services.device;
    if (name == "ShowTexture") return std::make_unique<RenderSample_ShowTexture>(device);
    if (name == "CopyBufferToTexture") return std::make_unique<RenderSample_CopyBufferToTexture>(device);
    if (name == "AsyncCompute") return std::make_unique<RenderSample_AsyncCompute>(device);
    if (name == "GpuPointers") return std::make_unique<RenderSample_GpuPointers>(device);
    if (name == "PushConstants") return std::make_unique<RenderSample_PushConstants>(device);
    if (name == "MeshShaders") return std::make_unique<RenderSample_MeshShader>(services);
    if (name == "FragmentShadingRate") return std::make_unique<RenderSample_FragmentShadingRate>(services);
    if (name == "Prefix") return std::make_unique<RenderSample_Prefix>(device);
    if (name == "TextureArrays") return std::make_unique<RenderSample_TextureArrays>(services);
    return nullptr;
}

} // namespace morvane
