// The ray tracer's structures over the body's surface blocks: building the bottom level, and finding the nearest box of
// primary rays on the device, against Embree's builder and traversal over the same boxes; and the refresh of a layer's
// structure after a dab, on a small and a large sphere.

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/GpuConversion.h"
#include "bench/sculpt/Stroke.h"
#include "engine/core/PendingFile.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/mesh/BoxHierarchy.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/render/SculptGpuHeaps.h"
#include "sculpt/render/SculptRaytraceData.h"

namespace morvane::bench {
namespace {

// Has to be a square, because primaryRays() takes its truncated root as the side of the grid.
// 65536 gives 256 × 256 rays; 65000 would give a side of 254 and only 64516 rays.
constexpr uint32_t kTraceRays = 65536;

/// The padded boxes of the meshed body's surface blocks, as the ray tracer builds its structure over them.
const std::vector<Aabb3f>& bodyBoxes() {
    // Made on the first call and kept for the whole process. EmbreeBoxes holds only a span of
    // these boxes, and both sides number them by their place in this vector.
    static const std::vector<Aabb3f> boxes = [] {
        std::vector<Aabb3f> padded;
        for (const BlockBox& block : findBlocksWithSurface(*meshedBody()))
            padded.push_back({Vec3(block.min[0], block.min[1], block.min[2]) - Vec3(kRaytraceBoxPadding),
                              Vec3(block.max[0], block.max[1], block.max[2]) + Vec3(kRaytraceBoxPadding)});
        return padded;
    }();
    return boxes;
}

/// A ray from a camera at three body radii, through a 256 × 256 grid over the body.
struct PrimaryRay {
    // The fields have to match QueryRay in kNearestBoxes in order and size, because the vector is
    // uploaded as raw bytes. Under scalar layout that is 12 + 4 + 12 + 4 = 32 bytes a ray, so a
    // change here needs the same change there.
    Vec3 origin;
    float maxDistance = 1e30f;
    Vec3 direction;
    uint32_t unused = 0;
};

const std::vector<PrimaryRay>& primaryRays() {
    static const std::vector<PrimaryRay> rays = [] {
        std::vector<PrimaryRay> made;
        const Vec3 eye(0, -3 * kBodyRadius, 0.5f * kBodyRadius);
        const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(kTraceRays)));
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                // Cell centres, mapped to the range -1 to 1: with a side of 256, x = 0 gives 0.5 /
                // 256 * 2 - 1 = -0.996 and x = 255 gives 0.996.
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side) * 2 - 1;
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side) * 2 - 1;
                // The targets lie on the plane y = 0 and reach 1.2 radii to each side, so the
                // outermost rays aim past the body.
                const Vec3 target(1.2f * kBodyRadius * u, 0, 1.2f * kBodyRadius * v);
                made.push_back({eye, 1e30f, normalize(target - eye)});
            }
        return made;
    }();
    return rays;
}

/// Embree's scene of a user geometry of the boxes, whose hit is the entry into a box.
class EmbreeBoxes {
public:
    // Registers the boxes as one user geometry: Embree asks bounds() for the extent of each box
    // when the scene is committed, and calls intersect() during traversal. The geometry has to be
    // committed and attached before the scene is. Only the span is kept, so the boxes must outlive
    // this object.
    explicit EmbreeBoxes(std::span<const Aabb3f> boxes) : m_boxes(boxes) {
        m_scene = rtcNewScene(m_device);
        RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(boxes.size()));
        rtcSetGeometryUserData(geometry, this);
        rtcSetGeometryBoundsFunction(geometry, &EmbreeBoxes::bounds, this);
        rtcSetGeometryIntersectFunction(geometry, &EmbreeBoxes::intersect);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(m_scene, geometry);
        // The attached scene holds its own reference, so the geometry lives on until the scene is
        // released.
        rtcReleaseGeometry(geometry);
        rtcCommitScene(m_scene);
    }
    ~EmbreeBoxes() {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }
    // Embree keeps `this` as the user pointer of both callbacks, so the object must stay at the
    // address where it was made.
    EmbreeBoxes(const EmbreeBoxes&) = delete;
    EmbreeBoxes& operator=(const EmbreeBoxes&) = delete;

    /// The number of rays that hit a box.
    int intersect(std::span<const PrimaryRay> rays) const {
        std::vector<RTCRayHit> queries(rays.size());
        for (size_t i = 0; i < rays.size(); ++i) {
            const PrimaryRay& ray = rays[i];
            // In the order of RTCRay's fields: origin, near distance, direction, time, far
            // distance, mask, id and flags. The near distance of 0 is the one that the shader
            // passes to its query.
            queries[i].ray = {
                ray.origin.x,    ray.origin.y, ray.origin.z, 0, ray.direction.x, ray.direction.y, ray.direction.z, 0,
                ray.maxDistance, ~0u,          ~0u,          0};
            // Embree leaves the hit untouched when a ray meets nothing, so this value, still in
            // place after the traversal, marks a miss.
            queries[i].hit.geomID = RTC_INVALID_GEOMETRY_ID;
        }
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        rtcIntersect1M(m_scene, &context, queries.data(), static_cast<unsigned>(queries.size()), sizeof(RTCRayHit));
        int hits = 0;
        for (const RTCRayHit& query : queries)
            hits += query.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        return hits;
    }

