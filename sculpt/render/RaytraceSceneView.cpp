#include "sculpt/render/RaytraceSceneView.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/ComputePipeline.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/program/Technique.h"
#include "engine/image/DdsFile.h"
#include "engine/math/Scalar.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/render/view/PostProcessing.h"
#include "engine/render/view/SettingsUniforms.h"
#include "sculpt/render/RaytraceSnapshotImages.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/render/SculptVolumeTables.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

const Uses<RaytraceSceneView, RenderDeviceSystem> uses;

constexpr std::array kComputeTechniques = {"RayTraceImage", "RayTraceAO", "RayTraceShadow", "RayTracePath",
                                           "RayTraceImageCopy"};
enum Pass { ImagePass, AmbientOcclusionPass, ShadowPass, PathPass, CopyPass, PassCount };
/// Of every ray-trace program.
constexpr uint32_t kGroupSide = 8;
constexpr uint32_t kStudioLights = 3;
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
    uint32_t viewOutput = 0;
};
static_assert(sizeof(RayTraceImageArgs) == 192 && offsetof(RayTraceImageArgs, settings) == 19 * 4);

/// "Uniform_RayTraceScene", pushed.
struct RayTraceScenePush {
    uint32_t lightCount = 0;
    uint32_t firstRow = 0;
    uint64_t neighbours = 0;
    /// Of the band that is traced or copied.
    uint32_t bandRows = 0;
    /// Which pixel of each cycle of pixel cycling the sample traces.
    uint32_t cycleCell = 0;
};
#pragma pack(pop)

/// The programs and binding slots, for the one render device.
struct RaytracePrograms {
    RenderDevice* device = nullptr;
    /// The main view's blit of its traced picture, drawn in its opaque pass.
    Future<const ShaderTechnique*> blitRequest;
    const ShaderTechnique* blit = nullptr;
    std::vector<Future<const ComputeProgram*>> requests;
    std::array<const ComputeProgram*, PassCount> programs{};
    bool resolved = false;
    bool ready = false;
    struct {
        int imageArgs, settings, isoAtlasLayout, colorAtlasLayout, scene;
        int image, normal, albedo, hits, occlusion, shadows, accumulation, counts, altView, readBack;
        int sdfBlocks, instances, topLevel, blueNoise, isoAtlas, colorAtlas, blitParameters;
        uint32_t isoAtlasSlots, colorAtlasSlots;
    } slots{};

    /// Square, of one size; frame k samples texture k mod 8.
    std::vector<std::unique_ptr<Texture>> blueNoise;
    uint32_t blueNoiseSize = 0;
    /// The maps that light the traced layers as they light the rasterised ones.
    EnvironmentBinding environment;

    explicit RaytracePrograms(RenderDevice& renderDevice) : device(&renderDevice), environment(renderDevice) {
        loadBlueNoise();
        blitRequest = renderDevice.programRegistry().loadShaderTechnique("BlitTrace");
        // Each program's pipeline is made on the thread pool as soon as the program is, since a software device
        // takes long to compile these, and the thread that records the first trace must not wait for that.
        for (const char* name : kComputeTechniques)
            requests.push_back(
                renderDevice.programRegistry().loadComputeTechnique(name).thenValue([](const ComputeProgram* program) {
                    if (program) computePipelineReady(*program);
                    return program;
                }));
        slots.imageArgs = renderDevice.uniformBufferSlot("Uniform_RayTraceImageArgs");
        slots.settings = renderDevice.uniformBufferSlot("Uniform_Settings");
        slots.isoAtlasLayout = renderDevice.uniformBufferSlot("Uniform_IsoAtlasLayout");
        slots.colorAtlasLayout = renderDevice.uniformBufferSlot("Uniform_ColorAtlasLayout");
        slots.image = renderDevice.textureSlot("rayTraceImage");
        slots.normal = renderDevice.textureSlot("rayTraceNormal");
        slots.albedo = renderDevice.textureSlot("rayTraceAlbedo");
        slots.hits = renderDevice.textureSlot("rayTraceID");
        slots.occlusion = renderDevice.textureSlot("rayTraceAO");
        slots.shadows = renderDevice.textureSlot("rayTraceShadows");
        slots.accumulation = renderDevice.textureSlot("rayTraceAccum");
        slots.counts = renderDevice.textureSlot("rayTraceCount");
        slots.altView = renderDevice.textureSlot("rayTraceAltView");
        slots.readBack = renderDevice.storageBufferSlot("Buffer_Dst");
        slots.sdfBlocks = renderDevice.storageBufferSlot("Buffer_SdfBlocks");
        slots.instances = renderDevice.storageBufferSlot("Buffer_LayerInstanceParamsArray");
        // Structures are walked in software and bound as the buffers that hold them.
        slots.topLevel = renderDevice.accelStructSlot("topLevelAS");
        slots.blueNoise = renderDevice.textureSlot("t_bluenoise");
        slots.blitParameters = renderDevice.uniformBufferSlot("Uniform_BlitParameters");
    }

