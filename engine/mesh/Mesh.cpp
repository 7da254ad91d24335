/*
 * Answers ray and closest-point queries on a mesh through an Embree scene that is built once, when
 * a query or `prepareQueries` first asks `rayScene` for it. Embree reports a hit as a position in
 * the flattened triangle list, which is also the triangle number in the result. The scene reads
 * the mesh's vertex array and that list in place, so neither may move or change while the scene
 * lives. Process-wide counters let a build work out how much memory the device took for it.
 */
#include "engine/mesh/Mesh.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/core/Assert.h"
#include "engine/core/InMemoryFile.h"
#include "engine/math/ClosestPoint.h"
#include "engine/mesh/EmbreeDevice.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(Mesh, "Mesh") {
    type.alias("StaticMesh");
}

namespace {

/// What the query device holds, as its memory monitor counts it.
std::atomic<int64_t> g_embreeBytes = 0;

// Embree may call this from several threads at once, with a negative size for freed memory. Only
// the sum matters, so relaxed order is enough; returning true lets an allocation go ahead.
bool countEmbreeBytes(void*, ssize_t bytes, bool) {
    g_embreeBytes.fetch_add(bytes, std::memory_order_relaxed);
    return true;
}

/// While a measurement lives, scenes are built one at a time, so that each is charged with what the device allocated
/// while it was built. Other builds run side by side and take no lock.
std::atomic<int> g_measurements = 0;
std::mutex g_measuredBuild;
/// The unmeasured builds under way and begun: a measured build that overlaps one cannot tell its own allocations.
std::atomic<int> g_unmeasuredInFlight = 0;
std::atomic<uint64_t> g_unmeasuredBegun = 0;

} // namespace

RTCDevice embreeDevice() {
    static const RTCDevice device = [] {
        const RTCDevice made = rtcNewDevice(nullptr);
        rtcSetDeviceMemoryMonitorFunction(made, countEmbreeBytes, nullptr);
        return made;
    }();
    return device;
}

namespace {

using Triangle = std::array<uint32_t, 3>;

// Needs data that passed `isConsistent`, where index counts are multiples of three. The base
// vertex is added in unsigned arithmetic, and a negative one wraps to the right vertex: index 10
// with base -4 gives 6.
std::vector<Triangle> trianglesOf(const MeshData& data) {
    std::vector<Triangle> triangles;
    for (const MeshData::SubMesh& submesh : data.submeshes) {
        const auto vertexAt = [&](uint32_t i) { return data.indices[submesh.firstIndex + i] + submesh.baseVertex; };
        for (uint32_t i = 0; i < submesh.indexCount; i += 3)
            triangles.push_back({vertexAt(i), vertexAt(i + 1), vertexAt(i + 2)});
    }
    return triangles;
}

/// What a closest-point query has found so far.
struct MeshPointQueryResult {
    const MeshData& data;
    const std::vector<Triangle>& triangles;
    std::optional<Mesh::SurfacePoint> nearest;
};

/// Called for each triangle that the query sphere reaches; shrinks the sphere to what it found.
bool meshClosestPointCallback(RTCPointQueryFunctionArguments* arguments) {
    auto& query = *static_cast<MeshPointQueryResult*>(arguments->userPtr);
    const Vec3 point{arguments->query->x, arguments->query->y, arguments->query->z};
    const auto corner = [&](int i) { return query.data.vertices[query.triangles[arguments->primID][i]].position; };

    const Vec3 weights = closestPointOnTriangle(point, corner(0), corner(1), corner(2));
    const Vec3 closest = corner(0) * weights.x + corner(1) * weights.y + corner(2) * weights.z;
    const float away = distance(point, closest);
    // The radius doubles as the best distance so far: starting from 5, a triangle at 3 shrinks it
    // to 3, and one at 4 is then refused. Written as a negation, the test also refuses a distance
    // that is not a number.
    if (!(away < arguments->query->radius)) return false;
    query.nearest = {closest, away, arguments->primID, weights};
    arguments->query->radius = away;
    // True tells Embree that the radius changed, so that it can pass over what now lies out of
    // reach.
    return true;
}

} // namespace

struct Mesh::RayScene {
    std::vector<Triangle> triangles;
    RTCScene scene = nullptr;
    /// The device's memory for the scene, and the triangle list that it shares.
    size_t bytes = 0;

    explicit RayScene(const MeshData& data) : triangles(trianglesOf(data)) {
        // Decided once, so that the lock and the counters stay paired even if a measurement starts
        // or ends during the build.
        const bool measured = g_measurements.load() > 0;
        std::unique_lock build(g_measuredBuild, std::defer_lock);
        if (measured) {
            build.lock();
        } else {
            g_unmeasuredBegun.fetch_add(1);
            g_unmeasuredInFlight.fetch_add(1);
        }
        // A build that starts and ends between two looks at the in-flight count can leave it at 0
        // both times; the count of builds begun rises and does not fall back.
        const uint64_t begunBefore = g_unmeasuredBegun.load();
        const bool aloneBefore = g_unmeasuredInFlight.load() == 0;
        const int64_t before = g_embreeBytes.load();
        scene = rtcNewScene(embreeDevice());
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        if (!triangles.empty()) {
            const RTCGeometry geometry = rtcNewGeometry(embreeDevice(), RTC_GEOMETRY_TYPE_TRIANGLE);
            // Embree may load 16 bytes for a position of 12. The rest of the 32-byte vertex keeps
            // that load inside the array, even for the last vertex.
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, data.vertices.data(), 0,
                                       sizeof(RigidVertex), data.vertices.size());
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data(), 0,
                                       sizeof(Triangle), triangles.size());
            rtcCommitGeometry(geometry);
            rtcAttachGeometry(scene, geometry);
            // The scene holds its own reference, so the geometry lives until the scene is
            // released.
            rtcReleaseGeometry(geometry);
        }
        rtcCommitScene(scene);
        if (!measured) {
            g_unmeasuredInFlight.fetch_sub(1);
            return;
        }
        const int64_t after = g_embreeBytes.load();
        // Scenes released elsewhere meanwhile can push the difference below zero, hence the clamp.
        // A count going from 1000 to 5000 with room for 100 triangles of 12 bytes gives 4000 +
        // 1200 = 5200.
        if (aloneBefore && g_unmeasuredInFlight.load() == 0 && g_unmeasuredBegun.load() == begunBefore)
            bytes = size_t(std::max<int64_t>(after - before, 0)) + triangles.capacity() * sizeof(Triangle);
    }
    // Runs before the members are destroyed, so the scene is released while its triangle list
    // still exists.
    ~RayScene() { rtcReleaseScene(scene); }
};

