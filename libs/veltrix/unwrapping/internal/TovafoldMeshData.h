#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/unwrapping/internal/TovafoldLibrary.h"

namespace veltrix::tovafold::internal {

/// A mesh in the form that the chart engine reads: a copy holding only the positions, the facets and the named input
/// UVs and normals as vertex attributes, and the records that point into it. Neither copied nor moved once built.
class TovafoldMeshData {
public:
    TovafoldMeshData(const SurfaceMesh<float, uint32_t>& mesh, std::string_view uv_name, std::string_view normal_name,
                     int32_t texture_set_id);
    TovafoldMeshData(const TovafoldMeshData&) = delete;
    TovafoldMeshData& operator=(const TovafoldMeshData&) = delete;

    const tovafold_unwrap_mesh& record() const { return m_record; }
    const SurfaceMesh<float, uint32_t>& mesh() const { return m_mesh; }

private:
    SurfaceMesh<float, uint32_t> m_mesh;
    tovafold_unwrap_mesh m_record{};
    std::vector<tovafold_unwrap_face> m_faces;
};

} // namespace veltrix::tovafold::internal