    /// Waits for the programs at the first call.
    bool resolvePrograms() {
        if (std::exchange(resolved, true)) return ready;
        blit = blitRequest.get();
        ready = blit != nullptr;
        if (!blit) logSevere("The ray-trace program BlitTrace is missing");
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
        const BindingSlotRegistry::SlotRange colors = colorAtlasSlotRange(*device);
        slots.colorAtlas = colors.first;
        slots.colorAtlasSlots = static_cast<uint32_t>(colors.count);
        return ready;
    }

    void loadBlueNoise() {
        constexpr int kTextures = 8;
        for (int index = 0; index < kTextures; ++index) {
            std::array<char, 256> name{};
            std::snprintf(name.data(), name.size(), "big/textures/bluenoise/LDR_RGBA_%d.DDS", index);
            const Path path(PathRoot::RawAssetsDirectory, name.data());
            const std::optional<std::string> file = path.readAll();
            const Image image = file ? decodeDds(std::as_bytes(std::span(file->data(), file->size()))) : Image();
            if (image.empty() || image.width() != image.height() || image.format() != PixelFormat::RGBA8 ||
                (blueNoiseSize != 0 && image.width() != blueNoiseSize)) {
                logSevere("The blue noise {} is missing or not square RGBA: the ray tracer samples without it", path);
                blueNoise.clear();
                blueNoiseSize = 0;
                return;
            }
            blueNoiseSize = image.width();
            blueNoise.push_back(std::make_unique<Texture>(
                *device, TextureDesc{.width = image.width(), .height = image.height(), .format = PixelFormat::RGBA8},
                image.bytes().data()));
        }
    }

    /// The frame's blue-noise texture, or null without them.
    const Texture* blueNoiseOf(uint32_t frameCounter) const {
        return blueNoise.empty() ? nullptr : blueNoise[frameCounter % blueNoise.size()].get();
    }

    /// Compiling until every program and its pipeline are made, so that tracing waits for none of them; Missing
    /// when a program failed to compile. Never waits.
    RaytraceReadiness readiness() {
        if (!resolved && (!blitRequest.isReady() ||
                          std::ranges::any_of(requests, [](const auto& request) { return !request.isReady(); })))
            return RaytraceReadiness::Compiling;
        if (!resolvePrograms()) return RaytraceReadiness::Missing;
        bool made = true;
        // Each is asked, so that a program that a reload replaced gets its pipeline made too.
        for (const ComputeProgram* program : programs)
            made = computePipelineReady(*program) && made;
        return made ? RaytraceReadiness::Ready : RaytraceReadiness::Compiling;
    }
};

std::unique_ptr<RaytracePrograms>& programsSlot() {
    static std::unique_ptr<RaytracePrograms> programs;
    return programs;
}

RaytracePrograms& programsFor(RenderDevice& device) {
    std::unique_ptr<RaytracePrograms>& programs = programsSlot();
    if (!programs || programs->device != &device) programs = std::make_unique<RaytracePrograms>(device);
    return *programs;
}

uint64_t chainHash(uint64_t hash, const void* data, size_t size) {
    return XXH64(data, size, hash);
}

template <class T>
uint64_t chainHash(uint64_t hash, const T& value) {
    return chainHash(hash, &value, sizeof(value));
}

uint32_t groupsOf(uint32_t size) {
    return divideRoundingUp(size, kGroupSide);
}

/// The cells of pixel cycling along a side of `size` pixels: a cycle that the side ends inside of is still one, whose
/// pixels past the side the programs leave alone, so that an image narrower than a cycle is traced too.
uint32_t cellsOf(uint32_t size, uint32_t cycle) {
    return divideRoundingUp(size, cycle);
}

/// The pixel of each cycle that the sample of `frameCounter` traces: the next in turn, so that any run of as many
/// samples as a cycle has pixels traces every pixel once, also in a view that starts its accumulation again in every
/// frame.
uint32_t cycleCellOf(uint32_t frameCounter, const SculptRayTraceSettings& settings) {
    return frameCounter % (settings.pixelCycleX * settings.pixelCycleY);
}

/// The view's uniforms: the frame's, with the eyes side by side across the targets, each its share of their width.
/// Without eyes, the frame's camera over the whole of them.
SettingsUniforms viewUniforms(const RenderFrameInfo& frame, uint32_t width, uint32_t height,
                              std::span<const ViewCamera> eyes = {}) {
    SettingsUniforms block = makeFrameUniforms(frame);
    const std::span<const ViewCamera> cameras = eyes.empty() ? std::span(&frame.camera, 1) : eyes;
    block.eyeCount = static_cast<int32_t>(std::min(cameras.size(), kMaxEyes));
    const auto eyeWidth = static_cast<int32_t>(width / static_cast<uint32_t>(block.eyeCount));
    for (int32_t eye = 0; eye < block.eyeCount; ++eye)
        block.eyes[eye] =
            makeEyeUniforms(cameras[eye], {eye * eyeWidth, 0, (eye + 1) * eyeWidth, static_cast<int32_t>(height)});
    block.viewSize = Vec2(static_cast<float>(width), static_cast<float>(height));
    return block;
}

