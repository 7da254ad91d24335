#pragma once

// Joins the corners of a mesh that agree in every value that they carry, for readers that give each corner of each
// face a vertex of its own. The assimp post-process that does the same keeps a record of several hundred bytes for
// every vertex while it works; this keeps four bytes per vertex and a table of twice as many. Where the post-process
// also joins corners whose normals or colours differ by less than a hundred-thousandth, this keeps them apart.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <assimp/mesh.h>

namespace meshread {

namespace detail {

/// The bits of a coordinate, with both zeros alike, since they compare equal.
inline uint32_t coordinateBits(float value) {
    return value == 0.0f ? 0u : std::bit_cast<uint32_t>(value);
}

template <typename Vector>
bool sameAt(const Vector* values, unsigned a, unsigned b) {
    return values == nullptr || values[a] == values[b];
}

inline bool sameCorner(const aiMesh& mesh, unsigned a, unsigned b) {
    if (!sameAt(mesh.mVertices, a, b) || !sameAt(mesh.mNormals, a, b) || !sameAt(mesh.mTangents, a, b) ||
        !sameAt(mesh.mBitangents, a, b))
        return false;
    for (unsigned channel = 0; channel < AI_MAX_NUMBER_OF_COLOR_SETS; ++channel)
        if (!sameAt(mesh.mColors[channel], a, b)) return false;
    for (unsigned channel = 0; channel < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++channel)
        if (!sameAt(mesh.mTextureCoords[channel], a, b)) return false;
    return true;
}

inline uint64_t mixed(uint64_t hash, float value) {
    hash ^= coordinateBits(value);
    hash *= 0x100000001b3ull;
    return hash ^ (hash >> 29);
}

/// Corners that agree have the same hash: it takes their position and normal, which tell most corners apart.
inline uint64_t cornerHash(const aiMesh& mesh, unsigned v) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const aiVector3D& p = mesh.mVertices[v];
    hash = mixed(mixed(mixed(hash, p.x), p.y), p.z);
    if (mesh.mNormals) {
        const aiVector3D& n = mesh.mNormals[v];
        hash = mixed(mixed(mixed(hash, n.x), n.y), n.z);
    }
    return hash * 0x9e3779b97f4a7c15ull;
}

template <typename Value>
void keepFirst(Value* values, const std::vector<uint32_t>& kept) {
    if (values == nullptr) return;
    for (size_t i = 0; i < kept.size(); ++i)
        values[i] = values[kept[i]];
}

} // namespace detail

/// Joins the corners of `mesh` that agree exactly in position, normal, tangents, colours and texture coordinates into
/// the first of them. The corners that stay keep the order in which they first appear, and the faces refer to them.
/// A mesh with bones or morph targets is left as it is.
inline void joinEqualCorners(aiMesh& mesh) {
    const unsigned count = mesh.mNumVertices;
    if (count == 0 || mesh.mVertices == nullptr || mesh.mNumBones != 0 || mesh.mNumAnimMeshes != 0) return;
    size_t slots = 16;
    while (slots < size_t{count} * 2)
        slots *= 2;
    constexpr uint32_t kEmpty = UINT32_MAX;
    // Each slot holds a corner that stays, by its new index; `kept` gives its old one.
    std::vector<uint32_t> table(slots, kEmpty);
    std::vector<uint32_t> kept;
    std::vector<uint32_t> joined(count);
    for (unsigned v = 0; v < count; ++v) {
        size_t slot = detail::cornerHash(mesh, v) & (slots - 1);
        while (table[slot] != kEmpty && !detail::sameCorner(mesh, kept[table[slot]], v))
            slot = (slot + 1) & (slots - 1);
        if (table[slot] == kEmpty) {
            table[slot] = static_cast<uint32_t>(kept.size());
            kept.push_back(v);
        }
        joined[v] = table[slot];
    }
    table = {};
    if (kept.size() == count) return;
    // A corner that stays moves only towards the front, so each array is rewritten in place.
    detail::keepFirst(mesh.mVertices, kept);
    detail::keepFirst(mesh.mNormals, kept);
    detail::keepFirst(mesh.mTangents, kept);
    detail::keepFirst(mesh.mBitangents, kept);
    for (aiColor4D* colours : mesh.mColors)
        detail::keepFirst(colours, kept);
    for (aiVector3D* coordinates : mesh.mTextureCoords)
        detail::keepFirst(coordinates, kept);
    mesh.mNumVertices = static_cast<unsigned>(kept.size());
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        aiFace& face = mesh.mFaces[f];
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] < count) face.mIndices[k] = joined[face.mIndices[k]];
    }
}

} // namespace meshread