private:
    static void bounds(const RTCBoundsFunctionArguments* arguments) {
        // The zeros fill the alignment member that follows each corner in RTCBounds.
        const Aabb3f& box = static_cast<const EmbreeBoxes*>(arguments->geometryUserPtr)->m_boxes[arguments->primID];
        *arguments->bounds_o = {box.min.x, box.min.y, box.min.z, 0, box.max.x, box.max.y, box.max.z, 0};
    }
    // Tests one box against a packet of N rays, whose fields are reached through Embree's
    // accessors because their layout depends on N.
    static void intersect(const RTCIntersectFunctionNArguments* arguments) {
        const auto* self = static_cast<const EmbreeBoxes*>(arguments->geometryUserPtr);
        RTCRayN* rays = RTCRayHitN_RayN(arguments->rayhit, arguments->N);
        RTCHitN* hits = RTCRayHitN_HitN(arguments->rayhit, arguments->N);
        for (unsigned i = 0; i < arguments->N; ++i) {
            // Rays with a zero mask are not part of this call and must be left as they are.
            if (!arguments->valid[i]) continue;
            const unsigned n = arguments->N;
            const Ray ray{{RTCRayN_org_x(rays, n, i), RTCRayN_org_y(rays, n, i), RTCRayN_org_z(rays, n, i)},
                          {RTCRayN_dir_x(rays, n, i), RTCRayN_dir_y(rays, n, i), RTCRayN_dir_z(rays, n, i)},
                          RTCRayN_tfar(rays, n, i)};
            const auto interval = rayIntersectsAabb(ray, self->m_boxes[arguments->primID]);
            // A box counts only if it is entered before the ray's current far distance, which the
            // next line then lowers to that entry. The nearest box therefore remains whatever the
            // order of the calls: of entries at 5, 3 and 4, the first two are taken in turn and
            // the third is refused.
            if (!interval || interval->entry >= RTCRayN_tfar(rays, n, i)) continue;
            RTCRayN_tfar(rays, n, i) = interval->entry;
            RTCHitN_primID(hits, n, i) = arguments->primID;
            RTCHitN_geomID(hits, n, i) = arguments->geomID;
        }
    }

    std::span<const Aabb3f> m_boxes;
    // Set by its initialiser, so it exists before the constructor's body makes the scene from it.
    RTCDevice m_device = rtcNewDevice(nullptr);
    RTCScene m_scene = nullptr;
};

void blas(benchmark::State& state) {
    useAllCores();
    const std::vector<Aabb3f>& boxes = bodyBoxes();
    for (auto _ : state)
        benchmark::DoNotOptimize(BoxHierarchy::build(boxes));
    state.counters["boxes"] = static_cast<double>(boxes.size());
    // The timed hierarchies are discarded, so one more is built after the loop to read its size.
    const uint64_t hierarchyBytes = BoxHierarchy::build(boxes).bytes();
    state.counters["bytes"] = static_cast<double>(hierarchyBytes);
    // All that the traced view keeps of the body, against what its undo snapshot holds.
    const cow<SculptState> body = meshedBody();
    const BlockMap& blocks = body->blocks;
    constexpr uint64_t kColorBlockBytes = 512 * 4;
    // The sum of the hierarchy, a box record and a neighbour record for each box, and the colour
    // blocks in use at 512 * 4 = 2048 bytes each.
    const uint64_t traced =
        hierarchyBytes +
        boxes.size() * (uint64_t{SculptGpuHeaps::kRaytraceBoxBytes} + SculptGpuHeaps::kNeighbourRecordBytes) +
        blocks.pools().colorBlocks().usedCount() * kColorBlockBytes;
    const uint64_t snapshot = blocks.pools().usedBytes() + blocks.indexBytes();
    state.counters["tracedBytes"] = static_cast<double>(traced);
    state.counters["snapshotBytes"] = static_cast<double>(snapshot);
    state.counters["tracedPerSnapshot"] = static_cast<double>(traced) / static_cast<double>(snapshot);
}
BENCHMARK(blas)->Name("blas/formwell")->Apply(inRealTime);

