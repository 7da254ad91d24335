#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/CopyOnWritePtr.h"
#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/Invalid.h"

namespace veltrix {

/// The index of an attribute's slot in its mesh.
using AttributeId = uint32_t;

constexpr AttributeId invalid_attribute_id() {
    return invalid<AttributeId>();
}

namespace internal {
[[noreturn]] void throw_invalid_subscript();
}

/// A polygon mesh of vertices, facets of any size stored as runs of corners, optional edges, and named attributes.
/// Everything it stores is an attribute, the positions and the facet index buffer included; the names of its own
/// attributes begin with "$". Copies share attribute storage until one of them writes. A mesh belongs to one thread at
/// a time; only its own parallel loops run work on other threads inside one call.
template <typename Scalar_, typename Index_>
class SurfaceMesh {
public:
    using Scalar = Scalar_;
    using Index = Index_;

    explicit SurfaceMesh(uint32_t dimension = 3);
    ~SurfaceMesh();
    SurfaceMesh(const SurfaceMesh& other);
    SurfaceMesh(SurfaceMesh&& other) noexcept;
    SurfaceMesh& operator=(const SurfaceMesh& other);
    SurfaceMesh& operator=(SurfaceMesh&& other) noexcept;

    /// A mesh with the counts and only the reserved attributes of `other`, sharing their storage.
    static SurfaceMesh stripped_copy(const SurfaceMesh& other);
    /// The same, taking the reserved attributes out of `other`, which may then only be destroyed.
    static SurfaceMesh stripped_move(SurfaceMesh&& other);

    Index get_num_vertices() const { return m_num_vertices; }
    Index get_num_facets() const { return m_num_facets; }
    Index get_num_corners() const { return m_num_corners; }
    Index get_num_edges() const { return m_num_edges; }
    uint32_t get_dimension() const { return m_dimension; }
    bool has_edges() const { return m_reserved_ids.edge_to_first_corner() != invalid_attribute_id(); }
    static bool attr_name_is_reserved(std::string_view name) { return starts_with(name, "$"); }

    // Attributes.

    template <typename ValueType>
    AttributeId create_attribute(std::string_view name, AttributeElement element = AttributeElement::Vertex,
                                 AttributeUsage usage = AttributeUsage::Vector, size_t num_channels = 1,
                                 std::span<const ValueType> initial_values = {},
                                 std::span<const Index> initial_indices = {},
                                 AttributeCreatePolicy policy = AttributeCreatePolicy::ErrorIfReserved);
    template <typename ValueType>
    AttributeId create_attribute(std::string_view name, AttributeElement element, size_t num_channels,
                                 AttributeUsage usage = AttributeUsage::Vector,
                                 std::span<const ValueType> initial_values = {},
                                 std::span<const Index> initial_indices = {},
                                 AttributeCreatePolicy policy = AttributeCreatePolicy::ErrorIfReserved) {
        return create_attribute<ValueType>(name, element, usage, num_channels, initial_values, initial_indices, policy);
    }
    /// Shares the storage of `source_name` in `source` (the same name when empty) under `name`.
    AttributeId create_attribute_from(std::string_view name, const SurfaceMesh& source,
                                      std::string_view source_name = {});
    AttributeId duplicate_attribute(std::string_view old_name, std::string_view new_name);
    void rename_attribute(std::string_view old_name, std::string_view new_name);
    void delete_attribute(std::string_view name, AttributeDeletePolicy policy = AttributeDeletePolicy::ErrorIfReserved);
    template <typename ValueType>
    std::shared_ptr<Attribute<ValueType>> delete_and_export_attribute(
        std::string_view name, AttributeDeletePolicy delete_policy = AttributeDeletePolicy::ErrorIfReserved,
        AttributeExportPolicy export_policy = AttributeExportPolicy::CopyIfExternal);
    template <typename ValueType>
    std::shared_ptr<IndexedAttribute<ValueType, Index>> delete_and_export_indexed_attribute(
        std::string_view name, AttributeExportPolicy export_policy = AttributeExportPolicy::CopyIfExternal);

