/*
 * Builds a sphere mesh in memory, wraps it in a USD layer, and gives benchmarks a temporary
 * folder, a count check and a shared time setting. The layer copies its arrays from the mesh, so
 * asking for the layer first builds the mesh too. Mesh, layer and folder are function statics: the
 * first call pays for the making, and later calls return the same object.
 */
#include "bench/exchange/BodyMesh.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace morvane::bench {
namespace {

constexpr float kBodyRadius = 256;
// Rings of latitude and segments of longitude: 2 × segments × (rings − 1) = 2.5 million triangles.
constexpr int kSegments = 1250;
// With 1001 rings, the two poles close 2 × 1250 triangles and the 999 bands between rings add 2 ×
// 1250 each: 2,500 + 2,497,500.
constexpr int kRings = 1001;
static_assert(2 * kSegments * (kRings - 1) == 2'500'000);

BodyMesh makeBody() {
    BodyMesh mesh;
    // Rings 1 to rings − 1 hold a vertex per segment; the poles one each.
    const auto ringVertex = [](int ring, int segment) { return 1 + (ring - 1) * kSegments + (segment % kSegments); };
    // 1 + 1000 × 1250 = 1,250,001, the last of 1,250,002 vertices.
    const int southPole = 1 + (kRings - 1) * kSegments;
    auto addVertex = [&](double theta, double phi) {
        const usd::Vec3f normal{{static_cast<float>(std::sin(theta) * std::cos(phi)),
                                 static_cast<float>(std::cos(theta)),
                                 static_cast<float>(std::sin(theta) * std::sin(phi))}};
        mesh.normals.push_back(normal);
        mesh.points.push_back({{normal[0] * kBodyRadius, normal[1] * kBodyRadius, normal[2] * kBodyRadius}});
        // Maps each normal component from −1..1 to 0..1, so the north pole (0, 1, 0) becomes (0.5,
        // 1, 0.5).
        mesh.colors.push_back({{0.5f + 0.5f * normal[0], 0.5f + 0.5f * normal[1], 0.5f + 0.5f * normal[2]}});
    };
    // Vertices must be added in the order that ringVertex numbers them: north pole, rings from
    // north to south, south pole.
    addVertex(0, 0);
    for (int ring = 1; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment)
            addVertex(std::numbers::pi * ring / kRings, 2 * std::numbers::pi * segment / kSegments);
    addVertex(std::numbers::pi, 0);

    auto triangle = [&](int a, int b, int c) {
        mesh.faceVertexCounts.push_back(3);
        mesh.faceVertexIndices.insert(mesh.faceVertexIndices.end(), {a, b, c});
    };
    for (int segment = 0; segment < kSegments; ++segment) {
        // The two caps take their segments in opposite order, so that both wind counter-clockwise
        // seen from outside.
        triangle(0, ringVertex(1, segment + 1), ringVertex(1, segment));
        triangle(southPole, ringVertex(kRings - 1, segment), ringVertex(kRings - 1, segment + 1));
    }
    for (int ring = 1; ring + 1 < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment) {
            const int a = ringVertex(ring, segment), b = ringVertex(ring, segment + 1);
            const int c = ringVertex(ring + 1, segment), d = ringVertex(ring + 1, segment + 1);
            // Both triangles share the diagonal a–d and keep the outward winding of the caps.
            triangle(a, b, d);
            triangle(a, d, c);
        }
    return mesh;
}

struct BenchFolder {
    BenchFolder() : path(std::filesystem::temp_directory_path() / "formwell-bench-exchange") {
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace

const BodyMesh& bodyMesh() {
    static const BodyMesh mesh = makeBody();
    return mesh;
}

const usd::Layer& bodyLayer() {
    static const std::shared_ptr<usd::Layer> layer = [] {
        const BodyMesh& body = bodyMesh();
        auto layer = usd::Layer::create();
        layer->setDefaultPrim(usd::Token("Body"));
        usd::PrimSpec mesh = layer->definePrim(usd::ScenePath("/Body"), usd::Specifier::Def, usd::Token("Mesh"));
        // Returns the spec so that the caller can add an interpolation. The type name must parse,
        // as the result is dereferenced unchecked.
        auto attribute = [&](const char* name, const char* type, usd::Value value) {
            usd::AttributeSpec spec = mesh.defineAttribute(name, *usd::ValueTypeName::parse(type));
            spec.setDefault(std::move(value));
            return spec;
        };
        attribute("faceVertexCounts", "int[]", usd::Value::array(body.faceVertexCounts));
        attribute("faceVertexIndices", "int[]", usd::Value::array(body.faceVertexIndices));
        attribute("points", "point3f[]", usd::Value::array(body.points));
        // One value per point: addVertex keeps points, normals and colours equally long.
        attribute("normals", "normal3f[]", usd::Value::array(body.normals)).setInterpolation(usd::Token("vertex"));
        attribute("primvars:displayColor", "color3f[]", usd::Value::array(body.colors))
            .setInterpolation(usd::Token("vertex"));
        return layer;
    }();
    return *layer;
}

// Only the folder is created here; the caller writes the file.
std::string benchFile(const std::string& name) {
    static const BenchFolder folder;
    return (folder.path / name).string();
}

// On false the caller should return, since SkipWithError does not leave the benchmark function by
// itself.
bool checkSameCounts(benchmark::State& state, std::size_t corners, std::size_t triangles, std::size_t peerCorners,
                     std::size_t peerTriangles) {
    if (corners == peerCorners && triangles == peerTriangles) return true;
    state.SkipWithError(("the sides differ: " + std::to_string(corners) + " corners and " + std::to_string(triangles) +
                         " triangles against " + std::to_string(peerCorners) + " and " + std::to_string(peerTriangles))
                            .c_str());
    return false;
}

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace morvane::bench
