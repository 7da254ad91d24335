/*
 * Times assimp reading the body from an `.obj` file, and supplies the counts that the other side
 * of the comparison is checked against. The text is built in memory from the body's arrays and
 * written on first use; the timed loop and the counting then read that same file through
 * `readObj`.
 */
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <charconv>
#include <fstream>

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/UsdaRead.h"

namespace morvane::bench {
namespace {

void appendNumber(std::string& out, float value) {
    // `to_chars` writes the shortest text that reads back as the same float and adds no
    // terminator, so the returned end pointer sets the length. 32 characters are ample for a
    // float.
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

/// Positions with their colours ("v x y z r g b", which assimp reads as vertex colours), normals, and faces that name
/// both by the same index.
std::string objText(const BodyMesh& body) {
    std::string out;
    // An estimate to avoid repeated growth; the string still grows if the text is longer.
    out.reserve(body.points.size() * 80 + body.faceVertexIndices.size() * 16);
    for (std::size_t i = 0; i < body.points.size(); ++i) {
        out += 'v';
        for (int c = 0; c < 3; ++c)
            out += ' ', appendNumber(out, body.points[i][c]);
        for (int c = 0; c < 3; ++c)
            out += ' ', appendNumber(out, body.colors[i][c]);
        out += "\nvn";
        for (int c = 0; c < 3; ++c)
            out += ' ', appendNumber(out, body.normals[i][c]);
        out += '\n';
    }
    for (std::size_t face = 0; face < body.triangleCount(); ++face) {
        out += 'f';
        for (int corner = 0; corner < 3; ++corner) {
            // OBJ counts from 1, so the triangle 0, 1, 2 becomes `f 1//1 2//2 3//3`. The empty
            // middle slot is the texture coordinate.
            const std::string index = std::to_string(body.faceVertexIndices[face * 3 + corner] + 1);
            out += ' ' + index + "//" + index;
        }
        out += '\n';
    }
    return out;
}

const aiScene* readObj(Assimp::Importer& importer) {
    return importer.ReadFile(bodyObjFile(), aiProcess_ValidateDataStructure);
}

void usdaRead(benchmark::State& state) {
    // Makes sure the file is written before the clock starts.
    bodyObjFile();
    for (auto _ : state) {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(readObj(importer));
    }
}
BENCHMARK(usdaRead)->Name("usda-read/peer")->Apply(inRealTime);

} // namespace

const std::string& bodyObjFile() {
    static const std::string path = [] {
        const std::string file = benchFile("body.obj");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed out.
        std::ofstream(file, std::ios::binary) << objText(bodyMesh());
        return file;
    }();
    return path;
}

PeerCounts peerObjCounts() {
    Assimp::Importer importer;
    const aiScene* scene = readObj(importer);
    PeerCounts counts;
    // A failed read gives a null scene and leaves both counts at 0.
    for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i) {
        counts.corners += scene->mMeshes[i]->mNumVertices;
        counts.triangles += scene->mMeshes[i]->mNumFaces;
    }
    return counts;
}

} // namespace morvane::bench
