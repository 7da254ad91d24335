/*
 * Turns a mesh into the flat record of pointers that the engine reads. The constructor works on a
 * filtered copy, gives it a single index buffer, converts the UVs and then points the record into
 * that copy. The record borrows its arrays from m_mesh and m_faces, so this object must outlive
 * each use of it.
 */
#include "libs/veltrix/unwrapping/internal/TovafoldMeshData.h"

#include <string>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/UnifyIndexBuffer.h"
#include "libs/veltrix/core/attributes/AttributeFilter.h"
#include "libs/veltrix/core/attributes/CastAttribute.h"
#include "libs/veltrix/unwrapping/Unwrap.h"

namespace veltrix::tovafold::internal {

TovafoldMeshData::TovafoldMeshData(const SurfaceMesh<float, uint32_t>& mesh, std::string_view uv_name,
                                   std::string_view normal_name, int32_t texture_set_id) {
    AttributeFilter filter;
    filter.included_attributes.emplace();
    for (const std::string_view name : {uv_name, normal_name})
        if (!name.empty()) filter.included_attributes->emplace_back(std::string(name));
    filter.included_element_types = BitField<AttributeElement>(AttributeElement::Vertex) | AttributeElement::Indexed;
    m_mesh = filter_attributes(mesh, filter);

    // The engine uses one index per corner for positions, UVs and normals alike. Vertices are
    // therefore duplicated where indexed values differ: a cube with one normal per side goes from
    // 8 to 24 vertices.
    std::vector<std::string_view> indexed;
    for (const std::string_view name : {uv_name, normal_name})
        if (!name.empty() && m_mesh.is_attribute_indexed(name)) indexed.push_back(name);
    if (!indexed.empty()) m_mesh = unify_index_buffer(m_mesh, indexed);

    if (!uv_name.empty()) {
        if (!m_mesh.is_attribute_type<float>(uv_name)) cast_attribute<float>(m_mesh, uv_name);
        // Taking the attribute out frees its name for the three-channel replacement, and the
        // shared pointer keeps the old values alive while they are copied.
        const std::shared_ptr<Attribute<float>> input = m_mesh.delete_and_export_attribute<float>(uv_name);
        m_record.uvs = cast_uv_attribute(m_mesh, uv_name, *input).get_all().data();
    }
    if (!normal_name.empty()) {
        const AttributeBase& normals = m_mesh.get_attribute_base(normal_name);
        // UVs are cast when their type differs, but normals must already have the right form.
        if (!m_mesh.is_attribute_type<float>(normal_name) || normals.get_num_channels() != 3)
            throw Error(
                fmt::format("Attribute '{}' cannot be read as normals: it is not a float attribute of three "
                            "channels.",
                            normal_name));
        m_record.normals = m_mesh.get_attribute<float>(normal_name).get_all().data();
    }

    m_record.num_vertices = m_mesh.get_num_vertices();
    m_record.positions = m_mesh.ref_vertex_to_position().ref_all().data();
    const uint32_t num_facets = m_mesh.get_num_facets();
    m_record.num_faces = num_facets;
    const uint32_t* corners = m_mesh.ref_corner_to_vertex(AttributeRefPolicy::Force).ref_all().data();
    m_faces.reserve(num_facets);
    for (uint32_t f = 0; f < num_facets; ++f) {
        const uint32_t begin = m_mesh.get_facet_corner_begin(f);
        // Faces may differ in size: a triangle after a quad has corners 4 to 6, so it gets count 3
        // and a pointer to corner 4.
        m_faces.push_back({m_mesh.get_facet_corner_end(f) - begin, corners + begin});
    }
    m_record.faces = m_faces.data();
    m_record.texture_set_id = texture_set_id;
}

} // namespace veltrix::tovafold::internal
