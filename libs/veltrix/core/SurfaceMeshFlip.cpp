/*
 * Reverses the corner order of chosen facets and, if the policy asks for it, turns the attributes
 * that depend on orientation. flip_facets builds a corner map that is its own inverse, has
 * reindex_corners_internal apply it, then visits normals, tangents and bitangents. Facet and
 * corner rows are negated in place, but indexed values may be shared with facets that stay, so
 * they are negated, copied or left alone case by case. That choice walks the corners around a
 * vertex, so edges must exist while the indexed pass runs.
 */
#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace {

/// Which channels of an oriented attribute turn around with its facet.
struct Negation {
    /// Channels 0 to dimension - 1: normals and bitangents.
    bool vector = false;
    /// Channel `dimension`: the handedness or extra channel.
    bool last = false;

    explicit operator bool() const { return vector || last; }
};

// With dimension 3, a normal of 3 channels yields `vector`, a tangent of 4 channels yields `last`,
// and a bitangent of 4 channels yields both. A tangent of 3 channels yields neither, so
// flip_facets skips it.
Negation negation_of(const AttributeBase& attribute, size_t dimension) {
    const AttributeUsage usage = attribute.get_usage();
    const bool oriented =
        usage == AttributeUsage::Normal || usage == AttributeUsage::Tangent || usage == AttributeUsage::Bitangent;
    return {.vector = usage == AttributeUsage::Normal || usage == AttributeUsage::Bitangent,
            .last = oriented && attribute.get_num_channels() > dimension};
}

template <typename ValueType>
void negate(std::span<ValueType> row, Negation negation, size_t dimension) {
    if (negation.vector)
        for (size_t k = 0; k < std::min(dimension, row.size()); ++k)
            row[k] = static_cast<ValueType>(-row[k]);
    if (negation.last && dimension < row.size()) row[dimension] = static_cast<ValueType>(-row[dimension]);
}

/// Keeps the guard's edges only as long as the call that built them.
template <typename Mesh>
class TemporaryEdges {
public:
    // m_built records whether this object made the edges, so edges that the mesh already had
    // survive the destructor.
    TemporaryEdges(Mesh& mesh, bool needed) : m_mesh(mesh), m_built(needed && !mesh.has_edges()) {
        if (m_built) mesh.initialize_edges();
    }
    ~TemporaryEdges() {
        if (m_built) m_mesh.clear_edges();
    }
    TemporaryEdges(const TemporaryEdges&) = delete;
    TemporaryEdges& operator=(const TemporaryEdges&) = delete;

private:
    Mesh& m_mesh;
    bool m_built;
};

} // namespace

template <typename S, typename I>
bool SurfaceMesh<S, I>::indexed_attributes_need_reorientation() const {
    // Must agree with negation_of: an indexed attribute that is negated there but not counted here
    // would reach the walk around vertices without edges.
    bool needed = false;
    seq_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        if (base.get_element_type() != AttributeElement::Indexed) return;
        const AttributeUsage usage = base.get_usage();
        needed = needed || usage == AttributeUsage::Normal || usage == AttributeUsage::Bitangent ||
                 (usage == AttributeUsage::Tangent && base.get_num_channels() > m_dimension);
    });
    return needed;
}

