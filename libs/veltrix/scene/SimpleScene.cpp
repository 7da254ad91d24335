/*
 * Stores a scene as two parallel vectors, where entry i of `m_instances` lists the instances of
 * mesh i. `add_mesh` grows both together, so a mesh must be added before its instances, and
 * iteration runs in mesh order and then insertion order.
 */
#include "libs/veltrix/scene/SimpleScene.h"

#include "libs/veltrix/core/Logger.h"

namespace veltrix::scene {

template <typename S, typename I, int D>
I SimpleScene<S, I, D>::add_mesh(Mesh mesh) {
    m_meshes.push_back(std::move(mesh));
    m_instances.emplace_back();
    return I(m_meshes.size() - 1);
}

template <typename S, typename I, int D>
I SimpleScene<S, I, D>::add_instance(Instance instance) {
    using Index = I;
    VELTRIX_ASSERT(instance.mesh_index < static_cast<Index>(m_instances.size()));
    // The list is looked up before the instance is moved from, and the returned index counts
    // within this mesh only.
    auto& list = m_instances[instance.mesh_index];
    list.push_back(std::move(instance));
    return I(list.size() - 1);
}

template <typename S, typename I, int D>
I SimpleScene<S, I, D>::compute_num_instances() const {
    I count = 0;
    for (I i = 0; i < get_num_meshes(); ++i)
        count += get_num_instances(i);
    return count;
}

template <typename S, typename I, int D>
void SimpleScene<S, I, D>::foreach_instances(function_ref<void(const Instance&)> function) const {
    for (const auto& list : m_instances)
        for (const Instance& instance : list)
            function(instance);
}

template <typename S, typename I, int D>
void SimpleScene<S, I, D>::foreach_instances_for_mesh(I mesh_index,
                                                      function_ref<void(const Instance&)> function) const {
    for (const Instance& instance : m_instances[mesh_index])
        function(instance);
}

// The member templates are defined in this source file, so other type combinations need their own
// instantiation here to link.
template class SimpleScene<float, uint32_t, 3>;

} // namespace veltrix::scene