    bool has_attribute(std::string_view name) const { return m_attributes->contains(name); }
    AttributeId get_attribute_id(std::string_view name) const;
    /// Empty for a freed id.
    std::string_view get_attribute_name(AttributeId id) const { return m_attributes->slot(id).name; }
    const AttributeBase& get_attribute_base(AttributeId id) const { return m_attributes->read(id); }
    const AttributeBase& get_attribute_base(std::string_view name) const {
        return get_attribute_base(get_attribute_id(name));
    }
    template <typename ValueType>
    bool is_attribute_type(AttributeId id) const {
        return get_attribute_base(id).get_value_type() == attribute_value_type_code<ValueType>;
    }
    template <typename ValueType>
    bool is_attribute_type(std::string_view name) const {
        return is_attribute_type<ValueType>(get_attribute_id(name));
    }
    bool is_attribute_indexed(AttributeId id) const {
        return get_attribute_base(id).get_element_type() == AttributeElement::Indexed;
    }
    bool is_attribute_indexed(std::string_view name) const { return is_attribute_indexed(get_attribute_id(name)); }

    /// Typed access checks the stored value type and kind, and throws when they differ from the request.
    template <typename ValueType>
    const Attribute<ValueType>& get_attribute(AttributeId id) const {
        check_access<ValueType>(id, false);
        return m_attributes->template read<Attribute<ValueType>>(id);
    }
    template <typename ValueType>
    const Attribute<ValueType>& get_attribute(std::string_view name) const {
        return get_attribute<ValueType>(get_attribute_id(name));
    }
    template <typename ValueType>
    const IndexedAttribute<ValueType, Index>& get_indexed_attribute(AttributeId id) const {
        check_access<ValueType>(id, true);
        return m_attributes->template read<IndexedAttribute<ValueType, Index>>(id);
    }
    template <typename ValueType>
    const IndexedAttribute<ValueType, Index>& get_indexed_attribute(std::string_view name) const {
        return get_indexed_attribute<ValueType>(get_attribute_id(name));
    }
    /// Writable access: storage shared with another mesh is copied first, so the reference is this mesh's alone.
    template <typename ValueType>
    Attribute<ValueType>& ref_attribute(AttributeId id) {
        check_access<ValueType>(id, false);
        return m_attributes->template write<Attribute<ValueType>>(id);
    }
    template <typename ValueType>
    Attribute<ValueType>& ref_attribute(std::string_view name) {
        return ref_attribute<ValueType>(get_attribute_id(name));
    }
    template <typename ValueType>
    IndexedAttribute<ValueType, Index>& ref_indexed_attribute(AttributeId id) {
        check_access<ValueType>(id, true);
        return m_attributes->template write<IndexedAttribute<ValueType, Index>>(id);
    }
    template <typename ValueType>
    IndexedAttribute<ValueType, Index>& ref_indexed_attribute(std::string_view name) {
        return ref_indexed_attribute<ValueType>(get_attribute_id(name));
    }

    /// Visits the live attributes in id order; one that the callback creates is visited too, unless it reuses a freed
    /// id below the current one.
    void seq_foreach_attribute_id(function_ref<void(AttributeId)> function) const;
    void seq_foreach_attribute_id(function_ref<void(std::string_view, AttributeId)> function) const;
    /// Calls `function` for every live attribute on the worker threads, each id exactly once. It may write the
    /// attribute it receives, and must not create, delete or rename attributes or write other slots.
    void par_foreach_attribute_id(function_ref<void(AttributeId)> function) const;
    void par_foreach_attribute_id(function_ref<void(std::string_view, AttributeId)> function) const;

    // Building.

    void add_vertex(std::initializer_list<Scalar> p) { add_vertex(std::span<const Scalar>(p.begin(), p.size())); }
    void add_vertex(std::span<const Scalar> p);
    /// Without coordinates the new vertices stand at the origin.
    void add_vertices(Index num_vertices, std::span<const Scalar> coordinates = {});
    void add_vertices(Index num_vertices, function_ref<void(Index, std::span<Scalar>)> set_vertex_coordinates);

