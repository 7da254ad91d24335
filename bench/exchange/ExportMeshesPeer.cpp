/*
 * Times meshing, decimation and a complete GLB export of a sphere of radius `kBodyRadius`, done
 * with OpenVDB, meshoptimizer and tinygltf. Meshing and the complete export start from a shared
 * level set grid, while decimation and the distance measurement start from a shared triangle mesh.
 * Both inputs are built on first use, kept for the rest of the run and only read afterwards. Both
 * decimations use the same target of a tenth and the same error limit.
 */
#include <meshoptimizer.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <cmath>
#include <cstring>

#include <tiny_gltf.h>

#include "bench/exchange/ExportMeshes.h"

namespace morvane::bench {
namespace {

/// The body as a level set of voxel size 1 and half-width 2. Made once.
const openvdb::FloatGrid& peerBody() {
    static const openvdb::FloatGrid::Ptr grid = [] {
        // The library has to be initialized before a grid is made, so this stands in the same
        // one-time initializer as the grid itself.
        openvdb::initialize();
        return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kBodyRadius, openvdb::Vec3f(0), 1.0f, 2.0f);
    }();
    return *grid;
}

// Three floats per vertex and three indices per triangle, tightly packed, which is the layout
// meshoptimizer takes. An index counts vertices, not floats: vertex 2 starts at `positions[6]`.
struct PeerMesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

const PeerMesh& weldedBody() {
    static const PeerMesh mesh = [] {
        const meshio::ExportMesh& body = exportBodyMesh();
        const auto positions = body.get_vertex_to_position().get_all();
        const auto indices = body.get_corner_to_vertex().get_all();
        return PeerMesh{{positions.begin(), positions.end()}, {indices.begin(), indices.end()}};
    }();
    return mesh;
}

// Keeps the full vertex array and replaces only the index list, so the surviving indices stay
// valid without renumbering. Vertices that no remaining triangle uses are still in `positions`, so
// a caller has to go through `indices` to see the surface.
PeerMesh simplify(const PeerMesh& input) {
    // The simplifier may write up to as many indices as it was given, so the output starts at the
    // full input size.
    PeerMesh result{input.positions, std::vector<uint32_t>(input.indices.size())};
    // Counted in indices, not triangles: 30000 indices (10000 triangles) give a target of 3000
    // indices, or 1000 triangles.
    const size_t target = input.indices.size() / 10;
    float error = 0;
    // The return value is the number of indices written, and the resize cuts off the unused tail.
    // The limit 0.05 is relative to the mesh's extent; simplification stops when it would be
    // passed, so the result can hold more indices than the target.
    result.indices.resize(meshopt_simplify(result.indices.data(), input.indices.data(), input.indices.size(),
                                           input.positions.data(), input.positions.size() / 3, 3 * sizeof(float),
                                           target, 0.05f, 0, &error));
    return result;
}

void exportMesh(benchmark::State& state) {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec4I> quads;
    for (auto _ : state) {
        // The arrays are emptied off the clock, so each round starts without the last round's
        // points and quads.
        state.PauseTiming();
        points = {};
        quads = {};
        state.ResumeTiming();
        // This overload meshes uniformly at isovalue 0 and gives quads only.
        openvdb::tools::volumeToMesh(peerBody(), points, quads);
    }
}
BENCHMARK(exportMesh)->Name("exportmesh/peer")->Apply(inRealTime);

void exportDecimate(benchmark::State& state) {
    useAllCores();
    // Fetched before the loop, so that building the input mesh is not timed.
    const PeerMesh& input = weldedBody();
    PeerMesh result;
    for (auto _ : state)
        result = simplify(input);
    // Taken from the last round's result.
    state.counters["triangles"] = double(result.indices.size() / 3);
}
BENCHMARK(exportDecimate)->Name("exportdecimate/peer")->Apply(inRealTime);

/// The peer's whole road: the body's grid meshed, its triangles simplified to a tenth and written as a GLB file.
void sceneExport(benchmark::State& state) {
    useAllCores();
    const std::string file = benchFile("scene-export-peer.glb");
    std::size_t written = 0;
    for (auto _ : state) {
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        std::vector<openvdb::Vec4I> quads;
        // The two zeros are the isovalue, which is the surface itself, and the adaptivity, which
        // asks for no merging of faces.
        openvdb::tools::volumeToMesh(peerBody(), points, triangles, quads, 0.0, 0.0);
        std::vector<uint32_t> indices;
        // A quad becomes two triangles, hence six indices: 1000 quads alone need room for 6000.
        indices.reserve(3 * triangles.size() + 6 * quads.size());
        for (const openvdb::Vec3I& t : triangles)
            indices.insert(indices.end(), {t[0], t[1], t[2]});
        // Splits each quad along the diagonal from its first to its third corner. Both halves keep
        // the quad's winding, so they face the same way.
        for (const openvdb::Vec4I& q : quads)
            indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        std::vector<uint32_t> simplified(indices.size());
        float error = 0;
        // The points are read as plain floats with a stride of one `Vec3s`, so no copy into a
        // float array is needed first.
        simplified.resize(meshopt_simplify(simplified.data(), indices.data(), indices.size(), &points[0][0],
                                           points.size(), sizeof(openvdb::Vec3s), indices.size() / 10, 0.05f, 0,
                                           &error));
        // Only the vertices that the kept triangles use, renumbered.
        std::vector<float> positions(3 * points.size());
        // Copies the used vertices in order of first use and rewrites `simplified` in place to
        // match. Only the first `vertices` entries of `positions` are meaningful afterwards, so
        // the sizes below come from this count and not from `positions.size()`.
        const std::size_t vertices = meshopt_optimizeVertexFetch(positions.data(), simplified.data(), simplified.size(),
                                                                 &points[0][0], points.size(), sizeof(openvdb::Vec3s));

        tinygltf::Model model;
        tinygltf::Buffer& buffer = model.buffers.emplace_back();
        // Positions first, indices directly behind them. With 100 vertices and 600 indices that is
        // 1200 + 2400 = 3600 bytes, and the indices start at byte 1200. Both parts consist of
        // 4-byte values, so the second offset stays aligned as glTF requires.
        buffer.data.resize(vertices * 3 * sizeof(float) + simplified.size() * sizeof(uint32_t));
        std::memcpy(buffer.data.data(), positions.data(), vertices * 3 * sizeof(float));
        std::memcpy(buffer.data.data() + vertices * 3 * sizeof(float), simplified.data(),
                    simplified.size() * sizeof(uint32_t));
        // The order matters: view 0 becomes the positions and view 1 the indices, and the
        // accessors below name them by number. The explicit `std::size_t(0)` gives both tuples the
        // same type, without which the braced list would not compile.
        for (const auto& [offset, length, target] :
             {std::tuple{std::size_t(0), vertices * 3 * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER},
              std::tuple{vertices * 3 * sizeof(float), simplified.size() * sizeof(uint32_t),
                         TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER}}) {
            tinygltf::BufferView& view = model.bufferViews.emplace_back();
            view.buffer = 0;
            view.byteOffset = offset;
            view.byteLength = length;
            view.target = target;
        }
        tinygltf::Accessor& position = model.accessors.emplace_back();
        position.bufferView = 0;
        position.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        position.type = TINYGLTF_TYPE_VEC3;
        position.count = vertices;
        // glTF requires bounds on a position accessor. These come from the sphere's radius,
        // without a pass over the vertices.
        position.minValues = {-kBodyRadius, -kBodyRadius, -kBodyRadius};
        position.maxValues = {kBodyRadius, kBodyRadius, kBodyRadius};
        tinygltf::Accessor& index = model.accessors.emplace_back();
        index.bufferView = 1;
        index.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        index.type = TINYGLTF_TYPE_SCALAR;
        index.count = simplified.size();
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        // The values here are accessor numbers, in the order in which the accessors were added
        // above.
        primitive.attributes["POSITION"] = 0;
        primitive.indices = 1;
        model.meshes.emplace_back().primitives.push_back(primitive);
        // The scene refers to node 0 and the node to mesh 0, which links the mesh into the default
        // scene.
        model.nodes.emplace_back().mesh = 0;
        model.scenes.emplace_back().nodes.push_back(0);
        model.defaultScene = 0;
        model.asset.version = "2.0";
        tinygltf::TinyGLTF writer;
        // The flags mean, in order: images not embedded, buffers embedded, no pretty printing,
        // binary output. Geometry and description thus land in one file.
        if (!writer.WriteGltfSceneToFile(&model, file, false, true, false, true))
            state.SkipWithError("the .glb file was not written");
        written = simplified.size() / 3;
    }
    state.counters["triangles"] = double(written);
}
BENCHMARK(sceneExport)->Name("export/peer")->Apply(inRealTime);

} // namespace

// Runs the same `simplify` on the same input as the decimation benchmark, so the distance
// describes the mesh whose making is timed there.
SphereDistance peerDecimationDistance() {
    const PeerMesh result = simplify(weldedBody());
    return sphereDistance(result.positions, result.indices);
}

} // namespace morvane::bench
