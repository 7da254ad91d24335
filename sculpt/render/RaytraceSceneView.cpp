#include "sculpt/render/RaytraceSceneView.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/view/SettingsUniforms.h"
#include "sculpt/render/RaytraceSnapshotImages.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/render/SculptVolumeTables.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

constexpr std::array kComputeTechniques = {"RayTraceImage", "RayTraceAO", "RayTraceShadow", "RayTracePath",
                                           "RayTraceImageCopy"};
enum Pass { ImagePass, AmbientOcclusionPass, ShadowPass, PathPass, CopyPass, PassCount };
/// Of every ray-trace program.
constexpr uint32_t kGroupSide = 8;
constexpr uint32_t kStudioLights = 3;
/// Bytes of each pixel in the targets: six four-component values, and one value for each shadow band and the AO.
constexpr uint64_t kTargetBytesPerPixel = 6 * 16 + 4 * (kStudioLights + 2);
constexpr uint64_t kReadBackBytesPerPixel = 28;

#pragma pack(push, 4)
/// "Uniform_RayTraceImageArgs".
struct RayTraceImageArgs {
    uint32_t eyeWidth = 0;
    uint32_t height = 0;
    uint32_t shadowGroupsX = 0;
    uint32_t seed = 0;
    uint32_t accumulationIndex = 0;
    uint32_t still = 0;
    uint32_t extraFlag = 0;
    float aoWeight = 0;
    float shadowStep = 0;
    float shadowWeight = 0;
    float shadowBandGroupsReciprocal = 0;
    uint32_t shadowBandHeight = 0;
    std::array<uint32_t, 6> noiseOffsets{};
    uint32_t noiseMask = 0;
    SculptRayTraceSettings settings;
    uint32_t unused = 0;
};
static_assert(sizeof(RayTraceImageArgs) == 192 && offsetof(RayTraceImageArgs, settings) == 19 * 4);

/// "Uniform_RayTraceScene", pushed.
struct RayTraceScenePush {
    uint64_t topLevel = 0;
    uint32_t lightCount = 0;
    uint32_t unused = 0;
};
#pragma pack(pop)

/// The programs and binding slots, for the one render device.
struct RaytracePrograms {
    RenderDevice* device = nullptr;
    std::vector<Future<const ComputeProgram*>> requests;
    std::array<const ComputeProgram*, PassCount> programs{};
    bool resolved = false;
    bool ready = false;
    struct {
        int imageArgs, settings, isoAtlasLayout, scene;
        int image, normal, albedo, hits, occlusion, shadows, accumulation, counts, readBack;
        int sdfBlocks, instances, blueNoise, isoAtlas;
        uint32_t isoAtlasSlots;
    } slots{};

    explicit RaytracePrograms(RenderDevice& renderDevice) : device(&renderDevice) {
        for (const char* name : kComputeTechniques)
            requests.push_back(renderDevice.programRegistry().loadComputeTechnique(name));
        slots.imageArgs = renderDevice.uniformBufferSlot("Uniform_RayTraceImageArgs");
        slots.settings = renderDevice.uniformBufferSlot("Uniform_Settings");
        slots.isoAtlasLayout = renderDevice.uniformBufferSlot("Uniform_IsoAtlasLayout");
        slots.image = renderDevice.storageBufferSlot("rayTraceImage");
        slots.normal = renderDevice.storageBufferSlot("rayTraceNormal");
        slots.albedo = renderDevice.storageBufferSlot("rayTraceAlbedo");
        slots.hits = renderDevice.storageBufferSlot("rayTraceID");
        slots.occlusion = renderDevice.storageBufferSlot("rayTraceAO");
        slots.shadows = renderDevice.storageBufferSlot("rayTraceShadows");
        slots.accumulation = renderDevice.storageBufferSlot("rayTraceAccum");
        slots.counts = renderDevice.storageBufferSlot("rayTraceCount");
        slots.readBack = renderDevice.storageBufferSlot("Buffer_Dst");
        slots.sdfBlocks = renderDevice.storageBufferSlot("Buffer_SdfBlocks");
        slots.instances = renderDevice.storageBufferSlot("Buffer_LayerInstanceParamsArray");
        slots.blueNoise = renderDevice.textureSlot("t_bluenoise");
    }

    /// Waits for the programs at the first call.
    bool resolve() {
        if (std::exchange(resolved, true)) return ready;
        ready = true;
        for (size_t pass = 0; pass < requests.size(); ++pass) {
            programs[pass] = requests[pass].get();
            if (!programs[pass]) {
                logSevere("The ray-trace program {} is missing", kComputeTechniques[pass]);
                ready = false;
            }
        }
        const BindingSlotRegistry::SlotRange atlas = isoAtlasSlotRange(*device);
        slots.isoAtlas = atlas.first;
        slots.isoAtlasSlots = static_cast<uint32_t>(atlas.count);
        return ready;
    }

