#pragma once

#include "engine/core/Path.h"
#include "engine/math/Pose.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "sculpt/volume/SculptState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What an export writes: a tree of nodes whose entries place leaves (meshed layers, model files, volumes) with a name
// and a pose, and the materials that the leaves use. It is built from the scene's flattened instances and owned by one
// export at a time.

namespace meshio {

using ExportMesh = veltrix::SurfaceMesh<float, uint32_t>;

/// The levels of detail of one layer's export, in steps above (positive) or below its own.
struct LeafDetail {
    int32_t topology = 0;
    int32_t uv = 0;

    bool operator==(const LeafDetail&) const = default;
};

/// The material index of a leaf that has none.
inline constexpr uint64_t kNoMaterial = ~uint64_t(0);

/// Which input of a material the painted colours feed. With none, the material's meshes take its diffuse colour.
enum class PaintedColour : uint8_t { None, Diffuse, Emissive };

/// A material as it is written: the value part of a document's material.
struct ExportMaterial {
    std::string name;
    morvane::Vec3 diffuse{0.5f};
    float roughness = 0.5f;
    float metallic = 0;
    /// The index of refraction; 1.5 is what a preview surface assumes when none is given.
    float ior = 1.5f;
    morvane::Vec3 emissive{0};
    PaintedColour paintedColour = PaintedColour::None;
    uint32_t exportId = 0;
};

/// What begins each line of a leaf's dump: a line break and `count` blanks, none when `count` is not positive.
std::string indentString(int32_t count);

/// A thing to write. Leaves are owned by the payload; entries point at them.
class LeafPayload {
public:
    explicit LeafPayload(std::string name) : name(std::move(name)) {}
    virtual ~LeafPayload() = default;

    /// A dump for the log; every line starts with a line break and `indent` blanks.
    virtual std::string describe(int indent) const { return {}; }
    /// True when there is nothing to write.
    virtual bool isEmpty() const { return true; }

    std::string name;
};

/// A sculpt layer's surface, in the layer's own frame and units.
class LayerMeshPayload final : public LeafPayload {
public:
    LayerMeshPayload(std::string name, uint64_t materialIndex, LeafDetail detail)
        : LeafPayload(std::move(name)), materialIndex(materialIndex), detail(detail) {}

    std::string describe(int indent) const override;
    bool isEmpty() const override { return mesh.get_num_facets() == 0; }

    ExportMesh mesh{3};
    /// Into the payload's materials; `kNoMaterial` for none.
    uint64_t materialIndex;
    LeafDetail detail;
};

/// An imported model, written from its stored file.
class StaticMeshPayload final : public LeafPayload {
public:
    StaticMeshPayload(std::string name, morvane::Path path) : LeafPayload(std::move(name)), path(std::move(path)) {}

    std::string describe(int indent) const override;
    /// True when the file, or the in-memory asset, is not there.
    bool isEmpty() const override;

    morvane::Path path;
};

/// One placement of a leaf.
struct InstanceEntry {
    std::string name;
    /// The scene pose relative to the export's origin.
    morvane::Pose pose;
    LeafPayload* leaf = nullptr;
    /// In the document's instance cache.
    uint32_t instance = 0;
};

struct PayloadNode {
    /// Relative to the export's origin, not to the parent node.
    morvane::Pose pose;
    std::vector<InstanceEntry> entries;
    /// Owned by the payload's node list.
    std::vector<PayloadNode*> children;
    std::string name;
};

/// Source leaf to its mirrored copy, for one subtree.
using MirrorTable = std::unordered_map<const LeafPayload*, LeafPayload*>;

struct Payload {
    /// An identity root with nothing in it.
    Payload();
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    PayloadNode& root() { return *nodes.front(); }
    const PayloadNode& root() const { return *nodes.front(); }
    /// Appends a node that the caller links into the tree.
    PayloadNode& addNode(std::string name, const morvane::Pose& pose);
    template <class Leaf>
    Leaf& addLeaf(std::unique_ptr<Leaf> leaf) {
        Leaf& added = *leaf;
        leaves.push_back(std::move(leaf));
        return added;
    }

    /// Gives every instance of negative scale the positive scale of a mirrored copy of its leaf, so that no file
    /// carries a reflection, and drops the leaves that nothing places any more.
    void removeNegativeScales();
    /// Drops the entries of empty leaves, and the leaves.
    void removeEmptyLeaves();

    morvane::Pose pose;
    /// Root first. Nodes that fell out of the tree stay until the export removes them.
    std::vector<std::unique_ptr<PayloadNode>> nodes;
    std::vector<std::unique_ptr<LeafPayload>> leaves;
    std::vector<ExportMaterial> materials;
    /// The models that the scene shows and the format cannot hold, as a VDB file holds volumes alone.
    size_t modelsLeftOut = 0;
};

/// The mirroring of one subtree; copies made here serve this node's later entries and its descendants only.
void mirrorNegativeScales(PayloadNode& node, std::vector<std::unique_ptr<LeafPayload>>& leaves, MirrorTable table);
/// A point-reflected copy of `source` whose facets still face outwards.
ExportMesh mirroredMesh(const ExportMesh& source);
void collectInstanceEntries(const PayloadNode& node, std::unordered_set<const InstanceEntry*>& entries);
void removeEmptyInstances(PayloadNode& node);
/// Drops the children left with neither children nor entries.
void pruneEmptyChildren(PayloadNode& node);
bool containsNode(const PayloadNode& node, const PayloadNode& other);

} // namespace meshio

namespace zq::volumeio {

/// A sculpt layer's volume, for volume files.
class LayerMorvanePayload final : public meshio::LeafPayload {
public:
    LayerMorvanePayload(std::string name, meshio::LeafDetail detail) : LeafPayload(std::move(name)), detail(detail) {}

    std::string describe(int indent) const override;
    bool isEmpty() const override { return !state || state->blocks.empty(); }

    /// Attached once the layer has settled.
    morvane::SculptStateRef state;
    meshio::LeafDetail detail;
};

} // namespace zq::volumeio
