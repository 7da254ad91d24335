#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/transforms/AffineTransform.h"

namespace veltrix::scene {

/// One placement of a scene's mesh.
template <typename Scalar, typename Index, int Dim>
struct MeshInstance {
    Index mesh_index = invalid<Index>();
    AffineTransform transform;
    /// Whatever the caller attaches; copied with the instance.
    std::any user_data;
};

/// Meshes, each stored once, and the placements of each. Instances of mesh i are filed under i. A value type: copies
/// share mesh storage until one writes.
template <typename Scalar, typename Index, int Dim>
class SimpleScene {
public:
    using Mesh = SurfaceMesh<Scalar, Index>;
    using Instance = MeshInstance<Scalar, Index, Dim>;

    /// The new mesh's index.
    Index add_mesh(Mesh mesh);
    /// The instance's index among those of its mesh; refuses a mesh index that the scene does not have.
    Index add_instance(Instance instance);

    Index get_num_meshes() const { return Index(m_meshes.size()); }
    Index get_num_instances(Index mesh_index) const { return Index(m_instances[mesh_index].size()); }
    Index compute_num_instances() const;
    const Mesh& get_mesh(Index mesh_index) const { return m_meshes[mesh_index]; }
    Mesh& ref_mesh(Index mesh_index) { return m_meshes[mesh_index]; }
    const Instance& get_instance(Index mesh_index, Index instance_index) const {
        return m_instances[mesh_index][instance_index];
    }
    Instance& ref_instance(Index mesh_index, Index instance_index) { return m_instances[mesh_index][instance_index]; }

    /// Meshes in index order, each mesh's instances in list order.
    void foreach_instances(function_ref<void(const Instance&)> function) const;
    void foreach_instances_for_mesh(Index mesh_index, function_ref<void(const Instance&)> function) const;

private:
    std::vector<Mesh> m_meshes;
    std::vector<std::vector<Instance>> m_instances;
};

using SimpleScene32f3 = SimpleScene<float, uint32_t, 3>;
using MeshInstance32f3 = MeshInstance<float, uint32_t, 3>;

extern template class SimpleScene<float, uint32_t, 3>;

} // namespace veltrix::scene
