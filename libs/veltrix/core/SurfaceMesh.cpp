/*
 * Mesh data, positions and corner vertices included, lives in attributes that sit in numbered
 * slots, found by name or by id. The mesh remembers its own tables by id in `m_reserved_ids`.
 * Adding elements first computes and tests the new counts, then resizes the attributes of that
 * element, then fills the new rows and finally updates the edges. Facets of one size need no
 * offset table; the first facet of a different size creates one, and the mesh is hybrid from then
 * on. Walks over all attributes turn the stored value type code back into a C++ type through
 * `visit_value_type`.
 */
#include "libs/veltrix/core/SurfaceMesh.h"

#include <algorithm>
#include <ranges>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace internal {
void throw_invalid_subscript() {
    throw std::out_of_range("invalid vector subscript");
}
void unsupported_value_type(AttributeValueType code) {
    throw Error(fmt::format("Unsupported value type code {}", code));
}
} // namespace internal

namespace {

/// The names of the mesh's own attributes, in the order of `ReservedIds`.
constexpr std::array<std::string_view, 9> kReservedNames{
    "$vertex_to_position",      "$corner_to_vertex",       "$facet_to_first_corner",
    "$corner_to_facet",         "$corner_to_edge",         "$edge_to_first_corner",
    "$next_corner_around_edge", "$vertex_to_first_corner", "$next_corner_around_vertex",
};
// Positions in `kReservedNames` that are used by name below. The order carries meaning:
// `apply_reserved_default_value` gives entries up to `CornerToVertex` a default of 0 and later
// ones an invalid index.
enum ReservedEntry : size_t {
    VertexToPosition,
    CornerToVertex,
    FacetToFirstCorner,
    CornerToFacet,
};

/// The entry of a reserved name, or the table's size for any other name.
size_t reserved_entry(std::string_view name) {
    // A failed search yields the end iterator, hence 9, which callers compare with
    // `kReservedNames.size()`.
    return static_cast<size_t>(std::find(kReservedNames.begin(), kReservedNames.end(), name) - kReservedNames.begin());
}

[[noreturn]] void throw_not_reserved(std::string_view name) {
    throw Error(fmt::format("Attribute name '{}' is not a valid reserved attribute name", name));
}

} // namespace

// Attribute manager.

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::AttributeManager::create_id(std::string_view name) {
    if (contains(name)) VELTRIX_ASSERT_MSG(false, fmt::format("Attribute '{}' already exist!", name));
    AttributeId id;
    // The id freed last is handed out first. An id kept after its attribute was deleted may
    // therefore come to denote another attribute.
    if (!m_free_ids.empty()) {
        id = m_free_ids.back();
        m_free_ids.pop_back();
    } else {
        // The cast is made before the slot is added, so a count that the id type cannot hold is
        // refused with the slots unchanged.
        id = safe_cast<AttributeId>(m_slots.size());
        m_slots.emplace_back();
    }
    m_names.emplace(std::string(name), id);
    return id;
}

// The name is claimed first, which refuses a duplicate before the slot is written. The pointer may
// be a new attribute or one shared with another mesh.
template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::AttributeManager::insert(std::string_view name, copy_on_write_ptr<AttributeBase> ptr) {
    const AttributeId id = create_id(name);
    m_slots[id].name = name;
    m_slots[id].ptr = std::move(ptr);
    return id;
}

// Returns how many attributes were removed, 0 or 1. The slot itself stays, emptied and queued for
// reuse, because removing it would shift the ids of the attributes after it.
template <typename S, typename I>
size_t SurfaceMesh<S, I>::AttributeManager::erase(std::string_view name) {
    const auto found = m_names.find(name);
    if (found == m_names.end()) return 0;
    m_free_ids.push_back(found->second);
    m_slots[found->second].name.clear();
    m_slots[found->second].ptr.reset();
    m_names.erase(found);
    return 1;
}

// The attribute keeps its slot and id, so ids held by callers and by `m_reserved_ids` still reach
// it under the new name. Both names are tested before either the map or the slot changes.
template <typename S, typename I>
void SurfaceMesh<S, I>::AttributeManager::rename(std::string_view old_name, std::string_view new_name) {
    const auto found = m_names.find(old_name);
    if (found == m_names.end()) throw Error(fmt::format("Source attribute '{}' does not exist", old_name));
    if (contains(new_name)) throw Error(fmt::format("Target attribute '{}' already exist", new_name));
    const AttributeId id = found->second;
    m_names.erase(found);
    m_names.emplace(std::string(new_name), id);
    m_slots[id].name = new_name;
}

template <typename S, typename I>
const AttributeBase& SurfaceMesh<S, I>::AttributeManager::read(AttributeId id) const {
    const Slot& entry = slot(id);
    // A slot whose attribute was deleted has a null pointer until the id is reused.
    if (!entry.ptr) throw Error(fmt::format("Attribute id {} is not in use", id));
    return *entry.ptr.get();
}

// Construction and lifetime.

template <typename S, typename I>
SurfaceMesh<S, I>::SurfaceMesh(uint32_t dimension)
    : m_dimension(dimension), m_attributes(std::make_unique<AttributeManager>()) {
    // An invalid id means that the mesh lacks the table. A new mesh has just positions and corner
    // vertices; the offset table is added on demand by `reserve_indices_internal`.
    m_reserved_ids.items.fill(invalid_attribute_id());
    // Tested before the position table is made, since that table takes the dimension as its
    // channel count.
    VELTRIX_ASSERT_MSG(m_dimension > 0, "Vertex dimension must be > 0");
    m_reserved_ids.items[VertexToPosition] = create_attribute_internal<S>(
        kReservedNames[VertexToPosition], AttributeElement::Vertex, AttributeUsage::Position, m_dimension);
    m_reserved_ids.items[CornerToVertex] = create_attribute_internal<I>(
        kReservedNames[CornerToVertex], AttributeElement::Corner, AttributeUsage::VertexIndex, 1);
}

