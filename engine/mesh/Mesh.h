#pragma once

#include <memory>

#include "engine/math/Ray.h"
#include "engine/mesh/MeshData.h"
#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// A triangle mesh that answers ray and closest-point queries. It never changes, so any thread may use it. Renderers
/// upload their own copy. Stored data also names the class "StaticMesh".
///
/// The structure behind the queries costs about as much memory as the mesh and a second for millions of triangles, so
/// it is built on the first query, or earlier by `prepareQueries` on a thread that may wait for it.
class Mesh : public RTTIStruct {
    MORVANE_RTTI_STRUCT(Mesh, RTTIStruct);

    struct SurfacePoint {
        Vec3 position;
        /// From the query point, or along the ray in lengths of its direction.
        float distance = 0;
        /// Counted through all submeshes.
        uint32_t triangle = 0;
        /// Of the triangle's three vertices.
        Vec3 weights;
    };

    /// An image that the mesh's file holds for a material slot, readable at `image` while the mesh lives.
    struct InlineTextureAsset {
        uint32_t materialIndex = 0;
        Path image;
    };

    /// The data must be consistent. Its inline textures are registered as in-memory files.
    explicit Mesh(MeshData data);
    ~Mesh();

    const MeshData& data() const { return m_data; }
    /// No other mesh of the process has it, so that caches of what is derived from a mesh can tell meshes apart.
    uint64_t serial() const { return m_serial; }
    const Aabb3f& bounds() const { return m_data.bounds; }

    /// In the order of the data's inline textures.
    const std::vector<InlineTextureAsset>& inlineTextureAssets() const { return m_inlineTextureAssets; }

    /// Null when no locator has exactly this name.
    const MeshData::Locator* findLocator(std::string_view name) const;

    /// The first query of a mesh waits for its query structure.
    std::optional<SurfacePoint> raycast(const Ray& ray) const;
    /// None unless the surface comes nearer than `radius`.
    std::optional<SurfacePoint> closestPoint(Vec3 point, float radius = kInfinity) const;

    /// Builds the query structure unless it exists; a caller that comes while another builds it waits for it.
    void prepareQueries() const;
    /// Whether a query would answer without building first.
    bool queriesReady() const;
    /// The memory of the query structure beyond the mesh's own arrays; 0 until it is built, and 0 unless it was built
    /// while a `QueryBytesMeasurement` lived and no unmeasured build ran beside it.
    size_t queryBytes() const;

    /// While one lives, query structures are built one at a time so that each can be measured; otherwise they build
    /// side by side. For benchmarks and tests: a build started from within another's parallel work would wait forever.
    class QueryBytesMeasurement {
    public:
        QueryBytesMeasurement();
        ~QueryBytesMeasurement();
        QueryBytesMeasurement(const QueryBytesMeasurement&) = delete;
        QueryBytesMeasurement& operator=(const QueryBytesMeasurement&) = delete;
    };

private:
    struct RayScene;
    struct Queries;

    /// Builds the query structure at once; `rayScene` sees that this runs only once.
    void _buildRayScene() const;
    const RayScene& rayScene() const;

    static uint64_t nextSerial();

    MeshData m_data;
    std::vector<InlineTextureAsset> m_inlineTextureAssets;
    uint64_t m_serial;
    std::unique_ptr<Queries> m_queries;
};

} // namespace morvane
