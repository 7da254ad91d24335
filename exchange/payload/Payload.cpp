/*
 * Builds the payload of an export and tidies it: nodes form a tree, and their entries place
 * leaves, which hold a mesh or name a file. Payload owns nodes and leaves through unique pointers,
 * while children and entries refer to them by raw pointer, so entries must be redirected or
 * dropped before a leaf is erased. One pass replaces negatively scaled meshes by mirrored copies;
 * others drop empty leaves and empty nodes.
 */
#include "exchange/payload/Payload.h"

#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace meshio {

std::string indentString(int32_t count) {
    // A negative count becomes 0; cast to size_t as it is, it would ask for an enormous string.
    return "\n" + std::string(size_t(std::max(count, 0)), ' ');
}

namespace {

/// Normals, tangents and bitangents turn with the point reflection; unsigned values cannot, and stay.
template <class Value>
void negateValues(ExportMesh& mesh, veltrix::AttributeId id) {
    if constexpr (std::is_signed_v<Value> || std::is_floating_point_v<Value>)
        for (Value& value : mesh.ref_attribute<Value>(id).ref_all())
            value = Value(-value);
}

bool turnsWithReflection(veltrix::AttributeUsage usage) {
    using enum veltrix::AttributeUsage;
    return usage == Normal || usage == Tangent || usage == Bitangent;
}

/// Carries over the plain vertex attributes; facet, corner, edge, value and indexed ones are left behind.
void copyMirroredVertexAttribute(const ExportMesh& source, std::string_view name, veltrix::AttributeId id,
                                 ExportMesh& mirrored) {
    const veltrix::AttributeBase& attribute = source.get_attribute_base(id);
    if (attribute.get_element_type() != veltrix::AttributeElement::Vertex || ExportMesh::attr_name_is_reserved(name))
        return;
    // The copy is made first and then negated in place, so the source keeps its values.
    const veltrix::AttributeId copy = mirrored.create_attribute_from(name, source);
    if (!turnsWithReflection(attribute.get_usage())) return;
    // The value type is known only at run time; the macro makes one case for each type, which
    // calls the matching template.
    switch (attribute.get_value_type()) {
#define NEGATE_CASE(Type, Code) \
    case Code: negateValues<Type>(mirrored, copy); break;
        VELTRIX_ATTRIBUTE_VALUE_TYPES(NEGATE_CASE)
#undef NEGATE_CASE
    }
}

} // namespace

std::string LayerMeshPayload::describe(int indent) const {
    const std::string line = indentString(indent);
    return line + "LayerMeshPayload" + line + "  name:" + name + line +
           fmt::format("  veltrixMesh address:{}", reinterpret_cast<uintptr_t>(&mesh)) + line +
           fmt::format("  material id:{}", materialIndex);
}

std::string StaticMeshPayload::describe(int indent) const {
    const std::string line = indentString(indent);
    return line + "StaticMeshPayload" + line + "  name:" + name + line + "  usd path:" + path.toString();
}

// Asks only whether the file exists, without opening it. An in-memory path is not on disk, so it
// is looked up in InMemoryFile instead.
bool StaticMeshPayload::isEmpty() const {
    if (path.root() == morvane::PathRoot::InMemory) return !morvane::InMemoryFile::exists(path);
    return !path.isFile();
}

// The first node always exists, which `removeEmptyLeaves` relies on when it takes `nodes.front()`.
Payload::Payload() {
    nodes.push_back(std::make_unique<PayloadNode>());
}

// The reference stays valid while more nodes are added, since the vector moves pointers and not
// the nodes. The node is not linked to a parent here.
PayloadNode& Payload::addNode(std::string name, const morvane::Pose& pose) {
    nodes.push_back(std::make_unique<PayloadNode>(PayloadNode{.pose = pose, .name = std::move(name)}));
    return *nodes.back();
}

// Reflects the mesh through the origin: (1, 2, 3) becomes (-1, -2, -3). Negating three axes turns
// facets inside out, so a facet 0, 1, 2 is stored as 2, 1, 0. Vertices keep their numbers, so
// copied vertex attributes still match them.
ExportMesh mirroredMesh(const ExportMesh& source) {
    ExportMesh mirrored(3);
    const auto positions = source.get_vertex_to_position().get_all();
    mirrored.add_vertices(source.get_num_vertices(), [&](uint32_t vertex, std::span<float> point) {
        for (size_t axis = 0; axis < 3; ++axis)
            point[axis] = -positions[vertex * 3 + axis];
    });
    std::vector<uint32_t> corners;
    for (uint32_t facet = 0; facet < source.get_num_facets(); ++facet) {
        const auto vertices = source.get_facet_vertices(facet);
        corners.assign(vertices.rbegin(), vertices.rend());
        mirrored.add_polygon(corners);
    }
    source.seq_foreach_attribute_id([&](std::string_view name, veltrix::AttributeId id) {
        copyMirroredVertexAttribute(source, name, id, mirrored);
    });
    return mirrored;
}