template <typename S, typename I>
SurfaceMesh<S, I>::~SurfaceMesh() = default;

// The manager and the reserved ids are copied together, so an id means the same attribute in both
// meshes. A moved-from mesh, whose manager is null, can be copied and gives another mesh without a
// manager.
template <typename S, typename I>
SurfaceMesh<S, I>::SurfaceMesh(const SurfaceMesh& other)
    : m_num_vertices(other.m_num_vertices),
      m_num_facets(other.m_num_facets),
      m_num_corners(other.m_num_corners),
      m_num_edges(other.m_num_edges),
      m_dimension(other.m_dimension),
      m_vertex_per_facet(other.m_vertex_per_facet),
      m_attributes(other.m_attributes ? std::make_unique<AttributeManager>(*other.m_attributes) : nullptr),
      m_reserved_ids(other.m_reserved_ids) {}

// Just the manager changes hands. The source keeps its counts but has a null manager, so it must
// be assigned to before its attributes are used again.
template <typename S, typename I>
SurfaceMesh<S, I>::SurfaceMesh(SurfaceMesh&& other) noexcept
    : m_num_vertices(other.m_num_vertices),
      m_num_facets(other.m_num_facets),
      m_num_corners(other.m_num_corners),
      m_num_edges(other.m_num_edges),
      m_dimension(other.m_dimension),
      m_vertex_per_facet(other.m_vertex_per_facet),
      m_attributes(std::move(other.m_attributes)),
      m_reserved_ids(other.m_reserved_ids) {}

template <typename S, typename I>
SurfaceMesh<S, I>& SurfaceMesh<S, I>::operator=(const SurfaceMesh& other) {
    // A moved-from mesh has no manager to copy and is refused before anything here changes.
    VELTRIX_ASSERT(other.m_attributes != nullptr);
    // Built before the old manager goes, so that assigning a mesh to itself changes nothing.
    auto attributes = std::make_unique<AttributeManager>(*other.m_attributes);
    // The counts change once the manager's copy exists, so a failed allocation leaves this mesh as
    // it was.
    m_num_vertices = other.m_num_vertices;
    m_num_facets = other.m_num_facets;
    m_num_corners = other.m_num_corners;
    m_num_edges = other.m_num_edges;
    m_dimension = other.m_dimension;
    m_vertex_per_facet = other.m_vertex_per_facet;
    m_reserved_ids = other.m_reserved_ids;
    m_attributes = std::move(attributes);
    return *this;
}

template <typename S, typename I>
SurfaceMesh<S, I>& SurfaceMesh<S, I>::operator=(SurfaceMesh&& other) noexcept {
    if (this == &other) return *this;
    m_num_vertices = other.m_num_vertices;
    m_num_facets = other.m_num_facets;
    m_num_corners = other.m_num_corners;
    m_num_edges = other.m_num_edges;
    m_dimension = other.m_dimension;
    m_vertex_per_facet = other.m_vertex_per_facet;
    m_reserved_ids = other.m_reserved_ids;
    m_attributes = std::move(other.m_attributes);
    return *this;
}

// Builds a mesh with the same counts that holds the reserved tables alone. The ids are assigned
// afresh in the order of `kReservedNames`, so an id from the source must not be used on the
// result.
template <typename S, typename I>
template <typename Mesh>
SurfaceMesh<S, I> SurfaceMesh<S, I>::stripped(Mesh&& other) {
    // The source's own value types are the mesh's, so its tables are taken over as they are.
    const auto take = [&other](AttributeId id) {
        // For an lvalue, `Mesh` is deduced as a reference and `Mesh&&` collapses to an lvalue
        // reference, which selects sharing. An rvalue keeps `Mesh&&` and gives its tables up.
        if constexpr (std::is_rvalue_reference_v<Mesh&&>)
            return other.m_attributes->take(id);
        else
            return other.m_attributes->share(id);
    };
    SurfaceMesh result(other.m_dimension);
    // The constructor has already made two empty tables. A new manager drops them, which frees
    // their names for the source's tables; the loop below overwrites the ids that the constructor
    // recorded.
    result.m_attributes = std::make_unique<AttributeManager>();
    result.m_num_vertices = other.m_num_vertices;
    result.m_num_facets = other.m_num_facets;
    result.m_num_corners = other.m_num_corners;
    result.m_num_edges = other.m_num_edges;
    result.m_vertex_per_facet = other.m_vertex_per_facet;
    for (size_t entry = 0; entry < kReservedNames.size(); ++entry) {
        const AttributeId id = other.m_reserved_ids.items[entry];
        // The table goes in under its reserved name even if the source had renamed it, because it
        // is looked up by id. A table the source lacks stays invalid.
        result.m_reserved_ids.items[entry] = id == invalid_attribute_id()
                                                 ? invalid_attribute_id()
                                                 : result.m_attributes->insert(kReservedNames[entry], take(id));
    }
    return result;
}

template <typename S, typename I>
SurfaceMesh<S, I> SurfaceMesh<S, I>::stripped_copy(const SurfaceMesh& other) {
    return stripped(other);
}

template <typename S, typename I>
SurfaceMesh<S, I> SurfaceMesh<S, I>::stripped_move(SurfaceMesh&& other) {
    return stripped(std::move(other));
}

// An indexed attribute counts as corners because it stores one index for each; its value rows are
// a separate number. A `Value` attribute belongs to no element, so its count is 0.
template <typename S, typename I>
I SurfaceMesh<S, I>::get_num_elements_internal(AttributeElement element) const {
    switch (element) {
        case AttributeElement::Vertex: return m_num_vertices;
        case AttributeElement::Facet: return m_num_facets;
        case AttributeElement::Edge: return m_num_edges;
        case AttributeElement::Corner:
        case AttributeElement::Indexed: return m_num_corners;
        case AttributeElement::Value: return 0;
    }
    VELTRIX_ASSERT_MSG(false, "Invalid element type");
    return 0;
}

