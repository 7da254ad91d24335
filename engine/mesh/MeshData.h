#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/core/Path.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"

namespace morvane {

/// The vertex format "Rigid", as files store it and the device reads it.
struct RigidVertex {
    Vec3 position;
    /// Octahedral unit vectors.
    std::array<int16_t, 2> normal{}, tangent{};
    std::array<uint8_t, 4> color{255, 255, 255, 255};
    /// Two sets, as half floats.
    std::array<uint16_t, 4> texcoords{};

    bool operator==(const RigidVertex&) const = default;
};
static_assert(sizeof(RigidVertex) == 32);

/// The content of a triangle mesh, in model space.
struct MeshData {
    /// The submeshes' ranges follow each other from index 0.
    struct SubMesh {
        /// Added to every index of the range.
        int32_t baseVertex = 0;
        uint32_t firstIndex = 0, indexCount = 0;
        uint32_t materialIndex = 0;
        Aabb3f bounds;
        /// Kept as a file gives it, and 0 for a mesh made in memory; nothing draws by it.
        uint8_t flag = 0;

        bool operator==(const SubMesh&) const = default;
    };
    /// A named group of submeshes.
    struct Subset {
        std::string name;
        Pose pose;
        /// As the importer's source says; mesh files do not keep it.
        bool doubleSided = false;

        bool operator==(const Subset&) const = default;
    };
    /// A named pose. Its two notes are the importer's own.
    struct Locator {
        std::string name;
        Pose pose;
        std::array<std::string, 2> notes;

        bool operator==(const Locator&) const = default;
    };
    /// An image that an old file holds for a material slot. A mesh made from the data registers it in memory.
    struct InlineTexture {
        uint32_t materialIndex = 0;
        std::string extension;
        std::vector<std::byte> file;

        bool operator==(const InlineTexture&) const = default;
    };

    std::vector<RigidVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<SubMesh> submeshes;
    Aabb3f bounds;
    /// The resource of each material slot, if it has one.
    std::vector<std::optional<Path>> materials;
    std::vector<InlineTexture> inlineTextures;
    std::vector<Locator> locators;
    std::vector<Subset> subsets;
    /// The subset of each submesh.
    std::vector<uint32_t> subsetIndices;

    bool operator==(const MeshData&) const = default;

    /// Appends triangles as a submesh with a subset of its own, and extends the bounds.
    void addSubMesh(std::span<const RigidVertex> newVertices, std::span<const uint32_t> newIndices,
                    uint32_t materialIndex);

    /// Counts and indices are 32-bit, so a mesh holds at most this many vertices.
    static constexpr uint64_t kMaxVertexCount = 0xFFFFFFFF;
    /// Whether `added` vertices more than `existing` stay within `kMaxVertexCount`; logs why not.
    static bool acceptsVertices(uint64_t existing, uint64_t added);

    /// Whether every range and index lies within what it refers to, and every position is finite.
    bool isConsistent() const;
};

} // namespace morvane
