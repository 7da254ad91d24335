#pragma once

#include <assimp/scene.h>

#include <memory>

#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/stage/Stage.h"

namespace morvane::bench {

/// The body as the mesh writers get it, in one of two sizes: decimated to a tenth (250,000 triangles) or raw, with
/// vertex normals, colours and UVs.
struct WriterMesh {
    std::vector<usd::Vec3f> points, normals, colors;
    std::vector<usd::Vec2f> uvs;
    std::vector<std::int32_t> indices;
};
const WriterMesh& writerMesh(bool decimated);

/// The peer's scene of the same mesh, one aiMesh under the root; made once.
const aiScene& peerScene(bool decimated);

} // namespace morvane::bench