    bool compiling() const {
        return !resolved && std::ranges::any_of(requests, [](const auto& request) { return !request.isReady(); });
    }
};

RaytracePrograms& programsFor(RenderDevice& device) {
    static std::unique_ptr<RaytracePrograms> programs;
    if (!programs || programs->device != &device || gRenderDevice != programs->device)
        programs = std::make_unique<RaytracePrograms>(device);
    return *programs;
}

std::atomic<int32_t> g_targetRevisions{0};

uint64_t chainHash(uint64_t hash, const void* data, size_t size) {
    return XXH64(data, size, hash);
}

template <class T>
uint64_t chainHash(uint64_t hash, const T& value) {
    return chainHash(hash, &value, sizeof(value));
}

uint32_t groupsOf(uint32_t size) {
    return (size + kGroupSide - 1) / kGroupSide;
}

/// The settings of one trace: the current ones, with each studio light's softness as its shadow cone.
SculptRayTraceSettings makeTraceSettings(const RenderFrameInfo& frame) {
    SculptRayTraceSettings settings = clampedRayTraceSettings(currentRayTraceSettings());
    const StudioLightingSettings& lighting = frame.studioLighting;
    const std::array softness = {lighting.keyLightShadowSoftness, lighting.filLightShadowSoftness,
                                 lighting.rimLightShadowSoftness};
    for (size_t light = 0; light < softness.size(); ++light)
        settings.shadowConeCosThetaMax[light] = std::cos(softness[light] * 3.14159265f / 16);
    settings.fov = 2 * std::abs(frame.camera.projection[1][1]);
    return settings;
}

/// The view's uniforms: the frame's, with one eye of the targets' size.
SettingsUniforms viewUniforms(const RenderFrameInfo& frame, uint32_t width, uint32_t height) {
    SettingsUniforms block = makeFrameUniforms(frame);
    const PixelRect viewport{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    block.eyes[0] = makeEyeUniforms(frame.camera, viewport);
    block.eyeCount = 1;
    block.viewSize = Vec2(static_cast<float>(width), static_cast<float>(height));
    return block;
}

/// Over what the picture depends on besides the scene: the settings, the lights, the background and the camera.
uint64_t hashTraceSettings(const SculptRayTraceSettings& settings, SettingsUniforms block) {
    constexpr uint64_t kSeed = 1234567;
    // Time passes without changing the picture.
    block.time = block.frameTime = 0;
    return chainHash(chainHash(kSeed, settings), block);
}

RayTraceImageArgs makeImageArgs(const RaytraceTargets& targets, const RaytraceAccumulation& accumulation,
                                uint32_t frameCounter, const SculptRayTraceSettings& settings, bool still,
                                bool extraFlag, uint32_t noiseSize) {
    RayTraceImageArgs args;
    args.eyeWidth = targets.width;
    args.height = targets.height;
    args.shadowGroupsX = groupsOf(targets.width / settings.pixelCycleX);
    args.seed = frameCounter * 1313131313u;
    args.accumulationIndex = accumulation.accumulationIndex;
    args.still = still;
    args.extraFlag = extraFlag;
    const auto perAxis = static_cast<float>(std::max(settings.aoSamplesSqrt, 1u));
    const auto shadowAxis = static_cast<float>(std::max(settings.shadowSamplesSqrt, 1u));
    args.aoWeight = 1 / (perAxis * perAxis);
    args.shadowStep = 1 / shadowAxis;
    args.shadowWeight = 1 / (shadowAxis * shadowAxis);
    args.shadowBandHeight = targets.height;
    args.shadowBandGroupsReciprocal = 1.0f / static_cast<float>(groupsOf(targets.height / settings.pixelCycleY));
    const uint32_t block = frameCounter / 8;
    constexpr std::array<uint64_t, 3> kNoiseSeeds = {31415927, 12345678, 13131313};
    for (size_t offset = 0; offset < kNoiseSeeds.size(); ++offset) {
        const uint64_t hash = XXH64(&block, sizeof(block), kNoiseSeeds[offset]);
        args.noiseOffsets[2 * offset] = hash & 0xFF;
        args.noiseOffsets[2 * offset + 1] = (hash >> 8) & 0xFF;
    }
    args.noiseMask = noiseSize > 0 ? noiseSize - 1 : 0;
    args.settings = settings;
    return args;
}

void bindTargets(ComputeCommandContext& context, const RaytracePrograms& programs, const RaytraceTargets& targets) {
    const auto& slots = programs.slots;
    const std::array<std::pair<int, const std::shared_ptr<Buffer>*>, 8> bound = {{
        {slots.image, &targets.image},
        {slots.normal, &targets.normal},
        {slots.albedo, &targets.albedo},
        {slots.hits, &targets.hits},
        {slots.occlusion, &targets.occlusion},
        {slots.shadows, &targets.shadows},
        {slots.accumulation, &targets.accumulation},
        {slots.counts, &targets.counts},
    }};
    for (const auto& [slot, buffer] : bound) {
        context.bindBuffer(slot, buffer->get());
        context.keepAlive(**buffer);
    }
}

} // namespace