template <typename S, typename I>
void SurfaceMesh<S, I>::element_out_of_range(std::string_view kind, I index, I count) {
    throw Error(fmt::format("{} index {} is out of range: the mesh has {}", kind, index, count));
}

// Creating and finding attributes.

template <typename S, typename I>
template <typename ValueType>
AttributeId SurfaceMesh<S, I>::create_attribute(std::string_view name, AttributeElement element, AttributeUsage usage,
                                                size_t num_channels, std::span<const ValueType> initial_values,
                                                std::span<const I> initial_indices, AttributeCreatePolicy policy) {
    // The policy governs the `$` prefix as a whole. Under another policy the name goes on to the
    // internal function, where a plain attribute may use `$` only with one of the nine known
    // names.
    if (policy == AttributeCreatePolicy::ErrorIfReserved)
        VELTRIX_ASSERT_MSG(!starts_with(name, "$"), fmt::format("Attribute name is reserved: {}", name));
    return create_attribute_internal<ValueType>(name, element, usage, num_channels, initial_values, initial_indices);
}

template <typename S, typename I>
template <typename ValueType>
AttributeId SurfaceMesh<S, I>::create_attribute_internal(std::string_view name, AttributeElement element,
                                                         AttributeUsage usage, size_t num_channels,
                                                         std::span<const ValueType> initial_values,
                                                         std::span<const I> initial_indices) {
    // The usage restricts the shape. With dimension 3 a position needs exactly 3 channels, while a
    // normal, tangent or bitangent may have 3 or 4.
    switch (usage) {
        case AttributeUsage::Position:
            VELTRIX_ASSERT_MSG(num_channels == get_dimension(),
                               fmt::format("Invalid number of channels for {} attribute: should be {}.",
                                           to_string(usage), get_dimension()));
            break;
        case AttributeUsage::Normal:
        case AttributeUsage::Tangent:
        case AttributeUsage::Bitangent:
            VELTRIX_ASSERT_MSG(num_channels == get_dimension() || num_channels == get_dimension() + 1,
                               fmt::format("Invalid number of channels for {} attribute: should be {} or {} + 1.",
                                           to_string(usage), get_dimension(), get_dimension()));
            break;
        case AttributeUsage::VertexIndex:
        case AttributeUsage::FacetIndex:
        case AttributeUsage::CornerIndex:
        // Index usages demand the mesh's own index type, so a signed type of the same width is
        // refused. The inner parentheses keep the comma in the template arguments from splitting
        // the macro's argument.
        case AttributeUsage::EdgeIndex: VELTRIX_ASSERT((std::is_same_v<ValueType, Index>)); break;
        default: break;
    }

    // Every test, the attribute's own constructor included, runs before the name is registered, so a refused
    // attribute leaves nothing behind. Constructing first also refuses a channel count of 0 before any division.
    if (element == AttributeElement::Indexed) {
        internal::shared_ptr<AttributeBase> object(new IndexedAttribute<ValueType, I>(usage, num_channels));
        auto& attribute = static_cast<IndexedAttribute<ValueType, I>&>(*object);
        const size_t num_corners = m_num_corners;
        // The number of value rows is free, since corners refer to them by index: with 2 channels,
        // 10 numbers make 5 rows and 9 are refused. The indices, when given, must be one for each
        // corner.
        VELTRIX_ASSERT(initial_values.size() % num_channels == 0);
        VELTRIX_ASSERT(initial_indices.empty() || initial_indices.size() == num_corners);
        if (!initial_values.empty()) attribute.values().insert_elements(initial_values);
        // Without indices the buffer still gets an entry for each corner, because later corner
        // resizes expect it to match the corner count.
        if (!initial_indices.empty())
            attribute.indices().insert_elements(initial_indices);
        else
            attribute.indices().insert_elements(num_corners);
        return m_attributes->insert(name, copy_on_write_ptr<AttributeBase>(std::move(object)));
    }

    const size_t num_elements = get_num_elements_internal(element);
    const bool isValue = element == AttributeElement::Value;
    // A plain attribute takes either no values or exactly one row for each element: 4 vertices
    // with 3 channels need 12 numbers. A `Value` attribute is exempt, as its element count of 0
    // would refuse any data.
    if (!isValue) VELTRIX_ASSERT(initial_values.empty() || initial_values.size() == num_elements * num_channels);
    VELTRIX_ASSERT_MSG(initial_indices.empty(), "Cannot provide non-empty index buffer for non-indexed attribute");
    // `apply_reserved_default_value` makes the same test, but after registration; here an unknown
    // `$` name is turned away while nothing has been stored.
    if (starts_with(name, "$") && reserved_entry(name) == kReservedNames.size()) throw_not_reserved(name);
    if (isValue) {
        // A Value attribute takes its values before its name is registered, so that its own test of their count
        // refuses them with nothing left behind. It has no elements for a default to fill.
        internal::shared_ptr<AttributeBase> object(new Attribute<ValueType>(element, usage, num_channels));
        static_cast<Attribute<ValueType>&>(*object).insert_elements(initial_values);
        const AttributeId id = m_attributes->insert(name, copy_on_write_ptr<AttributeBase>(std::move(object)));
        apply_reserved_default_value<ValueType>(name);
        return id;
    }
    // Nothing below can refuse: the default is set before the new elements are filled with it.
    const AttributeId id = m_attributes->template create<Attribute<ValueType>>(name, element, usage, num_channels);
    apply_reserved_default_value<ValueType>(name);
    auto& attribute = write<ValueType>(id);
    if (!initial_values.empty())
        attribute.insert_elements(initial_values);
    else
        attribute.insert_elements(num_elements);
    return id;
}

// Does nothing for a name without the `$` prefix, except that the name must exist. The attribute
// must hold `ValueType` and must not be indexed.
template <typename S, typename I>
template <typename ValueType>
void SurfaceMesh<S, I>::apply_reserved_default_value(std::string_view name) {
    const AttributeId id = get_attribute_id(name);
    if (!starts_with(name, "$")) return;
    const size_t entry = reserved_entry(name);
    if (entry == kReservedNames.size()) throw_not_reserved(name);
    // Positions and corner vertices default to 0, so a corner not yet filled refers to vertex 0.
    // The other seven tables default to the invalid index, which ends a corner chain in
    // `count_chain`.
    ref_attribute<ValueType>(id).set_default_value(entry <= CornerToVertex ? ValueType{0} : invalid<ValueType>());
}