void mirrorNegativeScales(PayloadNode& node, std::vector<std::unique_ptr<LeafPayload>>& leaves, MirrorTable table) {
    for (InstanceEntry& entry : node.entries) {
        // Zero and NaN are not below zero and are passed over.
        if (!(entry.pose.scale < 0)) continue;
        // A scale of -2 on a point is a scale of 2 on the reflected point, so the sign can move
        // from the pose into the mesh.
        entry.pose.scale = -entry.pose.scale;
        // A leaf that the table already knows is not mirrored again; the entry takes the existing
        // copy.
        if (const auto found = table.find(entry.leaf); found != table.end()) {
            entry.leaf = found->second;
            continue;
        }
        std::unique_ptr<LeafPayload> copy;
        if (const auto* layer = dynamic_cast<const LayerMeshPayload*>(entry.leaf)) {
            auto mirrored =
                std::make_unique<LayerMeshPayload>(layer->name + "_mirrored", layer->materialIndex, layer->detail);
            mirrored->mesh = mirroredMesh(layer->mesh);
            copy = std::move(mirrored);
        } else if (const auto* model = dynamic_cast<const StaticMeshPayload*>(entry.leaf)) {
            // The file is written as it is, so a model's reflection is kept in its placement instead.
            entry.pose.scale = -entry.pose.scale;
            morvane::logInfo("Export keeps the reflected transform of the model {}", model->name);
            continue;
        }
        if (!copy) continue;
        // The order matters: the table needs the old leaf as its key before the entry is
        // redirected, and `copy` is null once it has been moved into `leaves`.
        table[entry.leaf] = copy.get();
        entry.leaf = copy.get();
        leaves.push_back(std::move(copy));
    }
    for (PayloadNode* child : node.children)
        mirrorNegativeScales(*child, leaves, table);
}

// Gathers addresses, so an entry reached by two ways counts once. They hold only until an
// `entries` vector changes.
void collectInstanceEntries(const PayloadNode& node, std::unordered_set<const InstanceEntry*>& entries) {
    for (const InstanceEntry& entry : node.entries)
        entries.insert(&entry);
    for (const PayloadNode* child : node.children)
        collectInstanceEntries(*child, entries);
}

void Payload::removeNegativeScales() {
    // A node below another is reached again through this loop; its converted mesh entries have a
    // positive scale by then and are left alone.
    for (const auto& node : nodes)
        mirrorNegativeScales(*node, leaves, {});
    std::unordered_set<const InstanceEntry*> entries;
    collectInstanceEntries(root(), entries);
    std::unordered_set<const LeafPayload*> referenced;
    // Collected after the redirecting: a mesh placed only with negative scales is no longer
    // referenced, so its original is erased below and the mirrored copy stays.
    for (const InstanceEntry* entry : entries)
        referenced.insert(entry->leaf);
    const size_t removed = std::erase_if(
        leaves, [&](const std::unique_ptr<LeafPayload>& leaf) { return !referenced.contains(leaf.get()); });
    if (removed > 0)
        morvane::logInfo("Export Payload pruned {} unused MeshPayloads after negative-scale mesh duplication", removed);
}

void removeEmptyInstances(PayloadNode& node) {
    for (PayloadNode* child : node.children)
        removeEmptyInstances(*child);
    // The null check comes first because an entry may have no leaf to ask.
    std::erase_if(node.entries, [](const InstanceEntry& entry) { return !entry.leaf || entry.leaf->isEmpty(); });
}

void Payload::removeEmptyLeaves() {
    // Entries go before leaves: afterwards their pointers would dangle, and `isEmpty` is called
    // through them.
    removeEmptyInstances(*nodes.front());
    std::erase_if(leaves, [](const std::unique_ptr<LeafPayload>& leaf) { return leaf->isEmpty(); });
}

// Works from the bottom up, so a chain of nodes without entries vanishes in one call: the last one
// goes first, which leaves its parent empty. The node passed in is never removed, and only links
// are erased, not the nodes that Payload owns.
void pruneEmptyChildren(PayloadNode& node) {
    for (PayloadNode* child : node.children)
        pruneEmptyChildren(*child);
    std::erase_if(node.children,
                  [](const PayloadNode* child) { return child->children.empty() && child->entries.empty(); });
}

// Compares addresses, not contents, and a node contains itself. Visited nodes are not marked, so
// the children must not form a cycle.
bool containsNode(const PayloadNode& node, const PayloadNode& other) {
    return &node == &other ||
           std::ranges::any_of(node.children, [&](const PayloadNode* child) { return containsNode(*child, other); });
}

} // namespace meshio

namespace zq::volumeio {

std::string LayerMorvanePayload::describe(int indent) const {
    const std::string line = meshio::indentString(indent);
    return line + "LayerMorvanePayload" + line + "  name:" + name;
}

} // namespace zq::volumeio