bool RaytraceTargets::resize(RenderDevice& device, uint32_t newWidth, uint32_t newHeight) {
    if (!empty() && width == newWidth && height == newHeight) return true;
    const uint64_t pixels = uint64_t{newWidth} * newHeight;
    const auto make = [&](uint64_t bytesPerPixel) {
        auto buffer =
            std::make_shared<Buffer>(device, BufferDesc{.size = std::max<uint64_t>(pixels * bytesPerPixel, 16)});
        return buffer->empty() ? nullptr : buffer;
    };
    RaytraceTargets made;
    made.width = newWidth;
    made.height = newHeight;
    made.image = make(16);
    made.normal = make(16);
    made.albedo = make(16);
    made.hits = make(16);
    made.occlusion = make(4);
    made.shadows = make(4 * kStudioLights);
    made.accumulation = make(16);
    made.counts = make(4);
    for (const auto* buffer : {&made.image, &made.normal, &made.albedo, &made.hits, &made.occlusion, &made.shadows,
                               &made.accumulation, &made.counts})
        if (!*buffer) return false;
    made.revision = g_targetRevisions.fetch_add(1);
    *this = std::move(made);
    return true;
}

uint64_t RaytraceTargets::bytes() const {
    return uint64_t{width} * height * kTargetBytesPerPixel;
}

uint64_t raytraceStillBytes(uint32_t width, uint32_t height) {
    return uint64_t{width} * height * (kTargetBytesPerPixel + kReadBackBytesPerPixel);
}

bool raytraceProgramsReady(RenderDevice& device) {
    RaytracePrograms& programs = programsFor(device);
    return !programs.compiling() && programs.resolve();
}

RaytraceScene buildTopLevelAS(ComputeCommandContext& context, std::span<const SculptLayerInstance> instances) {
    constexpr uint64_t kSeed = 1234;
    RaytraceScene scene;
    std::vector<LayerInstanceParams> records;
    std::vector<std::shared_ptr<const AccelStruct>> bottoms;
    std::vector<Mat4> placements;
    std::vector<uint32_t> indices;
    uint64_t hash = kSeed;
    for (const SculptLayerInstance& instance : instances) {
        if (!instance.layer) continue;
        const cow<SculptState>& state = instance.layer->publishedState();
        if (!state->gpu || !state->gpu->heaps) continue;
        const auto index = static_cast<uint32_t>(records.size());
        records.push_back(buildInstanceParams(instance, *state));
        const LayerInstanceParams& record = records.back();
        const std::shared_ptr<const AccelStruct> structure =
            state->raytrace ? state->raytrace->structure : std::shared_ptr<const AccelStruct>();
        if (!scene.volume) scene.volume = &state->gpu->heaps->volume;
        bottoms.push_back(structure);
        placements.push_back(record.sceneFromVoxel);
        indices.push_back(index);
        hash = chainHash(hash, record.sceneFromVoxel);
        const AccelStruct* handle = structure.get();
        hash = chainHash(hash, handle);
        // The state that is traced: an edit that keeps the structure still changes the picture.
        const SculptGpuState* traced = state->gpu.get();
        hash = chainHash(hash, traced);
        hash = chainHash(
            hash, &record.specularF0,
            offsetof(LayerInstanceParams, roughness) + sizeof(float) - offsetof(LayerInstanceParams, specularF0));
    }
    if (records.empty()) return {};
    scene.topLevel = buildTopLevel(context, bottoms, placements, indices);
    if (!scene.topLevel) return {};
    scene.instances = std::make_shared<Buffer>(
        context.device(), BufferDesc{.size = records.size() * sizeof(LayerInstanceParams)}, records.data(), &context);
    context.keepAlive(*scene.instances);
    context.barrier();
    scene.hash = hash;
    return scene;
}