    /// Vertex indices are not checked here: facets may be added before their vertices.
    void add_triangle(Index v0, Index v1, Index v2);
    void add_triangles(Index num_facets, std::span<const Index> facet_indices = {});
    void add_triangles(Index num_facets, function_ref<void(Index, std::span<Index>)> set_facets_indices);
    void add_quads(Index num_facets, std::span<const Index> facet_indices = {});
    void add_quads(Index num_facets, function_ref<void(Index, std::span<Index>)> set_facets_indices);
    void add_polygon(std::span<const Index> facet_indices);
    void add_polygon(std::initializer_list<Index> facet_indices) {
        add_polygon(std::span<const Index>(facet_indices.begin(), facet_indices.size()));
    }
    void add_polygons(Index num_facets, Index facet_size, std::span<const Index> facet_indices = {});
    void add_polygons(Index num_facets, Index facet_size,
                      function_ref<void(Index, std::span<Index>)> set_facets_indices);
    void add_hybrid(Index num_facets, function_ref<Index(Index)> facet_sizes,
                    function_ref<void(Index, std::span<Index>)> set_facets_indices);
    /// Gives back the spare storage of every attribute, under each attribute's shrink policy.
    void shrink_to_fit();

    // Wrapping caller memory. Nothing is copied: the attribute becomes a view of the buffer and the element counts are
    // set to match it. A writable span must outlive the mesh and every copy of the attribute; a shared span keeps
    // its owner alive and is read-only. Later growth, shrinking and writes follow the attribute's policies.

    AttributeId wrap_as_vertices(std::span<Scalar> vertices_view, Index num_vertices);
    AttributeId wrap_as_const_vertices(SharedSpan<const Scalar> shared_vertices, Index num_vertices);
    AttributeId wrap_as_facets(std::span<Index> facets_view, Index num_facets, Index vertex_per_facet);
    AttributeId wrap_as_const_facets(SharedSpan<const Index> shared_facets, Index num_facets, Index vertex_per_facet);
    /// Facet f starts at `offsets[f]`, which must not decrease and stays within the corners.
    AttributeId wrap_as_const_facets(SharedSpan<const Index> offsets, Index num_facets, SharedSpan<const Index> facets,
                                     Index num_corners);
    template <typename ValueType>
    AttributeId wrap_as_const_attribute(std::string_view name, AttributeElement element, AttributeUsage usage,
                                        size_t num_channels, SharedSpan<const ValueType> values);
    template <typename ValueType>
    AttributeId wrap_as_const_indexed_attribute(std::string_view name, AttributeUsage usage, size_t num_values,
                                                size_t num_channels, SharedSpan<const ValueType> values,
                                                SharedSpan<const Index> indices);

    // Removing. The remaining elements keep their order, every attribute is compacted in place, and element indices
    // stored in attributes are renumbered, those of removed elements becoming invalid.

    /// `facets_to_remove` must be strictly increasing and below the facet count. Vertices stay, even when isolated.
    void remove_facets(std::span<const Index> facets_to_remove);
    /// Asks `should_remove` once per facet, in order, before changing anything.
    void remove_facets(function_ref<bool(Index)> should_remove);
    /// Removes the selected vertices and every facet that uses one of them.
    void remove_vertices(function_ref<bool(Index)> should_remove);

    /// Reverses the corner order of the selected facets; corner data stays with its corners. Under `Flip` the
    /// normals, bitangents and tangent handedness of those facets are turned around too, and values of indexed
    /// attributes shared with unflipped facets are duplicated where that is safe. `should_flip` must answer the same
    /// way every time and may be called from several threads at once.
    void flip_facets(function_ref<bool(Index)> should_flip, AttributeFlipPolicy policy);

    // Elements.

    const Attribute<Scalar>& get_vertex_to_position() const {
        return read<Scalar>(m_reserved_ids.vertex_to_position());
    }
    Attribute<Scalar>& ref_vertex_to_position() { return write<Scalar>(m_reserved_ids.vertex_to_position()); }
    const Attribute<Index>& get_corner_to_vertex() const { return read<Index>(m_reserved_ids.corner_to_vertex()); }
    /// Refused while edge data exists, unless forced: edges would no longer match the facets.
    Attribute<Index>& ref_corner_to_vertex(AttributeRefPolicy policy = AttributeRefPolicy::ErrorIfHasEdges);