template <typename S, typename I>
void SurfaceMesh<S, I>::flip_facets(function_ref<bool(I)> should_flip, AttributeFlipPolicy policy) {
    // Starts as the identity; then the range of each flipped facet is reversed. A triangle on
    // corners 3 to 5 maps 3 to 5, 4 to 4 and 5 to 3. Applying the map twice gives the identity,
    // which the row swaps rely on.
    std::vector<I> cornerMap(m_num_corners);
    for (I c = 0; c < m_num_corners; ++c)
        cornerMap[c] = c;
    std::vector<I> flipped;
    for (I f = 0; f < m_num_facets; ++f) {
        if (!should_flip(f)) continue;
        std::reverse(cornerMap.begin() + get_facet_corner_begin(f), cornerMap.begin() + get_facet_corner_end(f));
        if (policy == AttributeFlipPolicy::Flip) flipped.push_back(f);
    }
    reindex_corners_internal([&](I c) { return cornerMap[c]; }, CornerRenumbering::Flip);
    if (policy != AttributeFlipPolicy::Flip) return;

    // Built after the renumbering, so that new edges describe the flipped order. Edges that
    // existed before were carried along by the renumbering.
    const TemporaryEdges edges(*this, indexed_attributes_need_reorientation());
    const size_t dimension = m_dimension;
    // Every facet, corner and indexed attribute is taken for writing first, on this thread: the parallel pass below
    // then replaces no slot that its other tasks read.
    std::vector<AttributeId> oriented;
    seq_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        const AttributeElement element = base.get_element_type();
        if (element != AttributeElement::Facet && element != AttributeElement::Corner &&
            element != AttributeElement::Indexed)
            return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            if (element == AttributeElement::Indexed)
                ref_indexed_attribute<ValueType>(id);
            else
                ref_attribute<ValueType>(id);
        });
        if (negation_of(base, dimension)) oriented.push_back(id);
    });

    // A facet or corner row belongs to a single facet, so negating it in place disturbs no other
    // facet.
    const auto flipPlain = [&](auto& attribute, Negation negation) {
        const bool perFacet = attribute.get_element_type() == AttributeElement::Facet;
        for (const I f : flipped) {
            if (!should_flip(f)) continue;
            if (perFacet) {
                negate(attribute.ref_row(f), negation, dimension);
                continue;
            }
            for (I c = get_facet_corner_begin(f); c < get_facet_corner_end(f); ++c)
                negate(attribute.ref_row(c), negation, dimension);
        }
    };
    // Points flipped corners at negated values without changing what unflipped facets see. A value
    // used by flipped facets alone is negated in place, one that unflipped facets use at other
    // vertices is copied and the copy negated, and one shared around the same vertex stays as it
    // is.
    const auto flipIndexed = [&](std::string_view name, auto& attribute, Negation negation) {
        auto& values = attribute.values();
        const auto indices = attribute.indices().ref_all();
        const size_t numValues = values.get_num_elements();
        // usedByUnflipped and newIndex have numValues entries, so an index is checked before it is
        // used to look into them.
        const auto checked = [&](I c) {
            if (indices[c] >= numValues)
                throw Error(fmt::format("Attribute '{}' names value {} of {}", name, indices[c], numValues));
            return indices[c];
        };
        std::vector<bool> usedByUnflipped(numValues);
        for (I f = 0; f < m_num_facets; ++f)
            if (!should_flip(f))
                for (I c = get_facet_corner_begin(f); c < get_facet_corner_end(f); ++c)
                    usedByUnflipped[checked(c)] = true;
        // newIndex[u] tells where the negated form of value u lives: u itself, an appended copy,
        // or invalid until a corner needs it. It prevents a second negation. With 10 values, the
        // first copy of value 4 goes to 10, and a later flipped corner naming 4 is simply pointed
        // at 10.
        std::vector<I> newIndex(numValues, invalid<I>());
        bool conflict = false;
        for (const I f : flipped) {
            for (I c = get_facet_corner_begin(f); c < get_facet_corner_end(f); ++c) {
                const I u = checked(c);
                bool shared = false;
                // A copy here would give two facets that share one value at this vertex different
                // indices, so the corner keeps its index and the value its sign.
                foreach_corner_around_vertex(get_corner_vertex(c), [&](I other) {
                    shared = shared || (indices[other] == u && !should_flip(get_corner_facet(other)));
                });
                if (shared) {
                    conflict = true;
                    continue;
                }
                if (newIndex[u] != invalid<I>()) {
                    indices[c] = newIndex[u];
                    continue;
                }
                if (usedByUnflipped[u]) {
                    const auto w = static_cast<I>(values.get_num_elements());
                    const auto row = values.get_row(u);
                    // Copied out first, because growing the storage may move the row that is being
                    // read.
                    const std::vector<std::remove_const_t<typename decltype(row)::element_type>> copy(row.begin(),
                                                                                                      row.end());
                    values.insert_elements(copy);
                    newIndex[u] = w;
                    indices[c] = w;
                } else {
                    newIndex[u] = u;
                }
                negate(values.ref_row(indices[c]), negation, dimension);
            }
        }
        if (values.get_num_elements() > numValues)
            logger().info(
                "When flipping facets, attribute '{}' required {} new elements to resolve values shared "
                "between flipped facets.",
                name, values.get_num_elements() - numValues);
        if (conflict)
            logger().warn(
                "When flipping facets, some indexed attribute values for '{}' are used by both flipped and "
                "non-flipped facets around the same vertex. These values have been left unchanged.",
                name);
    };

    par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (std::find(oriented.begin(), oriented.end(), id) == oriented.end()) return;
        const AttributeBase& base = get_attribute_base(id);
        const Negation negation = negation_of(base, dimension);
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            if (base.get_element_type() == AttributeElement::Indexed)
                flipIndexed(name, ref_indexed_attribute<ValueType>(id), negation);
            else
                flipPlain(ref_attribute<ValueType>(id), negation);
        });
    });
}

using Mesh32f = SurfaceMesh<float, uint32_t>;
template bool Mesh32f::indexed_attributes_need_reorientation() const;
template void Mesh32f::flip_facets(function_ref<bool(uint32_t)>, AttributeFlipPolicy);

} // namespace veltrix