bool rayTrace(ComputeCommandContext& context, const RaytraceScene& scene, bool sceneChanged,
              const RenderFrameInfo& frame, const RaytraceTargets& targets, RaytraceAccumulation& accumulation,
              bool still, bool extraFlag) {
    RaytracePrograms& programs = programsFor(context.device());
    if (!programs.resolve() || targets.empty() || !scene.topLevel || !scene.volume || !scene.volume->sdfBlocks ||
        scene.volume->isoAtlas.empty())
        return false;
    const SculptRayTraceSettings settings = makeTraceSettings(frame);
    const SettingsUniforms block = viewUniforms(frame, targets.width, targets.height);
    const uint64_t hash = hashTraceSettings(settings, block);

    const bool revisionSame = targets.revision == accumulation.viewRevision;
    accumulation.viewRevision = targets.revision;
    const bool settingsChanged = !(hash == accumulation.settingsHash && revisionSame && !accumulation.revisionChanged);
    accumulation.revisionChanged = !revisionSame;
    accumulation.settingsHash = hash;
    accumulation.accumulationIndex = sceneChanged || settingsChanged ? 0 : accumulation.accumulationIndex + 1;
    const uint32_t frameCounter = accumulation.frameCounter++;

    const auto& slots = programs.slots;
    const RayTraceImageArgs args = makeImageArgs(targets, accumulation, frameCounter, settings, still, extraFlag, 0);
    context.setUniforms(slots.imageArgs, args);
    context.setUniforms(slots.settings, block);
    context.setUniforms(slots.isoAtlasLayout, scene.volume->layout);
    context.bindBuffer(slots.sdfBlocks, scene.volume->sdfBlocks.get());
    context.keepAlive(*scene.volume->sdfBlocks);
    for (const auto& slab : scene.volume->isoAtlas)
        context.keepAlive(std::static_pointer_cast<const void>(slab));
    bindIsoAtlas(context, *scene.volume, slots.isoAtlas, slots.isoAtlasSlots);
    context.bindBuffer(slots.instances, scene.instances.get());
    context.keepAlive(*scene.instances);
    context.keepAlive(std::static_pointer_cast<const void>(scene.topLevel));
    bindTargets(context, programs, targets);
    const auto lightCount = static_cast<uint32_t>(std::clamp(block.studioLightCount, 0, int32_t{kStudioLights}));
    context.setPushConstants(RayTraceScenePush{.topLevel = scene.topLevel->deviceAddress(), .lightCount = lightCount});

    const uint32_t groupsX = groupsOf(targets.width / settings.pixelCycleX);
    const uint32_t groupsY = groupsOf(targets.height / settings.pixelCycleY);
    context.setProgram(programs.programs[ImagePass]);
    context.dispatch(groupsX, groupsY);
    context.barrier();
    if (settings.aoSamplesSqrt > 0) {
        context.setProgram(programs.programs[AmbientOcclusionPass]);
        context.dispatch(groupsX, groupsY);
    }
    if (settings.shadowSamplesSqrt > 0 && lightCount > 0) {
        context.setProgram(programs.programs[ShadowPass]);
        context.dispatch(groupsX, groupsY * lightCount);
    }
    context.barrier();
    context.setProgram(programs.programs[PathPass]);
    context.dispatch(groupsX, groupsY);
    context.barrier();
    return true;
}

void bindRaytraceTargets(ComputeCommandContext& context, const RaytraceTargets& targets, const RaytraceScene& scene,
                         const RaytraceAccumulation& accumulation, const RenderFrameInfo& frame) {
    RaytracePrograms& programs = programsFor(context.device());
    bindTargets(context, programs, targets);
    context.bindBuffer(programs.slots.instances, scene.instances.get());
    if (scene.instances) context.keepAlive(*scene.instances);
    context.setUniforms(programs.slots.imageArgs, makeImageArgs(targets, accumulation, accumulation.frameCounter,
                                                                makeTraceSettings(frame), false, false, 0));
}