    std::span<const Scalar> get_position(Index v) const { return get_vertex_to_position().get_row(v); }
    std::span<Scalar> ref_position(Index v) { return ref_vertex_to_position().ref_row(v); }
    Index get_corner_vertex(Index c) const { return get_corner_to_vertex().get(c); }
    Index get_corner_facet(Index c) const {
        if (is_regular()) {
            check_corner(c);
            return c / m_vertex_per_facet;
        }
        return read<Index>(m_reserved_ids.corner_to_facet()).get(c);
    }
    Index get_corner_edge(Index c) const { return read<Index>(m_reserved_ids.corner_to_edge()).get(c); }
    Index get_facet_corner_begin(Index f) const {
        if (is_regular()) {
            check_facet(f);
            return f * m_vertex_per_facet;
        }
        return read<Index>(m_reserved_ids.facet_to_first_corner()).get(f);
    }
    Index get_facet_corner_end(Index f) const {
        if (is_regular()) {
            check_facet(f);
            return (f + 1) * m_vertex_per_facet;
        }
        if (f + 1 == m_num_facets) return static_cast<Index>(get_corner_to_vertex().get_num_elements());
        return read<Index>(m_reserved_ids.facet_to_first_corner()).get(f + 1);
    }
    Index get_facet_vertex(Index f, Index lv) const { return get_corner_vertex(get_facet_corner_begin(f) + lv); }
    std::span<const Index> get_facet_vertices(Index f) const {
        const Index begin = get_facet_corner_begin(f);
        return get_corner_to_vertex().get_element_range(begin, get_facet_corner_end(f) - begin);
    }
    Index get_vertex_per_facet() const;
    bool is_regular() const { return m_reserved_ids.facet_to_first_corner() == invalid_attribute_id(); }
    bool is_triangle_mesh() const { return is_regular_of_size(3); }
    bool is_quad_mesh() const { return is_regular_of_size(4); }

    // Edges and connectivity.

    /// Numbers every distinct unordered pair of consecutive facet vertices as an edge and chains the corners around
    /// edges and vertices. A non-empty `input_edges` is a flat list of vertex pairs that fixes the numbering. Changes
    /// nothing while edges exist.
    void initialize_edges(std::span<const Index> input_edges = {});
    void clear_edges();
    /// The vertex of the edge's first corner, then the next vertex of that corner's facet.
    std::array<Index, 2> get_edge_vertices(Index e) const;
    bool is_boundary_edge(Index e) const;
    /// Calls `function` for every corner of the vertex, the most recently added first.
    void foreach_corner_around_vertex(Index v, function_ref<void(Index)> function) const;
    /// Calls `function` for each corner's edge and the edge of the corner before it in its facet: most edges come
    /// twice.
    void foreach_edge_around_vertex(Index v, function_ref<void(Index)> function) const;
    /// Turns a hybrid mesh whose facets all have one size back into a regular mesh.
    void make_regular_if_uniform();

    /// The number of corners in the chain around an edge or a vertex; needs edge data.
    Index count_num_corners_around_edge(Index e) const;
    Index count_num_corners_around_vertex(Index v) const;

    /// The ids of the mesh's own attributes, in a fixed order; invalid where the attribute is absent.
    struct ReservedIds {
        std::array<AttributeId, 9> items;
        AttributeId vertex_to_position() const { return items[0]; }
        AttributeId corner_to_vertex() const { return items[1]; }
        AttributeId facet_to_first_corner() const { return items[2]; }
        AttributeId corner_to_facet() const { return items[3]; }
        AttributeId corner_to_edge() const { return items[4]; }
        AttributeId edge_to_first_corner() const { return items[5]; }
        AttributeId next_corner_around_edge() const { return items[6]; }
        AttributeId vertex_to_first_corner() const { return items[7]; }
        AttributeId next_corner_around_vertex() const { return items[8]; }
    };
    const ReservedIds& get_reserved_ids() const { return m_reserved_ids; }
    /// The element count that attributes of `element` have; 0 for Value, the corner count for Indexed.
    Index get_num_elements_internal(AttributeElement element) const;

private:
    struct Slot {
        std::string name;
        copy_on_write_ptr<AttributeBase> ptr;
    };