namespace {
[[noreturn]] void wrong_value_type(std::string_view name, std::string_view type) {
    throw Error(fmt::format("Attribute '{}' does not hold values of type {}", name, type));
}
[[noreturn]] void wrong_kind(std::string_view name, bool indexedRequested) {
    if (indexedRequested) throw Error(fmt::format("Attribute '{}' is not indexed", name));
    throw Error(fmt::format("Attribute '{}' is indexed", name));
}
} // namespace

// `indexed` states which kind the caller expects, and both a plain attribute requested as indexed
// and the reverse are refused. An unused id already fails in `read`, so the name in the message
// comes from a slot in use.
template <typename S, typename I>
template <typename ValueType>
void SurfaceMesh<S, I>::check_access(AttributeId id, bool indexed) const {
    const AttributeBase& base = m_attributes->read(id);
    if (base.get_value_type() != attribute_value_type_code<ValueType>)
        wrong_value_type(m_attributes->slot(id).name, value_type_name<ValueType>());
    if ((base.get_element_type() == AttributeElement::Indexed) != indexed)
        wrong_kind(m_attributes->slot(id).name, indexed);
}

// The manager reports an unknown name as an invalid id; this turns that into an error, so callers
// can use the result without testing it.
template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::get_attribute_id(std::string_view name) const {
    const AttributeId id = m_attributes->get_id(name);
    if (id == invalid_attribute_id()) throw Error(fmt::format("Attribute '{}' does not exist.", name));
    return id;
}

// Shares the source's table under a new name in this mesh instead of building one. An empty
// `source_name` means the same name in both meshes.
template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::create_attribute_from(std::string_view name, const SurfaceMesh& source,
                                                     std::string_view source_name) {
    VELTRIX_ASSERT_MSG(!starts_with(name, "$"), fmt::format("Attribute name is reserved: {}", name));
    if (source_name.empty()) source_name = name;
    const AttributeId sourceId = source.get_attribute_id(source_name);
    const AttributeElement element = source.get_attribute_base(sourceId).get_element_type();
    const I source_num_elements = source.get_num_elements_internal(element);
    const I target_num_elements = get_num_elements_internal(element);
    // The shared table is not resized, so its row count must already fit. Indexed attributes are
    // compared by corners, and `Value` attributes pass whatever their length, since both counts
    // are 0.
    VELTRIX_ASSERT(source_num_elements == target_num_elements);
    return m_attributes->insert(name, source.m_attributes->share(sourceId));
}

// The source is this mesh itself, so the element counts agree by construction and the two names
// start out sharing one table.
template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::duplicate_attribute(std::string_view old_name, std::string_view new_name) {
    VELTRIX_ASSERT_MSG(!starts_with(new_name, "$"), fmt::format("Attribute name is reserved: {}", new_name));
    return create_attribute_from(new_name, *this, old_name);
}

// Just the new name is barred from the `$` prefix. A reserved table may be renamed, and the mesh
// goes on using it because `m_reserved_ids` records its id.
template <typename S, typename I>
void SurfaceMesh<S, I>::rename_attribute(std::string_view old_name, std::string_view new_name) {
    VELTRIX_ASSERT_MSG(!starts_with(new_name, "$"), fmt::format("Attribute name is reserved: {}", new_name));
    m_attributes->rename(old_name, new_name);
}

namespace {
void refuse_reserved_without_force() {
    throw Error("Cannot delete a reserved attribute without the force=true option.");
}
} // namespace

// Removing a reserved table takes `Force` and a name among the known nine. A missing attribute is
// an error here, unlike in `delete_reserved_attribute_internal`.
template <typename S, typename I>
void SurfaceMesh<S, I>::delete_attribute(std::string_view name, AttributeDeletePolicy policy) {
    if (starts_with(name, "$")) {
        if (policy != AttributeDeletePolicy::Force) refuse_reserved_without_force();
        if (reserved_entry(name) == kReservedNames.size()) throw_not_reserved(name);
    }
    // The id is looked up before the erase, which removes the name it is found by; the reserved
    // ids are cleared with it afterwards.
    const AttributeId id = m_attributes->get_id(name);
    const size_t num_deleted = m_attributes->erase(name);
    VELTRIX_ASSERT_MSG(num_deleted == 1, fmt::format("Attribute {} does not exist", name));
    // The mesh holds its tables by id, and forgets the one whose slot is freed, whatever name it has now. A reserved
    // name freed by renaming the table, or taken since by another attribute, does not make the mesh forget the table.
    std::ranges::replace(m_reserved_ids.items, id, invalid_attribute_id());
}

// Finds the table through its recorded id, not through the name given, so a renamed table is
// removed and an unrelated attribute that has taken the name is not. A table that is already
// absent is no error.
template <typename S, typename I>
void SurfaceMesh<S, I>::delete_reserved_attribute_internal(std::string_view reserved_name) {
    const size_t entry = reserved_entry(reserved_name);
    VELTRIX_ASSERT(entry < kReservedNames.size());
    AttributeId& id = m_reserved_ids.items[entry];
    if (id == invalid_attribute_id()) return;
    // `erase` clears the slot's own name, so it is given a copy rather than a view of the string
    // it is about to empty.
    const std::string name(m_attributes->slot(id).name);
    m_attributes->erase(name);
    id = invalid_attribute_id();
}

