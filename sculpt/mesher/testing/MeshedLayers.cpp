/*
 * Supplies level sets that mesh themselves and measures the meshes, so that tests can judge a
 * surface by volume and topology. The overloads that take a state extract its mesh and hand it to
 * the ones that measure. Topology first welds vertices by position, so copies of a vertex along a
 * seam count as one.
 */
#include "sculpt/mesher/testing/MeshedLayers.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace morvane::test {
namespace {

/// For each vertex, a number that all those with its position share.
std::vector<uint32_t> weldedNumbers(const MeshPosColor& mesh) {
    const auto place = [&](uint32_t vertex) {
        const Vec3& position = mesh.vertices[vertex].position;
        return std::tuple(position.x, position.y, position.z);
    };
    std::vector<uint32_t> order(mesh.vertices.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, {}, place);

    std::vector<uint32_t> numbers(order.size());
    // Sorting has put equal positions side by side, and a run takes the rank of its first vertex:
    // A, A, B get 0, 0, 2. Numbers can have gaps but stay below the vertex count, so they can
    // index `isUsed`.
    for (uint32_t rank = 0; rank < order.size(); ++rank) {
        const bool repeats = rank > 0 && place(order[rank]) == place(order[rank - 1]);
        numbers[order[rank]] = repeats ? numbers[order[rank - 1]] : rank;
    }
    return numbers;
}

} // namespace

SculptLevelSet makeMeshedLevelSet() {
    return makeLevelSet(&SculptSurfaceGenerator::withoutUploads());
}

std::unique_ptr<SculptLevelSet> makeMeshedLevelSet(const AnalyticShape& shape) {
    return makeShapeLevelSet(shape, &SculptSurfaceGenerator::withoutUploads());
}

// Sums signed tetrahedra from an apex to the triangles; each triple product is six times such a
// volume. For a closed mesh the choice of apex does not matter, and one on the mesh keeps the
// terms small far from the origin.
double meshVolume(const MeshPosColor& mesh) {
    if (mesh.indices.empty()) return 0;
    const Vec3d apex(mesh.vertices.front().position);
    const auto corner = [&](size_t index) { return Vec3d(mesh.vertices[mesh.indices[index]].position) - apex; };
    double sum = 0;
    for (size_t first = 0; first < mesh.indices.size(); first += 3)
        sum += dot(corner(first), cross(corner(first + 1), corner(first + 2)));
    return sum / 6;
}

double meshVolume(const SculptState& state) {
    return meshVolume(extractSurfaceMesh(state));
}

MeshTopology meshTopology(const MeshPosColor& mesh) {
    struct EdgeUses {
        int upwards = 0;
        int downwards = 0;
    };

    const std::vector<uint32_t> numbers = weldedNumbers(mesh);
    OpenAddressingMap<uint64_t, EdgeUses> edges;
    edges.reserve(mesh.indices.size() / 2);
    std::vector<bool> isUsed(numbers.size());
    int64_t triangleCount = 0;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const auto corner = [&](size_t index) { return numbers[mesh.indices[first + index % 3]]; };
        if (corner(0) == corner(1) || corner(1) == corner(2) || corner(2) == corner(0)) continue;
        ++triangleCount;
        for (size_t side = 0; side < 3; ++side) {
            const uint64_t from = corner(side);
            const uint64_t to = corner(side + 1);
            // The smaller number goes into the upper half, so both directions of an edge share an
            // entry. Triangle 5, 2, 9 counts 5 to 2 and 9 to 5 as downwards, 2 to 9 as upwards.
            EdgeUses& uses = edges[std::min(from, to) << 32 | std::max(from, to)];
            ++(from < to ? uses.upwards : uses.downwards);
            isUsed[from] = true;
        }
    }

    MeshTopology topology;
    // Vertices minus edges plus triangles: a tetrahedron gives 4 - 6 + 4 = 2, as does any closed
    // surface shaped like a sphere.
    topology.eulerCharacteristic =
        std::count(isUsed.begin(), isUsed.end(), true) - int64_t(edges.size()) + triangleCount;
    for (const auto& [edge, uses] : edges) {
        topology.unmatchedEdges += uses.upwards != uses.downwards;
        topology.nonManifoldEdges += uses.upwards + uses.downwards > 2;
    }
    return topology;
}

MeshTopology meshTopology(const SculptState& state) {
    return meshTopology(extractSurfaceMesh(state));
}

} // namespace morvane::test