    /// The named slots of a mesh. Freed ids are reused, last freed first, so the table stays as small as the largest
    /// number of attributes held at once.
    class AttributeManager {
    public:
        AttributeId create_id(std::string_view name);
        AttributeId insert(std::string_view name, copy_on_write_ptr<AttributeBase> ptr);
        AttributeId get_id(std::string_view name) const {
            const auto found = m_names.find(name);
            return found == m_names.end() ? invalid_attribute_id() : found->second;
        }
        bool contains(std::string_view name) const { return m_names.find(name) != m_names.end(); }
        size_t erase(std::string_view name);
        void rename(std::string_view old_name, std::string_view new_name);
        size_t num_slots() const { return m_slots.size(); }
        const Slot& slot(AttributeId id) const {
            if (id >= m_slots.size()) internal::throw_invalid_subscript();
            return m_slots[id];
        }
        Slot& slot(AttributeId id) {
            if (id >= m_slots.size()) internal::throw_invalid_subscript();
            return m_slots[id];
        }
        /// Builds a `T` from `args` and registers it under `name` only once it is built, so a constructor that
        /// throws leaves the manager unchanged. The storage is shared with nothing.
        template <typename T, typename... Args>
        AttributeId create(std::string_view name, Args&&... args) {
            internal::shared_ptr<AttributeBase> object(new T(std::forward<Args>(args)...));
            return insert(name, copy_on_write_ptr<AttributeBase>(std::move(object)));
        }
        /// A freed slot holds nothing to read: that is refused rather than dereferenced.
        const AttributeBase& read(AttributeId id) const;
        /// The stored attribute as `T`, its real class.
        template <typename T>
        const T& read(AttributeId id) const {
            return static_cast<const T&>(read(id));
        }
        /// The stored attribute as `T`, its real class, first made this slot's own when another holder shares it.
        template <typename T>
        T& write(AttributeId id) {
            return slot(id).ptr.template write<T>();
        }
        /// One more holder of the slot's storage.
        copy_on_write_ptr<AttributeBase> share(AttributeId id) const { return slot(id).ptr; }
        /// Moves the storage out; the slot keeps its name and its entry in the name map.
        copy_on_write_ptr<AttributeBase> take(AttributeId id) { return std::move(slot(id).ptr); }

    private:
        std::map<std::string, AttributeId, std::less<>> m_names;
        std::vector<Slot> m_slots;
        std::vector<AttributeId> m_free_ids;
    };

    /// `stripped_copy` for an lvalue `other`, `stripped_move` for an rvalue.
    template <typename Mesh>
    static SurfaceMesh stripped(Mesh&& other);

    template <typename ValueType>
    AttributeId create_attribute_internal(std::string_view name, AttributeElement element, AttributeUsage usage,
                                          size_t num_channels, std::span<const ValueType> initial_values = {},
                                          std::span<const Index> initial_indices = {});
    template <typename ValueType>
    void apply_reserved_default_value(std::string_view name);
    template <typename ValueType>
    void check_access(AttributeId id, bool indexed) const;

    template <typename ValueType>
    const Attribute<ValueType>& read(AttributeId id) const {
        return m_attributes->template read<Attribute<ValueType>>(id);
    }
    template <typename ValueType>
    Attribute<ValueType>& write(AttributeId id) {
        return m_attributes->template write<Attribute<ValueType>>(id);
    }
    bool is_regular_of_size(Index size) const {
        return is_regular() && (get_corner_to_vertex().get_num_elements() == 0 || m_vertex_per_facet == size);
    }
    void check_corner(Index c) const {
        if (c >= m_num_corners) element_out_of_range("Corner", c, m_num_corners);
    }
    void check_facet(Index f) const {
        if (f >= m_num_facets) element_out_of_range("Facet", f, m_num_facets);
    }
    [[noreturn]] static void element_out_of_range(std::string_view kind, Index index, Index count);