/// Over what the picture depends on besides the scene: the settings, the lights, the environment maps, the background
/// and the camera.
uint64_t hashTraceSettings(const SculptRayTraceSettings& settings, SettingsUniforms block,
                           const RenderFrameInfo& frame) {
    constexpr uint64_t kSeed = 1234567;
    // Time passes without changing the picture.
    block.time = block.frameTime = 0;
    const std::array maps = {frame.irradianceEnvironment.get(), frame.specularEnvironment.get()};
    return chainHash(chainHash(chainHash(kSeed, settings), block), maps);
}

RayTraceImageArgs makeImageArgs(const RayTraceTextureSet& targets, const RaytraceAccumulation& accumulation,
                                uint32_t frameCounter, const SculptRayTraceSettings& settings, bool still,
                                bool extraFlag, uint32_t noiseSize, uint32_t bandRows = ~0u, uint32_t eyeCount = 1) {
    RayTraceImageArgs args;
    args.eyeWidth = targets.width / std::max(eyeCount, 1u);
    args.height = targets.height;
    args.shadowGroupsX = groupsOf(cellsOf(args.eyeWidth, settings.pixelCycleX));
    args.seed = frameCounter * 1313131313u;
    args.accumulationIndex = accumulation.accumulationIndex;
    args.still = still;
    args.extraFlag = extraFlag;
    const auto perAxis = static_cast<float>(std::max(settings.aoSamplesSqrt, 1u));
    const auto shadowAxis = static_cast<float>(std::max(settings.shadowSamplesSqrt, 1u));
    args.aoWeight = 1 / (perAxis * perAxis);
    args.shadowStep = 1 / shadowAxis;
    args.shadowWeight = 1 / (shadowAxis * shadowAxis);
    args.shadowBandHeight = RayTraceTextureSet::shadowBandRows(targets.height);
    const uint32_t rows = std::min(bandRows, cellsOf(targets.height, settings.pixelCycleY));
    args.shadowBandGroupsReciprocal = 1.0f / static_cast<float>(std::max(groupsOf(rows), 1u));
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

void bindTargets(ComputeCommandContext& context, const RaytracePrograms& programs, const RayTraceTextureSet& targets) {
    using Target = RayTraceTextureSet::Target;
    const auto& slots = programs.slots;
    const std::array<std::pair<int, Target>, Target::TargetCount> bound = {{
        {slots.albedo, Target::Albedo},
        {slots.image, Target::Image},
        {slots.normal, Target::Normal},
        {slots.hits, Target::Id},
        {slots.occlusion, Target::Occlusion},
        {slots.shadows, Target::Shadows},
        {slots.accumulation, Target::Accumulation},
        {slots.counts, Target::Count},
        {slots.altView, Target::AltView},
    }};
    for (const auto& [slot, target] : bound)
        context.bindTexture(slot, targets[target].get());
}

} // namespace

SculptRayTraceSettings makeTraceSettings(const RenderFrameInfo& frame) {
    SculptRayTraceSettings settings = clampedRayTraceSettings(currentRayTraceSettings());
    const StudioLightingSettings& lighting = frame.studioLighting;
    const std::array softness = {lighting.keyLightShadowSoftness, lighting.filLightShadowSoftness,
                                 lighting.rimLightShadowSoftness};
    for (size_t light = 0; light < softness.size(); ++light)
        settings.shadowConeCosThetaMax[light] = std::cos(softness[light] * 3.14159265f / 16);
    settings.fov = 2 * std::abs(frame.camera.projection[1][1]);
    // Depth of field is the camera's.
    settings.focusDistance = frame.camera.focusDistance;
    settings.focusBlur = frame.camera.focusBlur;
    settings.dofEnable = frame.camera.focusDistance > 0;
    return settings;
}

void clearRaytraceTargets(RenderCommandContext& context, const RayTraceTextureSet& targets) {
    for (const std::shared_ptr<Texture>& texture : targets.textures)
        if (texture) context.clearTexture(*texture, ClearColor());
    context.barrier();
}

RaytraceViewState& ensureRaytraceState(SceneView& view) {
    if (auto* state = dynamic_cast<RaytraceViewState*>(view.rayTraceState.get())) return *state;
    view.rayTraceState = std::make_unique<RaytraceViewState>();
    return static_cast<RaytraceViewState&>(*view.rayTraceState);
}

const RaytraceViewState* raytraceStateOf(const SceneView& view) {
    return dynamic_cast<const RaytraceViewState*>(view.rayTraceState.get());
}

void keepTracedInstances(std::vector<SculptLayerInstance>& instances) {
    std::erase_if(instances, [](const SculptLayerInstance& instance) {
        return !instance.layer || instance.layer->publishedState()->bounds.isEmpty();
    });
}

uint64_t raytraceStillBytes(uint32_t width, uint32_t height) {
    // The read-back takes one band on the device, and the whole image in main memory.
    const uint64_t band = std::min(uint64_t{width} * height * kReadBackBytesPerPixel, kRaytraceReadBackBandBytes);
    return RayTraceTextureSet::bytesFor(width, height) + band;
}