std::shared_ptr<Buffer> copyRaytraceResult(RenderDevice& device, const RaytraceTargets& targets,
                                           const RenderFrameInfo& frame, const RaytraceAccumulation& accumulation,
                                           bool alpha) {
    RaytracePrograms& programs = programsFor(device);
    if (!programs.resolve() || targets.empty()) return nullptr;
    auto readBack = std::make_shared<Buffer>(
        device, BufferDesc{.kind = BufferKind::ShaderStorage,
                           .size = uint64_t{targets.width} * targets.height * kReadBackBytesPerPixel,
                           .flags = BufferFlags::ReadBack});
    if (readBack->empty()) return nullptr;
    SculptRayTraceSettings settings = makeTraceSettings(frame);
    settings.saveAlpha = alpha;
    auto context = device.beginComputeContext("screenshot copy");
    const auto& slots = programs.slots;
    bindTargets(*context, programs, targets);
    context->bindBuffer(slots.readBack, readBack.get());
    context->setUniforms(slots.imageArgs,
                         makeImageArgs(targets, accumulation, accumulation.frameCounter, settings, true, false, 0));
    context->setUniforms(slots.settings, viewUniforms(frame, targets.width, targets.height));
    context->setProgram(programs.programs[CopyPass]);
    context->dispatch(groupsOf(targets.width), groupsOf(targets.height));
    device.submit(std::move(context))->wait();
    device.reclaimFinished();
    return readBack;
}

RaytraceSceneView::RaytraceSceneView(RenderDevice& device) : m_device(device) {
    programsFor(device);
}

RaytraceSceneView::~RaytraceSceneView() = default;

bool RaytraceSceneView::setup(const RaytraceSnapshotRequest& request) {
    const RaytraceSnapshotSettings& snapshot = request.snapshot;
    if (m_busy || programsFor(m_device).compiling() || !programsFor(m_device).resolve()) return false;
    const uint64_t needed = raytraceStillBytes(snapshot.width, snapshot.height);
    const uint64_t limit = m_device.capabilities().maxStorageBufferRange;
    if (snapshot.width == 0 || snapshot.height == 0 || uint64_t{snapshot.width} * snapshot.height * 16 > limit ||
        needed > m_device.capabilities().largestDeviceLocalHeap / 2) {
        logWarning("A still of {} x {} needs {} MiB, more than the device holds", snapshot.width, snapshot.height,
                   needed >> 20);
        return false;
    }
    if (m_targets.width != snapshot.width || m_targets.height != snapshot.height)
        logInfo("resize {} {} ", snapshot.width, snapshot.height);
    return m_targets.resize(m_device, snapshot.width, snapshot.height);
}

bool RaytraceSceneView::capture(const RaytraceSnapshotRequest& request) {
    m_busy = true;
    bool traced = true;
    const uint32_t samples = request.snapshot.sampleCount;
    RaytraceScene scene;
    for (uint32_t sample = 0; sample < samples; ++sample) {
        auto context = m_device.beginComputeContext("screenshot context");
        bool sceneChanged = false;
        if (sample == 0) {
            scene = buildTopLevelAS(*context, request.instances);
            sceneChanged = scene.hash != m_lastSceneHash;
            m_lastSceneHash = scene.hash;
        }
        if (!rayTrace(*context, scene, sceneChanged, request.frame, m_targets, m_accumulation, true,
                      request.shaderFlag)) {
            traced = false;
            break;
        }
        m_device.submit(std::move(context))->wait();
        m_device.reclaimFinished();
        m_progress = samples > 1 ? static_cast<float>(sample) / static_cast<float>(samples - 1) : 1.0f;
    }
    m_busy = false;
    return traced;
}

Future<Result> RaytraceSceneView::renderSnapshot(const RaytraceSnapshotRequest& request) {
    using Clock = std::chrono::steady_clock;
    m_progress = 0;
    const auto start = Clock::now();
    if (!setup(request)) return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
    const auto setUp = Clock::now();
    if (!capture(request)) logInfo("The still of {} was traced only in part", request.snapshot.path);
    const auto captured = Clock::now();
    logInfo("RT Snapshot: Setup {:2.4f} ms Capture {:2.4f} ms",
            std::chrono::duration<double, std::milli>(setUp - start).count(),
            std::chrono::duration<double, std::milli>(captured - setUp).count());
    std::shared_ptr<Buffer> readBack = copyRaytraceResult(m_device, m_targets, request.frame, m_accumulation,
                                                          request.snapshot.alpha && request.snapshot.png);
    const auto copied = Clock::now();
    if (!readBack) return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
    return via(asyncExecutor(), [readBack, snapshot = request.snapshot, captured, copied]() -> Result {
        const auto pixels = readBack->mappedAs<const uint32_t>();
        Result written = writeSnapshotImages(pixels, snapshot);
        logInfo("RT Snapshot: Copy {:2.4f} ms  Write {:2.4f} ms",
                std::chrono::duration<double, std::milli>(copied - captured).count(),
                std::chrono::duration<double, std::milli>(Clock::now() - copied).count());
        return written;
    });
}

} // namespace morvane