namespace {
/// The export policy's refusal, tested before anything changes.
template <typename ValueType>
void check_exportable(const Attribute<ValueType>& attribute, AttributeExportPolicy policy) {
    // An attribute that is not external passes whatever the policy. For an external one,
    // `ErrorIfExternal` and any value numbered above it are refused, so a policy added after it
    // would need handling here.
    if (!attribute.is_external()) return;
    if (policy == AttributeExportPolicy::ErrorIfExternal)
        throw Error("Cannot export an Attribute pointing to an external buffer");
    if (static_cast<uint8_t>(policy) > static_cast<uint8_t>(AttributeExportPolicy::ErrorIfExternal))
        throw Error("Unsupported policy");
}
} // namespace

// All tests of name, type, kind and policies come before the move. Once the contents have moved
// into the exported object the mesh no longer has them, and a refusal could not leave the
// attribute in place.
template <typename S, typename I>
template <typename ValueType>
std::shared_ptr<Attribute<ValueType>> SurfaceMesh<S, I>::delete_and_export_attribute(
    std::string_view name, AttributeDeletePolicy delete_policy, AttributeExportPolicy export_policy) {
    const AttributeId id = get_attribute_id(name);
    check_access<ValueType>(id, false);
    if (starts_with(name, "$")) {
        if (delete_policy != AttributeDeletePolicy::Force) refuse_reserved_without_force();
        if (reserved_entry(name) == kReservedNames.size()) throw_not_reserved(name);
    }
    check_exportable(read<ValueType>(id), export_policy);
    auto exported = std::make_shared<Attribute<ValueType>>(std::move(write<ValueType>(id)));
    // Drops the moved-from attribute at once. The name and id remain registered until
    // `delete_attribute` releases them, and in between the walks over attributes skip the slot
    // because its pointer is null.
    m_attributes->slot(id).ptr.reset();
    exported->apply_export_policy(export_policy);
    delete_attribute(name, delete_policy);
    return exported;
}

// Works like the plain export, but values and indices are two buffers, and either may be external.
// Both are tested first and the policy is applied to each. There is no delete policy to pass, so
// `$` names are always refused.
template <typename S, typename I>
template <typename ValueType>
std::shared_ptr<IndexedAttribute<ValueType, I>> SurfaceMesh<S, I>::delete_and_export_indexed_attribute(
    std::string_view name, AttributeExportPolicy export_policy) {
    const AttributeId id = get_attribute_id(name);
    check_access<ValueType>(id, true);
    if (starts_with(name, "$")) refuse_reserved_without_force();
    const auto& stored = m_attributes->template read<IndexedAttribute<ValueType, I>>(id);
    check_exportable(stored.values(), export_policy);
    check_exportable(stored.indices(), export_policy);
    auto exported = std::make_shared<IndexedAttribute<ValueType, I>>(
        std::move(m_attributes->template write<IndexedAttribute<ValueType, I>>(id)));
    m_attributes->slot(id).ptr.reset();
    exported->values().apply_export_policy(export_policy);
    exported->indices().apply_export_policy(export_policy);
    delete_attribute(name);
    return exported;
}

// Visits in order of id and skips freed slots. The slot count is read again on each turn, so an
// attribute that the function puts in a new slot is visited as well.
template <typename S, typename I>
void SurfaceMesh<S, I>::seq_foreach_attribute_id(function_ref<void(AttributeId)> function) const {
    for (AttributeId id = 0; id < m_attributes->num_slots(); ++id)
        if (m_attributes->slot(id).ptr) function(id);
}

// The name passed on is the slot's own string. A function that collects names for a later deletion
// must copy them, since deletion clears that string.
template <typename S, typename I>
void SurfaceMesh<S, I>::seq_foreach_attribute_id(function_ref<void(std::string_view, AttributeId)> function) const {
    for (AttributeId id = 0; id < m_attributes->num_slots(); ++id)
        if (m_attributes->slot(id).ptr) function(m_attributes->slot(id).name, id);
}

// The calls may run at the same time, so the function should write to its own attribute alone. It
// must not create, delete or rename attributes, because those change the slots, the names and the
// free ids that the calls share.
template <typename S, typename I>
void SurfaceMesh<S, I>::par_foreach_attribute_id(function_ref<void(AttributeId)> function) const {
    parallel_for(m_attributes->num_slots(), [&](size_t i) {
        const auto id = static_cast<AttributeId>(i);
        if (m_attributes->slot(id).ptr) function(id);
    });
}

template <typename S, typename I>
void SurfaceMesh<S, I>::par_foreach_attribute_id(function_ref<void(std::string_view, AttributeId)> function) const {
    parallel_for(m_attributes->num_slots(), [&](size_t i) {
        const auto id = static_cast<AttributeId>(i);
        if (m_attributes->slot(id).ptr) function(m_attributes->slot(id).name, id);
    });
}

// Growing and walking attributes.

template <typename S, typename I>
void SurfaceMesh<S, I>::resize_element_attributes_internal(AttributeElement element, I num_elements) {
    // Indexed attributes report `Indexed` and not `Corner` as their element, so the general pass
    // below would miss them. Their index buffers follow the corner count, while their value rows
    // are left alone.
    if (element == AttributeElement::Corner) {
        seq_foreach_attribute_id([&](AttributeId id) {
            const AttributeBase& base = get_attribute_base(id);
            if (base.get_element_type() != AttributeElement::Indexed) return;
            internal::visit_value_type(base.get_value_type(), [&](auto value) {
                ref_indexed_attribute<decltype(value)>(id).indices().resize_elements(num_elements);
            });
        });
    }
    seq_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        if (base.get_element_type() != element) return;
        // `value` serves just to carry the stored type into the lambda; its contents are not used.
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            ref_attribute<decltype(value)>(id).resize_elements(num_elements);
        });
    });
}

template <typename S, typename I>
void SurfaceMesh<S, I>::shrink_attributes_internal() {
    seq_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            // An indexed attribute has two buffers to shrink and must be reached through its own
            // accessor, since the plain one refuses indexed attributes.
            if (base.get_element_type() == AttributeElement::Indexed) {
                auto& attribute = ref_indexed_attribute<ValueType>(id);
                attribute.values().shrink_to_fit();
                attribute.indices().shrink_to_fit();
            } else {
                ref_attribute<ValueType>(id).shrink_to_fit();
            }
        });
    });
}