// The constructor of EmbreeBoxes commits the scene, which is when Embree builds its hierarchy, so
// making the object is the work to time.
void blasPeer(benchmark::State& state) {
    const std::vector<Aabb3f>& boxes = bodyBoxes();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_unique<EmbreeBoxes>(boxes));
}
BENCHMARK(blasPeer)->Name("blas/peer")->Apply(inRealTime);

// Each invocation walks one ray and writes the index of its box, or 0xFFFFFFFF for a miss, the
// value that trace() tests for. A candidate is committed at its entry distance, so the box itself
// is the hit, as in EmbreeBoxes::intersect(). The check against count stops the surplus
// invocations of the last group when count is not a multiple of 64. The quoted names are those by
// which trace() looks up the slots, so they have to change together.
constexpr std::string_view kNearestBoxes = R"(
    #include "render/BoxQuery.inl"

    struct QueryRay { vec3 origin; float maxDistance; vec3 direction; uint unused; };
    %buffer rays("BenchQueryRays", scalar, readonly) { QueryRay at[]; }
    %buffer hits("BenchNearestBoxes", scalar) { uint at[]; }
    %acceleration_struct topLevel("BenchTopLevel") { }
    %uniform walk("BenchBoxWalk", push_constant) { uint count; }
    %workgroup_size(64)

    void nearestBoxes() {
        uint index = gl_GlobalInvocationID.x;
        if (index >= walk.count) return;
        QueryRay ray = rays.at[index];
        BoxQuery query;
        boxQueryStart(query, topLevel, kBoxQueryNone, ray.origin, ray.direction, 0.0, ray.maxDistance);
        while (boxQueryProceed(query)) boxQueryCommit(query, query.candidateEntry);
        hits.at[index] = boxQueryCommitted(query) ? boxQueryCommittedPrimitive(query) : 0xFFFFFFFFu;
    }
    %compute_program BenchNearestBoxes { cs = nearestBoxes(); }
)";

void trace(benchmark::State& state) {
    RenderDevice* device = benchDevice(state);
    if (!device) return;
    // Runs once per process: the source is written to a temporary folder, from which the registry
    // loads it. The comma expression gives true whatever loadPrograms() does, so a program that
    // fails to compile is noticed by the lookup below.
    static const bool loaded = [&] {
        const Path folder = Path(PathRoot::TempDirectory, "bench-techniques/BenchNearestBoxes");
        return folder.createDirectory() && replaceFile(folder / "BenchNearestBoxes.glfx", kNearestBoxes).ok() &&
               (device->programRegistry().loadPrograms(folder), true);
    }();
    const ComputeProgram* program = loaded ? device->programRegistry().getComputeProgram("BenchNearestBoxes") : nullptr;
    if (!program) {
        state.SkipWithError("The walk's program did not compile");
        return;
    }
    const std::vector<PrimaryRay>& rays = primaryRays();
    auto build = device->beginComputeContext("bench structures");
    const auto bottom = buildBottomLevel(*build, bodyBoxes());
    // The top level places the one bottom level once, under the identity, so the rays and boxes
    // share one space as they do in the peer's scene.
    const std::array bottoms = {bottom};
    const std::array placements = {Mat4::identity()};
    const std::array<uint32_t, 1> indices = {0};
    const auto top = buildTopLevel(*build, bottoms, placements, indices);
    // The wait completes both structures before the first walk uses them and keeps their building
    // out of the timing.
    device->submit(std::move(build))->wait();
    const Buffer rayBuffer(*device, {.size = rays.size() * sizeof(PrimaryRay)}, rays.data());
    // Read back because the hits are counted on the CPU.
    const Buffer hitBuffer(
        *device,
        {.kind = BufferKind::ShaderStorage, .size = rays.size() * sizeof(uint32_t), .flags = BufferFlags::ReadBack});
    // Records, submits and waits for one dispatch over all the rays. The wait makes a timed pass
    // cover the device's work, and lets the count below read finished results.
    const auto walk = [&] {
        auto context = device->beginComputeContext("bench walk");
        context->setProgram(program);
        context->bindBuffer(device->storageBufferSlot("BenchQueryRays"), &rayBuffer);
        context->bindBuffer(device->storageBufferSlot("BenchNearestBoxes"), &hitBuffer);
        context->bindAccelerationStructure(device->accelStructSlot("BenchTopLevel"), top);
        context->setPushConstants(static_cast<uint32_t>(rays.size()));
        // Groups of 64, rounded up: 65536 rays take 1024 groups, and 65537 would take 1025, with
        // 63 invocations that return at once.
        context->dispatch(static_cast<uint32_t>((rays.size() + 63) / 64));
        device->submit(std::move(context))->wait();
    };
    walk();
    // Both sides find a box for the same rays before either is timed.
    int hits = 0;
    for (const uint32_t primitive : hitBuffer.mappedAs<const uint32_t>())
        hits += primitive != 0xFFFFFFFFu;
    // Only the number of hits is compared, not the boxes: where two boxes are entered at the same
    // distance, either may be reported.
    if (const int peerHits = EmbreeBoxes(bodyBoxes()).intersect(rays); hits != peerHits) {
        state.SkipWithError(fmt::format("{} rays hit a box, but {} in the peer", hits, peerHits).c_str());
        return;
    }
    for (auto _ : state)
        walk();
    state.counters["rays"] = static_cast<double>(rays.size());
    state.counters["hits"] = hits;
}
BENCHMARK(trace)->Name("trace/formwell")->Apply(inRealTime);