bool raytraceStillFits(const GpuCapabilities& device, uint32_t width, uint32_t height) {
    using Target = RayTraceTextureSet::Target;
    // The shadows are the tallest of the targets.
    return width != 0 && height != 0 && width <= device.maxTextureSize2d &&
           RayTraceTextureSet::heightOf(Target::Shadows, height) <= device.maxTextureSize2d &&
           raytraceStillBytes(width, height) <= device.largestDeviceLocalHeap / 2;
}

const ShaderTechnique* raytraceBlitTechnique(RenderDevice& device) {
    RaytracePrograms& programs = programsFor(device);
    return programs.resolvePrograms() ? programs.blit : nullptr;
}

RaytraceReadiness raytraceProgramsReadiness(RenderDevice& device) {
    return programsFor(device).readiness();
}

bool raytraceProgramsReady(RenderDevice& device) {
    return raytraceProgramsReadiness(device) == RaytraceReadiness::Ready;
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
        if (state->raytrace) scene.traced.push_back(state->raytrace);
        if (!scene.volume) {
            scene.volume = &state->gpu->heaps->volume;
            scene.neighbours = state->gpu->heaps->buffers.neighbourHeap;
        }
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

uint32_t raytraceCellRows(const RayTraceTextureSet& targets) {
    return cellsOf(targets.height, clampedRayTraceSettings(currentRayTraceSettings()).pixelCycleY);
}

uint32_t raytraceCellColumns(const RayTraceTextureSet& targets) {
    return cellsOf(targets.width, clampedRayTraceSettings(currentRayTraceSettings()).pixelCycleX);
}

uint32_t raytraceStillSamples(uint32_t sampleCount) {
    const SculptRayTraceSettings settings = clampedRayTraceSettings(currentRayTraceSettings());
    return alignUp(sampleCount, settings.pixelCycleX * settings.pixelCycleY);
}

uint32_t nextStillBandRows(uint32_t lastRows, double lastMilliseconds, double bandMilliseconds, uint32_t columns,
                           uint32_t rows) {
    const uint64_t fewest =
        std::max<uint64_t>(kMinStillBandRows, (kMinStillBandCells + columns - 1) / std::max(columns, 1u));
    const double scaled = std::min(static_cast<double>(lastRows) * bandMilliseconds / std::max(lastMilliseconds, 0.1),
                                   2.0 * static_cast<double>(lastRows));
    return static_cast<uint32_t>(
        std::clamp(scaled, static_cast<double>(std::min<uint64_t>(fewest, rows)), static_cast<double>(rows)));
}

bool rayTrace(ComputeCommandContext& context, const RaytraceScene& scene, bool sceneChanged,
              const RenderFrameInfo& frame, const RayTraceTextureSet& targets, RaytraceAccumulation& accumulation,
              bool still, bool extraFlag, RaytraceRows rows, std::span<const ViewCamera> eyes) {
    RaytracePrograms& programs = programsFor(context.device());
    if (!programs.resolvePrograms() || targets.empty() || !scene.topLevel || !scene.volume ||
        !scene.volume->sdfBlocks || scene.volume->isoBlockAtlas.empty())
        return false;
    const SculptRayTraceSettings settings = makeTraceSettings(frame);
    const SettingsUniforms block = viewUniforms(frame, targets.width, targets.height, eyes);
    const auto eyeCount = static_cast<uint32_t>(block.eyeCount);
    const uint64_t hash = hashTraceSettings(settings, block, frame);

    const uint32_t cellRows = cellsOf(targets.height, settings.pixelCycleY);
    rows.count = std::min(rows.count, cellRows - std::min(rows.first, cellRows));
    // The call with a sample's first rows starts it; the others add to it.
    if (rows.first == 0) {
        const auto generation = static_cast<int32_t>(targets.generation);
        const bool revisionSame = generation == accumulation.viewRevision;
        accumulation.viewRevision = generation;
        const bool settingsChanged =
            !(hash == accumulation.settingsHash && revisionSame && !accumulation.revisionChanged);
        accumulation.revisionChanged = !revisionSame;
        accumulation.settingsHash = hash;
        // The eyes of a headset move with every frame, however still the user holds it.
        const bool forceReset = sceneChanged || eyeCount > 1;
        accumulation.accumulationIndex = forceReset || settingsChanged ? 0 : accumulation.accumulationIndex + 1;
        ++accumulation.frameCounter;
    }
    if (rows.count == 0) return true;
    const uint32_t frameCounter = accumulation.frameCounter - 1;

    const auto& slots = programs.slots;
    const RayTraceImageArgs args = makeImageArgs(targets, accumulation, frameCounter, settings, still, extraFlag,
                                                 programs.blueNoiseSize, rows.count, eyeCount);
    if (const Texture* noise = programs.blueNoiseOf(frameCounter)) {
        context.bindTexture(slots.blueNoise, noise);
        context.keepAlive(*noise);
    }
    context.setUniforms(slots.imageArgs, args);
    context.setUniforms(slots.settings, block);
    programs.environment.bind(context, frame);
    context.setUniforms(slots.isoAtlasLayout, scene.volume->layout);
    context.bindBuffer(slots.sdfBlocks, scene.volume->sdfBlocks.get());
    context.keepAlive(*scene.volume->sdfBlocks);
    for (const auto& slab : scene.volume->isoBlockAtlas)
        context.keepAlive(std::static_pointer_cast<const void>(slab));
    bindIsoAtlas(context, *scene.volume, slots.isoAtlas, slots.isoAtlasSlots);
    for (const auto& slab : scene.volume->colorBlockAtlas)
        context.keepAlive(std::static_pointer_cast<const void>(slab));
    bindColorAtlas(context, *scene.volume, slots.colorAtlas, slots.colorAtlasSlots, slots.colorAtlasLayout);
    context.bindBuffer(slots.instances, scene.instances.get());
    context.keepAlive(*scene.instances);
    context.bindAccelerationStructure(slots.topLevel, scene.topLevel);
    bindTargets(context, programs, targets);
    const auto lightCount = static_cast<uint32_t>(std::clamp(block.studioLightCount, 0, int32_t{kStudioLights}));
    if (scene.neighbours) context.keepAlive(*scene.neighbours);
    context.setPushConstants(RayTraceScenePush{.lightCount = lightCount,
                                               .firstRow = rows.first,
                                               .neighbours = scene.neighbours ? scene.neighbours->deviceAddress() : 0,
                                               .bandRows = rows.count,
                                               .cycleCell = cycleCellOf(frameCounter, settings)});

    const uint32_t groupsX = groupsOf(cellsOf(targets.width, settings.pixelCycleX));
    const uint32_t groupsY = groupsOf(rows.count);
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

void bindRaytraceTargets(ComputeCommandContext& context, const RayTraceTextureSet& targets, const RaytraceScene& scene,
                         const RaytraceAccumulation& accumulation, const RenderFrameInfo& frame, uint32_t eyeCount) {
    RaytracePrograms& programs = programsFor(context.device());
    bindTargets(context, programs, targets);
    context.bindBuffer(programs.slots.instances, scene.instances.get());
    if (scene.instances) context.keepAlive(*scene.instances);
    RayTraceImageArgs args = makeImageArgs(targets, accumulation, accumulation.frameCounter, makeTraceSettings(frame),
                                           false, false, 0, ~0u, eyeCount);
    args.viewOutput = static_cast<uint32_t>(frame.renderTargetDebugMode);
    context.setUniforms(programs.slots.imageArgs, args);
    // The whole picture over the whole of each eye's viewport.
    context.setUniforms(programs.slots.blitParameters, blitParameters({}, {}));
}

RaytracePlanes copyRaytraceResult(RenderDevice& device, const RayTraceTextureSet& targets, const RenderFrameInfo& frame,
                                  const RaytraceAccumulation& accumulation, bool alpha, uint32_t bandRows) {
    RaytracePrograms& programs = programsFor(device);
    if (!programs.resolvePrograms() || targets.empty()) return nullptr;
    const uint64_t rowBytes = uint64_t{targets.width} * kReadBackBytesPerPixel;
    const uint64_t bandLimit =
        std::min<uint64_t>(kRaytraceReadBackBandBytes, device.capabilities().maxStorageBufferRange);
    const auto rows = static_cast<uint32_t>(
        std::clamp<uint64_t>(std::min<uint64_t>(bandRows, bandLimit / rowBytes), 1, targets.height));
    auto readBack = std::make_shared<Buffer>(
        device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = rows * rowBytes, .flags = BufferFlags::ReadBack});
    if (readBack->empty()) return nullptr;
    const uint64_t pixels = uint64_t{targets.width} * targets.height;
    auto planes = std::make_shared<std::vector<uint32_t>>(pixels * (kReadBackBytesPerPixel / 4));
    SculptRayTraceSettings settings = makeTraceSettings(frame);
    settings.saveAlpha = alpha;
    const auto& slots = programs.slots;
    for (uint32_t first = 0; first < targets.height; first += rows) {
        const uint32_t count = std::min(rows, targets.height - first);
        auto context = device.beginComputeContext("screenshot copy");
        bindTargets(*context, programs, targets);
        context->bindBuffer(slots.readBack, readBack.get());
        context->setUniforms(slots.imageArgs,
                             makeImageArgs(targets, accumulation, accumulation.frameCounter, settings, true, false, 0));
        context->setUniforms(slots.settings, viewUniforms(frame, targets.width, targets.height));
        context->setPushConstants(RayTraceScenePush{.firstRow = first, .bandRows = count});
        context->setProgram(programs.programs[CopyPass]);
        context->dispatch(groupsOf(targets.width), groupsOf(count));
        device.submit(std::move(context))->wait();
        // The band holds each plane for its rows; the image keeps each plane whole.
        const std::span<const uint32_t> band = readBack->mappedAs<const uint32_t>();
        const uint64_t bandPixels = uint64_t{targets.width} * count;
        const uint64_t start = uint64_t{targets.width} * first;
        for (uint64_t plane = 0; plane < 4; ++plane)
            std::copy_n(band.begin() + static_cast<std::ptrdiff_t>(plane * bandPixels), bandPixels,
                        planes->begin() + static_cast<std::ptrdiff_t>(plane * pixels + start));
        std::copy_n(band.begin() + static_cast<std::ptrdiff_t>(4 * bandPixels), 3 * bandPixels,
                    planes->begin() + static_cast<std::ptrdiff_t>(4 * pixels + 3 * start));
    }
    device.reclaimFinished();
    return planes;
}

MORVANE_REFLECT(RaytraceSceneView, "RaytraceSceneView") {
    type.factory([]() -> RTTIObject* { return gRenderDevice ? new RaytraceSceneView(*gRenderDevice) : nullptr; });
}

RaytraceSceneView::RaytraceSceneView(RenderDevice& device)
    : SceneView(RenderableFlags::Visible, passBits(RenderPass::Opaque)), m_device(device) {
    rayTraceState = std::make_unique<RaytraceViewState>();
    loadPrograms(device);
}

void RaytraceSceneView::loadPrograms(RenderDevice& device) {
    programsFor(device);
}

RaytraceSceneView::~RaytraceSceneView() = default;

namespace {

/// Whether the device holds the still's targets and read-back.
bool stillFits(RenderDevice& device, const RaytraceSnapshotSettings& snapshot) {
    if (!raytraceStillFits(device.capabilities(), snapshot.width, snapshot.height)) {
        logWarning("A still of {} x {} needs {} MiB, more than the device holds", snapshot.width, snapshot.height,
                   raytraceStillBytes(snapshot.width, snapshot.height) >> 20);
        return false;
    }
    return true;
}

/// The read-back, which took `copyMilliseconds`, written as files on `writer`.
Future<Result> writeStill(RaytracePlanes planes, const RaytraceSnapshotSettings& snapshot, double copyMilliseconds,
                          Executor& writer) {
    using Clock = std::chrono::steady_clock;
    if (!planes) return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
    return via(writer, [planes, snapshot, copyMilliseconds, copied = Clock::now()]() -> Result {
        Result written = writeSnapshotImages(*planes, snapshot);
        logInfo("RT Snapshot: Copy {:2.4f} ms  Write {:2.4f} ms", copyMilliseconds,
                std::chrono::duration<double, std::milli>(Clock::now() - copied).count());
        return written;
    });
}

/// A still that renders in steps, keeping itself alive through the main thread's executor.
class SteppedStill;

/// The stills under way, which must end before the device goes. Main thread.
std::vector<std::weak_ptr<SteppedStill>>& runningStills() {
    static std::vector<std::weak_ptr<SteppedStill>> stills;
    return stills;
}

class SteppedStill : public std::enable_shared_from_this<SteppedStill> {
public:
    SteppedStill(RenderDevice& device, RaytraceSnapshotRequest request, std::shared_ptr<RaytraceStillProgress> progress)
        : m_device(device), m_request(std::move(request)), m_progress(std::move(progress)) {}

    Future<Result> start() {
        // A still that comes while the programs are compiling is refused, as the still view refuses it: its caller
        // asks again once the renderer has started.
        if (raytraceProgramsReadiness(m_device) != RaytraceReadiness::Ready ||
            !stillFits(m_device, m_request.snapshot) ||
            m_view->createRayTraceTextures(m_request.snapshot.width, m_request.snapshot.height) == 0)
            return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
        auto context = m_device.beginRenderContext("screenshot clear");
        clearRaytraceTargets(*context, targets());
        m_device.submit(std::move(context));
        m_bandRows = nextStillBandRows(0, kBandMilliseconds, kBandMilliseconds, raytraceCellColumns(targets()),
                                       std::max(raytraceCellRows(targets()), 1u));
        Future<Result> result = m_promise.getFuture();
        std::erase_if(runningStills(), [](const std::weak_ptr<SteppedStill>& still) { return still.expired(); });
        runningStills().push_back(weak_from_this());
        // The still looks at its bands once a frame as a waiter, which asks the window for no frame until the still
        // ends: while only the still moves on, nothing on screen changes, and a resting window leaves the processors
        // of a software device to the bands.
        addMainThreadWaiter([self = shared_from_this()] {
            self->step();
            return self->m_ended;
        });
        return result;
    }

    /// Once it has traced its last band or failed.
    bool ended() const { return m_ended; }

    /// Fails the still with `error` and lets go of everything that it holds of the device, the traced layers among
    /// them. A step that was already queued then does nothing.
    void end(LocId error) {
        if (m_ended) return;
        m_ended = true;
        for (const Band& band : m_inFlight)
            band.done->wait();
        m_inFlight.clear();
        m_scene = {};
        m_view.reset();
        m_request.instances.clear();
        m_promise.setValue(Result(error));
    }

private:
    /// Each band takes about this long of the device, between the window's frames, which wait for it on a device
    /// that renders on the processors; the main thread never waits for one. What a band took is measured on the
    /// device alone: the time until the next frame looks at it would keep the bands at their smallest.
    static constexpr double kBandMilliseconds = 40;
    /// About as many frames as the window keeps queued on the device, and enough to keep the device busy between
    /// the looks of a resting window, about every 100 ms.
    static constexpr size_t kBandsInFlight = 4;

    const RayTraceTextureSet& targets() const { return m_view->rayTraceTextures; }
    RaytraceAccumulation& accumulation() { return ensureRaytraceState(*m_view).accumulation; }

    struct Band {
        std::shared_ptr<Fence> done;
        /// The device's time for the band, once it is done.
        Future<double> milliseconds;
        uint32_t rows = 0;
    };

    /// Queues the next band of `rows` in all; false if the device cannot trace it.
    bool queueBand(uint32_t rows) {
        using Clock = std::chrono::steady_clock;
        auto context = m_device.beginComputeContext("screenshot context");
        bool sceneChanged = false;
        if (m_sample == 0 && m_row == 0) {
            m_scene = buildTopLevelAS(*context, m_request.instances);
            sceneChanged = true;
        }
        const uint32_t bandRows = std::min(m_bandRows, rows - m_row);
        if (!rayTrace(*context, m_scene, sceneChanged, m_request.frame, targets(), accumulation(), true,
                      m_request.shaderFlag, {m_row, bandRows}))
            return false;
        // The band starts on the device once what was queued before it is done, which an empty submission marks.
        std::shared_ptr<Fence> queuedBefore = m_device.submit(m_device.beginComputeContext("screenshot band start"));
        std::shared_ptr<Fence> band = m_device.submit(std::move(context));
        // A waiter that comes after the band has started cannot tell its time, and tells none.
        Future<double> milliseconds = via(m_handOver, [queuedBefore = std::move(queuedBefore), band] {
            if (queuedBefore->waitFor({})) return std::numeric_limits<double>::quiet_NaN();
            queuedBefore->wait();
            const auto started = Clock::now();
            band->wait();
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        });
        m_inFlight.push_back({std::move(band), std::move(milliseconds), bandRows});
        ++m_bands;
        m_row += bandRows;
        if (m_row >= rows) {
            m_row = 0;
            ++m_sample;
        }
        return true;
    }

    void step() {
        using Clock = std::chrono::steady_clock;
        if (m_ended) return;
        ++m_steps;
        const uint32_t samples = raytraceStillSamples(m_request.snapshot.sampleCount);
        const uint32_t rows = std::max(raytraceCellRows(targets()), 1u);
        // Bands of about the same time: grown or shrunk by what the last finished one took.
        bool retired = false;
        while (!m_inFlight.empty() && m_inFlight.front().milliseconds.isReady()) {
            Band& band = m_inFlight.front();
            const double measured = band.milliseconds.get();
            if (!std::isnan(measured))
                m_bandRows =
                    nextStillBandRows(band.rows, measured, kBandMilliseconds, raytraceCellColumns(targets()), rows);
            m_inFlight.pop_front();
            retired = true;
        }
        if (retired) m_device.reclaimFinished();
        if (m_progress->cancel) return end(LocId("Error.Aborted"));
        // The programs were made when the still started; one that a reload replaced since is made again on the thread
        // pool, and the still waits for it.
        const RaytraceReadiness readiness = raytraceProgramsReadiness(m_device);
        if (readiness == RaytraceReadiness::Missing) return end(LocId("Error.RaytraceSetupFail"));
        if (readiness == RaytraceReadiness::Compiling) return;
        m_progress->done = samples == 0
                               ? 1.0f
                               : (static_cast<float>(m_sample) + static_cast<float>(m_row) / static_cast<float>(rows)) /
                                     static_cast<float>(samples);
        // The window's frames run some frames behind on the device, so the bands wait behind them: a few bands
        // queued after the last keep the device tracing in every frame.
        while (m_sample < samples && m_inFlight.size() < kBandsInFlight)
            if (!queueBand(rows)) return end(LocId("Error.RaytraceSetupFail"));
        if (m_sample < samples || !m_inFlight.empty()) return;
        const RaytraceSnapshotSettings& snapshot = m_request.snapshot;
        logInfo("RT still {} x {}: {} samples in {} bands over {} steps, {:.0f} ms", snapshot.width, snapshot.height,
                samples, m_bands, m_steps, std::chrono::duration<double, std::milli>(Clock::now() - m_started).count());
        const auto copying = Clock::now();
        RaytracePlanes planes =
            copyRaytraceResult(m_device, targets(), m_request.frame, accumulation(), snapshot.alpha && snapshot.png);
        const double copyMilliseconds = std::chrono::duration<double, std::milli>(Clock::now() - copying).count();
        // The images are in main memory now; the writing needs nothing of the device.
        m_ended = true;
        m_scene = {};
        m_view.reset();
        m_request.instances.clear();
        writeStill(std::move(planes), snapshot, copyMilliseconds, m_handOver)
            .thenTry(
                [self = shared_from_this()](Try<Result>&& written) { self->m_promise.setTry(std::move(written)); });
    }

    RenderDevice& m_device;
    RaytraceSnapshotRequest m_request;
    std::shared_ptr<RaytraceStillProgress> m_progress;
    Promise<Result> m_promise;
    /// Holds the still's targets and its accumulation until it ends.
    std::unique_ptr<RaytraceSceneView> m_view = std::make_unique<RaytraceSceneView>(m_device);
    RaytraceScene m_scene;
    uint32_t m_sample = 0;
    uint32_t m_row = 0;
    uint32_t m_bandRows = 0;
    std::deque<Band> m_inFlight;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    uint32_t m_bands = 0;
    uint32_t m_steps = 0;
    bool m_ended = false;
    /// Times the bands and writes the files, on a thread of its own at normal priority: behind the background work
    /// of the async pool, such as pipelines made ahead and files loaded, a band would retire, and the next be queued,
    /// only once that work let it, and a still could take minutes longer on a busy machine. The bands end in the
    /// order they were queued, so one thread is enough.
    ThreadPoolExecutor m_handOver{std::make_shared<ThreadPool>(1, ThreadPool::kDefaultQueueCapacity, "still bands")};
};

} // namespace

Future<Result> renderSnapshotInSteps(RenderDevice& device, RaytraceSnapshotRequest request,
                                     std::shared_ptr<RaytraceStillProgress> progress) {
    return std::make_shared<SteppedStill>(device, std::move(request), std::move(progress))->start();
}

bool raytraceStillRunning() {
    return std::ranges::any_of(runningStills(), [](const std::weak_ptr<SteppedStill>& running) {
        const std::shared_ptr<SteppedStill> still = running.lock();
        return still && !still->ended();
    });
}

void endRaytraceStills() {
    for (const std::weak_ptr<SteppedStill>& running : std::exchange(runningStills(), {}))
        if (const std::shared_ptr<SteppedStill> still = running.lock()) still->end(LocId("Error.Aborted"));
}

void releaseRaytracePrograms() {
    endRaytraceStills();
    programsSlot().reset();
}

bool RaytraceSceneView::setup(const RaytraceSnapshotRequest& request) {
    const RaytraceSnapshotSettings& snapshot = request.snapshot;
    // A view whose last samples are still running is busy: a new still would start from them.
    if (m_capturing || capturePending() || !raytraceProgramsReady(m_device) || !stillFits(m_device, snapshot))
        return false;
    // One camera over the whole still, into no render target: the still is read back.
    const ViewCamera& camera = request.frame.camera;
    setCamera(nullptr, camera, camera, PixelRect::ofSize(snapshot.width, snapshot.height), camera);
    if (rayTraceTextures.width == snapshot.width && rayTraceTextures.height == snapshot.height) return true;
    logInfo("resize {} {} ", snapshot.width, snapshot.height);
    if (createRayTraceTextures(snapshot.width, snapshot.height) == 0) return false;
    auto context = m_device.beginRenderContext("screenshot clear");
    clearRaytraceTargets(*context, rayTraceTextures);
    m_device.submit(std::move(context));
    return true;
}

bool RaytraceSceneView::capturePending() {
    if (!m_pendingCapture) return false;
    if (m_pendingCapture->poll(std::chrono::nanoseconds(100)) == FenceStatus::Pending) return true;
    m_pendingCapture.reset();
    m_device.reclaimFinished();
    return false;
}

bool RaytraceSceneView::capture(const RaytraceSnapshotRequest& request) {
    if (m_capturing || (!request.waitForCompletion && capturePending())) return false;
    m_capturing = true;
    bool traced = true;
    const uint32_t samples = raytraceStillSamples(request.snapshot.sampleCount);
    RaytraceScene scene;
    for (uint32_t sample = 0; sample < samples; ++sample) {
        auto context = m_device.beginComputeContext("screenshot context");
        bool sceneChanged = false;
        if (sample == 0) {
            scene = buildTopLevelAS(*context, request.instances);
            sceneChanged = scene.hash != state().lastTlasHash;
            state().lastTlasHash = scene.hash;
        }
        if (!rayTrace(*context, scene, sceneChanged, request.frame, rayTraceTextures, state().accumulation, true,
                      request.shaderFlag)) {
            traced = false;
            break;
        }
        std::shared_ptr<Fence> done = m_device.submit(std::move(context));
        if (!request.waitForCompletion) {
            // Each context keeps what it traces until it has run; the next sample queues behind it.
            m_pendingCapture = std::move(done);
            continue;
        }
        done->wait();
        m_device.reclaimFinished();
        m_progress = samples > 1 ? static_cast<float>(sample) / static_cast<float>(samples - 1) : 1.0f;
    }
    m_capturing = false;
    return traced;
}

RaytracePlanes RaytraceSceneView::copyResult(const RaytraceSnapshotRequest& request) {
    return copyRaytraceResult(m_device, rayTraceTextures, request.frame, state().accumulation,
                              request.snapshot.alpha && request.snapshot.png);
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
    RaytracePlanes planes = copyResult(request);
    return writeStill(std::move(planes), request.snapshot,
                      std::chrono::duration<double, std::milli>(Clock::now() - captured).count(), asyncExecutor());
}

} // namespace morvane