template <typename S, typename I>
void SurfaceMesh<S, I>::shrink_to_fit() {
    shrink_attributes_internal();
}

// Sets the count and resizes the vertex attributes together, so that each keeps one row for each
// vertex. The facet and corner versions below keep the same rule.
template <typename S, typename I>
void SurfaceMesh<S, I>::resize_vertices_internal(I num_vertices) {
    m_num_vertices = num_vertices;
    resize_element_attributes_internal(AttributeElement::Vertex, num_vertices);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::resize_facets_internal(I num_facets) {
    m_num_facets = num_facets;
    resize_element_attributes_internal(AttributeElement::Facet, num_facets);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::resize_corners_internal(I num_corners) {
    m_num_corners = num_corners;
    resize_element_attributes_internal(AttributeElement::Corner, num_corners);
}

// Adding vertices and facets. Counts are summed in 64 bits and refused when the index type cannot hold them.

template <typename S, typename I>
void SurfaceMesh<S, I>::add_vertex(std::span<const S> p) {
    VELTRIX_ASSERT(p.size() == get_dimension());
    // The sum is made in 64 bits: at 4294967295 vertices one more gives 4294967296, which the cast
    // refuses, where 32-bit arithmetic would wrap to 0. The cast is evaluated before the resize
    // begins.
    resize_vertices_internal(safe_cast<I>(uint64_t{m_num_vertices} + 1));
    std::ranges::copy(p, ref_vertex_to_position().ref_last(1).begin());
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_vertices(I num_vertices, std::span<const S> coordinates) {
    // The list is checked before the mesh grows, so a refused call leaves it as it was; the count is compared again in
    // 64 bits, where a product that wraps in the index type cannot pass for a list of another length.
    if (!coordinates.empty()) {
        // With dimension 3 and 1431655766 vertices, the 32-bit product wraps to 2, so a list of 2
        // numbers would pass the first test. The second compares 2 with 4294967298 and refuses it.
        VELTRIX_ASSERT(Index(coordinates.size()) == get_dimension() * num_vertices);
        VELTRIX_ASSERT(uint64_t{coordinates.size()} == uint64_t{get_dimension()} * num_vertices);
    }
    resize_vertices_internal(safe_cast<I>(uint64_t{m_num_vertices} + num_vertices));
    if (coordinates.empty()) return;
    std::ranges::copy(coordinates, ref_vertex_to_position().ref_last(num_vertices).begin());
}

// The function is called in ascending order with the position among the new vertices, from 0, and
// a writable row of coordinates. Existing vertices are not offered to it.
template <typename S, typename I>
void SurfaceMesh<S, I>::add_vertices(I num_vertices, function_ref<void(I, std::span<S>)> set_vertex_coordinates) {
    VELTRIX_ASSERT(set_vertex_coordinates);
    // Saved before the resize, which moves `m_num_vertices` past the new vertices.
    const I first = m_num_vertices;
    resize_vertices_internal(safe_cast<I>(uint64_t{m_num_vertices} + num_vertices));
    auto& positions = ref_vertex_to_position();
    for (I i = 0; i < num_vertices; ++i)
        set_vertex_coordinates(i, positions.ref_row(first + i));
}

template <typename S, typename I>
std::span<I> SurfaceMesh<S, I>::reserve_indices_internal(I num_facets, I facet_size) {
    // The short path needs a regular mesh whose facet size is unset or equal to this one.
    // Otherwise the sizes go through the general version, which keeps an offset table where it is
    // needed.
    if (!is_regular() || (m_vertex_per_facet != 0 && m_vertex_per_facet != facet_size))
        return reserve_indices_internal(num_facets, [facet_size](I) { return facet_size; });
    // Both totals are computed before either resize, so a count that does not fit changes nothing.
    // Adding 3 triangles to 2 gives 5 facets and 15 corners, and the caller receives the last 9
    // corners to fill.
    const I facetCount = safe_cast<I>(uint64_t{m_num_facets} + num_facets);
    const I cornerCount = safe_cast<I>(uint64_t{facetCount} * facet_size);
    resize_facets_internal(facetCount);
    m_vertex_per_facet = facet_size;
    resize_corners_internal(cornerCount);
    // `Force` is needed because the mesh may have edges. The callers fill these corners and then
    // bring the edges up to date for the new facets.
    return ref_corner_to_vertex(AttributeRefPolicy::Force).ref_last(size_t{num_facets} * facet_size);
}

template <typename S, typename I>
std::span<I> SurfaceMesh<S, I>::reserve_indices_internal(I num_facets, function_ref<I(I)> facet_sizes) {
    // Every size is asked once and tested before the mesh changes, so a refused call leaves it consistent.
    std::vector<I> sizes(num_facets);
    uint64_t addedCorners = 0;
    for (I i = 0; i < num_facets; ++i) {
        const I facet_size = facet_sizes(i);
        // A facet must have a corner; a size of 0 would also be confused with the 0 that
        // `m_vertex_per_facet` uses for no common size.
        VELTRIX_ASSERT(facet_size > 0);
        sizes[i] = facet_size;
        addedCorners += facet_size;
    }
    // The old counts and the kind of mesh are recorded before the resizes, because the code below
    // needs to tell old facets from new ones.
    const I firstFacet = m_num_facets;
    const I firstCorner = m_num_corners;
    const I facetCount = safe_cast<I>(uint64_t{firstFacet} + num_facets);
    const I cornerCount = safe_cast<I>(uint64_t{firstCorner} + addedCorners);
    const bool wasHybrid = !is_regular();

    resize_facets_internal(facetCount);
    bool becameHybrid = false;
    I corner = firstCorner;
    // A regular mesh stays without offsets for as long as the new sizes agree. `offsets` is empty
    // until a facet differs, and from the facet after that one it receives each first corner.
    if (!wasHybrid) {
        std::span<I> offsets;
        for (I i = 0; i < num_facets; ++i) {
            if (!offsets.empty()) offsets[i] = corner;
            corner += sizes[i];
            // The first facet of an empty mesh sets the common size that the rest are measured
            // against.
            if (firstFacet == 0 && i == 0) m_vertex_per_facet = sizes[i];
            if (becameHybrid || m_vertex_per_facet == 0 || sizes[i] == m_vertex_per_facet) continue;
            // The facet count has already grown, so this table is created with rows for the new
            // facets too. The corner count has not, so `corner_to_facet` is created at its old
            // length and grown by the corner resize below.
            m_reserved_ids.items[FacetToFirstCorner] = create_attribute_internal<I>(
                kReservedNames[FacetToFirstCorner], AttributeElement::Facet, AttributeUsage::CornerIndex, 1);
            m_reserved_ids.items[CornerToFacet] = create_attribute_internal<I>(
                kReservedNames[CornerToFacet], AttributeElement::Corner, AttributeUsage::FacetIndex, 1);
            auto all = write<I>(m_reserved_ids.facet_to_first_corner()).ref_all();
            // Facets up to and including this one start at multiples of the old size, because it
            // is the first to differ. With 2 triangles present, adding sizes 3 and 4 writes 0, 3,
            // 6 and 9; the facet of 4 corners begins at 9.
            for (I j = 0; j <= firstFacet + i; ++j)
                all[j] = j * m_vertex_per_facet;
            offsets = all.last(num_facets);
            // Cleared after the loop above has used it as the multiplier. From now on the offsets
            // hold the facet ranges.
            m_vertex_per_facet = 0;
            becameHybrid = true;
        }
    } else {
        // The mesh already has offsets, so just the rows of the new facets are written, continuing
        // from the old corner count.
        auto offsets = write<I>(m_reserved_ids.facet_to_first_corner()).ref_last(num_facets);
        for (I i = 0; i < num_facets; ++i) {
            offsets[i] = corner;
            corner += sizes[i];
        }
    }
    resize_corners_internal(cornerCount);
    // A mesh that has just become hybrid has a new `corner_to_facet` table, so the old facets must
    // be entered as well. Otherwise the new ones suffice. The corners are resized first, so that
    // the table has room for them.
    if (!is_regular()) compute_corner_to_facet_internal(becameHybrid ? 0 : firstFacet, m_num_facets);
    return ref_corner_to_vertex(AttributeRefPolicy::Force).ref_last(size_t{cornerCount} - firstCorner);
}

// Writes the facet number into each corner of the facets from `first` up to, but not including,
// `last`. Facets of 3 and 4 corners at the start of the mesh give 0, 0, 0, 1, 1, 1, 1.
template <typename S, typename I>
void SurfaceMesh<S, I>::compute_corner_to_facet_internal(I first, I last) {
    // Read the offsets before taking the table for writing: both are attributes of this mesh.
    std::vector<std::pair<I, I>> ranges;
    ranges.reserve(last - first);
    for (I f = first; f < last; ++f)
        ranges.emplace_back(get_facet_corner_begin(f), get_facet_corner_end(f));
    auto cornerToFacet = write<I>(m_reserved_ids.corner_to_facet()).ref_all();
    for (I f = first; f < last; ++f) {
        const auto [begin, end] = ranges[f - first];
        std::fill(cornerToFacet.begin() + begin, cornerToFacet.begin() + end, f);
    }
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_triangle(I v0, I v1, I v2) {
    const auto corners = reserve_indices_internal(1, I{3});
    corners[0] = v0;
    corners[1] = v1;
    corners[2] = v2;
    // Runs after the three corners are written, since the edges of a facet depend on its vertices.
    // The range holds just the facet added last.
    update_edges_range_internal(m_num_facets - 1, m_num_facets);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_triangles(I num_facets, std::span<const I> facet_indices) {
    add_polygons(num_facets, 3, facet_indices);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_triangles(I num_facets, function_ref<void(I, std::span<I>)> set_facets_indices) {
    add_polygons(num_facets, 3, set_facets_indices);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_quads(I num_facets, std::span<const I> facet_indices) {
    add_polygons(num_facets, 4, facet_indices);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_quads(I num_facets, function_ref<void(I, std::span<I>)> set_facets_indices) {
    add_polygons(num_facets, 4, set_facets_indices);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_polygon(std::span<const I> facet_indices) {
    VELTRIX_ASSERT(facet_indices.size() > 0);
    // The size is converted with a test, so a list longer than the index type can count is refused
    // before the mesh grows.
    const auto corners = reserve_indices_internal(1, safe_cast<I>(facet_indices.size()));
    std::ranges::copy(facet_indices, corners.begin());
    update_edges_range_internal(m_num_facets - 1, m_num_facets);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_polygons(I num_facets, I facet_size, std::span<const I> facet_indices) {
    VELTRIX_ASSERT(facet_size > 0);
    // An empty list reserves the facets and leaves their corners for the caller to fill. With
    // edges present that is refused, because the edges would be updated from corners that have no
    // real vertices yet.
    VELTRIX_ASSERT_MSG(!facet_indices.empty() || !has_edges(),
                       "Cannot add facets without indices if mesh has edge/connectivity information");
    // The list is measured against the corners that the facets will take before any is reserved, in 64 bits, so that
    // a short list can neither be read past nor leave facets behind.
    const uint64_t firstCorner = m_num_corners;
    // The range stands for the corner numbers to be added, and its length is the required list
    // length: 2 facets of 4 corners need 8 indices, and 7 are refused.
    const auto new_corners = std::views::iota(firstCorner, firstCorner + uint64_t{num_facets} * facet_size);
    if (!facet_indices.empty()) VELTRIX_ASSERT(facet_indices.size() == new_corners.size());
    const I firstFacet = m_num_facets;
    const auto corners = reserve_indices_internal(num_facets, facet_size);
    std::ranges::copy(facet_indices, corners.begin());
    update_edges_range_internal(firstFacet, m_num_facets);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::add_polygons(I num_facets, I facet_size,
                                     function_ref<void(I, std::span<I>)> set_facets_indices) {
    VELTRIX_ASSERT(facet_size > 0);
    VELTRIX_ASSERT(set_facets_indices);
    const I firstFacet = m_num_facets;
    const auto corners = reserve_indices_internal(num_facets, facet_size);
    // Hands the function one facet at a time, numbered from 0 among the new ones, with its own
    // part of the reserved corners. Edges are updated after the last call.
    for (I i = 0; i < num_facets; ++i)
        set_facets_indices(i, corners.subspan(size_t{i} * facet_size, facet_size));
    update_edges_range_internal(firstFacet, m_num_facets);
}

// Sizes are requested and tested for the whole batch before the first call of
// `set_facets_indices`, so that function may rely on facets that are already reserved.
template <typename S, typename I>
void SurfaceMesh<S, I>::add_hybrid(I num_facets, function_ref<I(I)> facet_sizes,
                                   function_ref<void(I, std::span<I>)> set_facets_indices) {
    VELTRIX_ASSERT(facet_sizes);
    VELTRIX_ASSERT(set_facets_indices);
    const I firstFacet = m_num_facets;
    const auto corners = reserve_indices_internal(num_facets, facet_sizes);
    size_t offset = 0;
    for (I i = 0; i < num_facets; ++i) {
        // The size is read back from the mesh instead of calling `facet_sizes` again, so a
        // function whose answers vary cannot make the parts disagree with what was reserved.
        const I size = get_facet_corner_end(firstFacet + i) - get_facet_corner_begin(firstFacet + i);
        set_facets_indices(i, corners.subspan(offset, size));
        offset += size;
    }
    update_edges_range_internal(firstFacet, m_num_facets);
}

// Elements.

template <typename S, typename I>
Attribute<I>& SurfaceMesh<S, I>::ref_corner_to_vertex(AttributeRefPolicy policy) {
    // Rewriting corners while edges exist would leave the edges describing the old vertices. A
    // caller who passes `Force` takes on keeping the two in step, as the functions that add facets
    // do.
    VELTRIX_ASSERT_MSG(policy == AttributeRefPolicy::Force || !has_edges(),
                       "Cannot retrieve a writeable reference to mesh facets when edge/connectivity is available.");
    return write<I>(m_reserved_ids.corner_to_vertex());
}

template <typename S, typename I>
I SurfaceMesh<S, I>::get_vertex_per_facet() const {
    // A hybrid mesh has no common size, so it is an error rather than a returned 0.
    if (!is_regular()) throw Error("[get_vertex_per_facet] This function is only for regular meshes");
    return m_vertex_per_facet;
}

namespace {
/// Walks a corner chain; a chain longer than the corner count is a cycle, which is refused rather than followed.
template <typename I>
I count_chain(I first, const Attribute<I>& next, I num_corners) {
    I count = 0;
    // An element without corners starts at the invalid index and counts 0; a chain from 4 to 7 to
    // invalid counts 2. The limit is tested before counting, so a chain through every corner once
    // is accepted and a further step is refused.
    for (I c = first; c != invalid<I>(); c = next.get(c)) {
        if (count == num_corners) throw Error("Corner chain is cyclic");
        ++count;
    }
    return count;
}
} // namespace

// Follows `next_corner_around_edge` from the edge's first corner. The tables it reads belong to
// the edge data, so the edges must be initialised first.
template <typename S, typename I>
I SurfaceMesh<S, I>::count_num_corners_around_edge(I e) const {
    return count_chain(read<I>(m_reserved_ids.edge_to_first_corner()).get(e),
                       read<I>(m_reserved_ids.next_corner_around_edge()), m_num_corners);
}

// The same walk around a vertex, with the same need for initialised edges. A vertex that no corner
// uses counts 0 if its first corner is invalid.
template <typename S, typename I>
I SurfaceMesh<S, I>::count_num_corners_around_vertex(I v) const {
    return count_chain(read<I>(m_reserved_ids.vertex_to_first_corner()).get(v),
                       read<I>(m_reserved_ids.next_corner_around_vertex()), m_num_corners);
}

// The member definitions are compiled here for this pair of types alone; another pair would need
// its own instantiation in this place.
template class SurfaceMesh<float, uint32_t>;

// Instantiating the class does not instantiate its member templates, so those that are called from
// elsewhere are listed for one value type. A new member template defined here needs an entry of
// its own.
#define VELTRIX_INSTANTIATE_MESH_MEMBERS(Type, Code)                                                                   \
    template AttributeId SurfaceMesh<float, uint32_t>::create_attribute<Type>(                                         \
        std::string_view, AttributeElement, AttributeUsage, size_t, std::span<const Type>, std::span<const uint32_t>,  \
        AttributeCreatePolicy);                                                                                        \
    template std::shared_ptr<Attribute<Type>> SurfaceMesh<float, uint32_t>::delete_and_export_attribute<Type>(         \
        std::string_view, AttributeDeletePolicy, AttributeExportPolicy);                                               \
    template std::shared_ptr<IndexedAttribute<Type, uint32_t>>                                                         \
        SurfaceMesh<float, uint32_t>::delete_and_export_indexed_attribute<Type>(std::string_view,                      \
                                                                                AttributeExportPolicy);                \
    template AttributeId SurfaceMesh<float, uint32_t>::create_attribute_internal<Type>(                                \
        std::string_view, AttributeElement, AttributeUsage, size_t, std::span<const Type>, std::span<const uint32_t>); \
    template void SurfaceMesh<float, uint32_t>::check_access<Type>(AttributeId, bool) const;                           \
    template void SurfaceMesh<float, uint32_t>::apply_reserved_default_value<Type>(std::string_view);
// Expands the list once for each supported attribute value type, so a type added to that set is
// covered without a change here.
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_INSTANTIATE_MESH_MEMBERS)
#undef VELTRIX_INSTANTIATE_MESH_MEMBERS

} // namespace veltrix