void tracePeer(benchmark::State& state) {
    // Built before the loop, so that only the traversal is timed.
    const EmbreeBoxes scene(bodyBoxes());
    const std::vector<PrimaryRay>& rays = primaryRays();
    int hits = 0;
    for (auto _ : state)
        hits = scene.intersect(rays);
    state.counters["hits"] = hits;
}
BENCHMARK(tracePeer)->Name("trace/peer")->Apply(inRealTime);

/// One add dab on a sphere and the refresh of the layer's structure over its surface blocks, which a traced view waits
/// for before it shows the dab: the sphere's state carries the data of its last refresh, as every state of a traced
/// layer does, and the refresh builds what the dab changed. The layer keeps no GPU data of its surface here, so the
/// boxes' copy into the heaps is not part of the timing; the box gathering, the hierarchy and its upload are.
void rtrefresh(benchmark::State& state, float sphereRadius) {
    RenderDevice* device = benchDevice(state);
    if (!device) return;
    SculptLevelSet levelSet(emptyState(), &SculptSurfaceGenerator::withoutUploads());
    addSphereDab(levelSet, sphereRadius);
    levelSet.updateSurface();
    cow<SculptState> sphere = levelSet.state();
    // The first build, made outside the timing. Its data goes into the state that every pass
    // starts from.
    sphere.write().raytrace = buildSculptRaytraceData(*device, nullptr, *sphere);

    uint32_t boxes = 0, built = 0;
    for (auto _ : state) {
        // Back to the sphere without the dab, so that dabs do not pile up and each pass refreshes
        // the same change.
        levelSet.setState(sphere);
        // Centred on the surface at +x, so that part of the dab stands out of the sphere and
        // changes its surface there.
        addSphereDab(levelSet, kDabRadius, Vec3::unitX() * sphereRadius);
        levelSet.updateSurface();
        const std::shared_ptr<const SculptRaytraceData> data =
            buildSculptRaytraceData(*device, nullptr, *levelSet.state());
        if (!data->structure) {
            state.SkipWithError("The dabbed sphere has no structure");
            return;
        }
        // The counters show the last pass, which stands for the others because each begins from
        // the same state.
        boxes = data->boxCount;
        built = data->builtChunks;
    }
    state.counters["boxes"] = boxes;
    state.counters["builtChunks"] = built;
}
// The dab is the same for both: its radius of 32 is a quarter of this sphere's and 1/32 of the
// large one's, which shows how the refresh grows with the layer.
BENCHMARK_CAPTURE(rtrefresh, small, 128)->Name("rtrefresh/small")->Apply(inRealTime);
BENCHMARK_CAPTURE(rtrefresh, large, 1024)->Name("rtrefresh/large")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