struct Mesh::Queries {
    std::once_flag built;
    std::unique_ptr<RayScene> scene;
    std::atomic<bool> ready = false;
};

Mesh::Mesh(MeshData data) : m_data(std::move(data)), m_serial(nextSerial()), m_queries(std::make_unique<Queries>()) {
    if (!MORVANE_VERIFY(m_data.isConsistent())) m_data = {};
    // `findLocator` searches by halves and needs this order.
    std::ranges::sort(m_data.locators, {}, &MeshData::Locator::name);
    for (const MeshData::InlineTexture& texture : m_data.inlineTextures) {
        // Files name the image's format with or without its dot.
        std::string_view extension = texture.extension;
        if (extension.starts_with('.')) extension.remove_prefix(1);
        m_inlineTextureAssets.push_back(
            {texture.materialIndex, InMemoryFile::registerAsset(extension, std::vector(texture.file))});
    }
}

void Mesh::_buildRayScene() const {
    m_queries->scene = std::make_unique<RayScene>(m_data);
    // Set after the scene is stored: a thread that sees true in `queriesReady` also sees the
    // finished scene, which `queryBytes` reads without going through `rayScene`.
    m_queries->ready.store(true, std::memory_order_release);
}

const Mesh::RayScene& Mesh::rayScene() const {
    std::call_once(m_queries->built, [this] { _buildRayScene(); });
    return *m_queries->scene;
}

void Mesh::prepareQueries() const {
    rayScene();
}

bool Mesh::queriesReady() const {
    return m_queries->ready.load(std::memory_order_acquire);
}

Mesh::QueryBytesMeasurement::QueryBytesMeasurement() {
    g_measurements.fetch_add(1);
}

Mesh::QueryBytesMeasurement::~QueryBytesMeasurement() {
    g_measurements.fetch_sub(1);
}

size_t Mesh::queryBytes() const {
    return queriesReady() ? m_queries->scene->bytes : 0;
}

// `m_queries` is declared last and so destroyed first, which releases the scene before the vertex
// array it reads.
Mesh::~Mesh() {
    for (const InlineTextureAsset& texture : m_inlineTextureAssets)
        InMemoryFile::releaseAsset(texture.image);
}

uint64_t Mesh::nextSerial() {
    static std::atomic<uint64_t> counter = 0;
    return ++counter;
}

const MeshData::Locator* Mesh::findLocator(std::string_view name) const {
    const auto found = std::ranges::lower_bound(m_data.locators, name, {}, &MeshData::Locator::name);
    // The search stops at the first name not less than the wanted one, so equality must still be
    // checked: among "a" and "c", looking for "b" lands on "c" and gives null.
    return found != m_data.locators.end() && found->name == name ? &*found : nullptr;
}

std::optional<Mesh::SurfacePoint> Mesh::raycast(const Ray& ray) const {
    if (!isFinite(ray.origin) || !isFinite(ray.direction)) return std::nullopt;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit query{.ray = {.org_x = ray.origin.x,
                            .org_y = ray.origin.y,
                            .org_z = ray.origin.z,
                            .dir_x = ray.direction.x,
                            .dir_y = ray.direction.y,
                            .dir_z = ray.direction.z,
                            .tfar = ray.maxDistance,
                            .mask = ~0u},
                    .hit = {.geomID = RTC_INVALID_GEOMETRY_ID}};
    // Embree leaves `geomID` as it was on a miss and lowers `tfar` to the hit on success. The
    // direction is not normalised: with (0, 0, 2), a surface 6 units away is at distance 3.
    rtcIntersect1(rayScene().scene, &context, &query);

    const RTCHit& hit = query.hit;
    if (hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
    // Embree's u and v weigh the second and third vertices, and the first takes the rest: u = 0.25
    // and v = 0.5 leave it 0.25.
    return SurfacePoint{
        ray.origin + ray.direction * query.ray.tfar, query.ray.tfar, hit.primID, {1 - hit.u - hit.v, hit.u, hit.v}};
}

std::optional<Mesh::SurfacePoint> Mesh::closestPoint(Vec3 point, float radius) const {
    RTCPointQueryContext context;
    rtcInitPointQueryContext(&context);
    RTCPointQuery sphere{.x = point.x, .y = point.y, .z = point.z, .radius = radius};
    const RayScene& scene = rayScene();
    MeshPointQueryResult query{m_data, scene.triangles};
    rtcPointQuery(scene.scene, &sphere, &context, meshClosestPointCallback, &query);
    return query.nearest;
}

} // namespace morvane