    std::span<Index> reserve_indices_internal(Index num_facets, Index facet_size);
    std::span<Index> reserve_indices_internal(Index num_facets, function_ref<Index(Index)> facet_sizes);
    void compute_corner_to_facet_internal(Index first, Index last);
    using EdgePairs = function_ref<std::array<Index, 2>(Index)>;
    void initialize_edges_internal(Index num_user_edges, const EdgePairs* user_edges);
    void update_edges_range_internal(Index first_facet, Index end_facet, Index num_user_edges = 0,
                                     const EdgePairs* user_edges = nullptr);
    /// The corner before `c` in its facet.
    Index previous_corner_in_facet(Index c) const;
    /// Refuses facets that name vertices the mesh does not have before connectivity is written for them.
    void check_facet_vertices(Index first_facet, Index end_facet) const;
    void resize_vertices_internal(Index num_vertices);
    void resize_facets_internal(Index num_facets);
    void resize_corners_internal(Index num_corners);

    /// Sizes every attribute of `element` to `num_elements`; for corners, the index tables of indexed attributes too.
    void resize_element_attributes_internal(AttributeElement element, Index num_elements);
    void shrink_attributes_internal();

    using IndexMap = function_ref<Index(Index)>;
    enum class CornerRenumbering : uint8_t { Compaction = 0, Flip = 1 };
    /// Moves row i of every attribute of `element` to row `old_to_new(i)`, for a compaction map.
    void move_element_rows_internal(AttributeElement element, Index num_elements, IndexMap old_to_new);
    void move_corner_rows_internal(IndexMap old_to_new, CornerRenumbering mode, std::span<const Index> edge_shift);
    /// Rewrites the stored indices of every index attribute of `usage`. In flip mode the edge tables follow the
    /// shifted map. The facet offsets are left to the caller, as a facet without corners has no corner to map.
    void renumber_index_attributes_internal(AttributeUsage usage, Index num_elements, IndexMap old_to_new,
                                            CornerRenumbering mode = CornerRenumbering::Compaction,
                                            std::span<const Index> edge_shift = {});
    static void update_element_index(Attribute<Index>& attribute, AttributeUsage usage, Index num_elems,
                                     IndexMap old_to_new);
    void reindex_corners_internal(IndexMap old_to_new, CornerRenumbering mode);
    /// Unlinks the corners that `old_to_new` removes from one kind of corner chain.
    void repair_chains_internal(AttributeId first_corner, AttributeId next_corner, IndexMap old_to_new);
    struct RemovedCounts {
        Index num_corners;
        Index num_edges;
    };
    RemovedCounts remove_facets_internal(std::span<const Index> old_to_new_facets);
    bool indexed_attributes_need_reorientation() const;
    void check_wrappable_facets() const;
    /// Deletes one of the mesh's own tables, found by its id whatever name it has been given since, and forgets it.
    void delete_reserved_attribute_internal(std::string_view reserved_name);
    /// Makes the mesh regular, `vertex_per_facet` corners to a facet; `wrap_corners` is given the corner table and the
    /// number of corners, and points the table at the caller's memory.
    AttributeId wrap_regular_facets_internal(Index num_facets, Index vertex_per_facet,
                                             function_ref<void(Attribute<Index>&, Index)> wrap_corners);
    /// Makes the mesh hybrid over the caller's offsets and corner table, read-only.
    AttributeId wrap_as_facets_internal(SharedSpan<const Index> offsets, Index num_facets,
                                        SharedSpan<const Index> facets, Index num_corners);
    template <typename ValueType>
    AttributeId wrap_as_attribute_internal(std::string_view name, AttributeElement element, AttributeUsage usage,
                                           size_t num_values, size_t num_channels, SharedSpan<const ValueType> values,
                                           SharedSpan<const Index> indices);
    void remove_mapped_facets(std::span<const Index> old_to_new_facets, Index num_kept);

    Index m_num_vertices = 0;
    Index m_num_facets = 0;
    Index m_num_corners = 0;
    Index m_num_edges = 0;
    uint32_t m_dimension = 3;
    /// Corners per facet while all facets have one size; 0 before the first facet and while the mesh is hybrid.
    uint32_t m_vertex_per_facet = 0;
    std::unique_ptr<AttributeManager> m_attributes;
    ReservedIds m_reserved_ids;
};

extern template class SurfaceMesh<float, uint32_t>;

} // namespace veltrix
