/*
 * Converts the instance cache into a payload tree and a list of mesh jobs, then sends both to the
 * executor as one `MeshingTask`. `PayloadBuilder` works in passes whose order matters: materials
 * give the indices that jobs store, jobs decide which instances share a mesh, placement creates
 * the leaves and sorts entries and groups by parent, and a tree builder hangs them below the root.
 * The graph and the cache are read before the launch, so the task carries what meshing needs by
 * itself. The free functions hold the rules for names, reference poses and shared model files.
 */
#include "editor/export/ExportPayloadBuilder.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/instances/InstanceCache.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Assert.h"
#include "engine/core/Hash.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/runtime/SculptLayer.h"

#include <cctype>
#include <cmath>

namespace zq::exporter {
namespace {

// Roles other than the two named here export no painted colour.
meshio::PaintedColour paintedColourOf(VertexColorRole role) {
    switch (role) {
        case VertexColorRole::Diffuse: return meshio::PaintedColour::Diffuse;
        case VertexColorRole::Emissive: return meshio::PaintedColour::Emissive;
        default: return meshio::PaintedColour::None;
    }
}

/// The instancing key of a mesh job: a layer and the details it is meshed at, or a node.
struct JobKey {
    uint64_t identity = 0;
    int32_t a = 0, b = 0;

    bool operator==(const JobKey&) const = default;
};

struct JobKeyHash {
    size_t operator()(const JobKey& key) const {
        // `a` fills the upper 32 bits and `b` the lower. Without the cast to unsigned, a `b` of -1
        // would widen to all ones and wipe out `a`.
        return std::hash<uint64_t>()(key.identity) ^
               (std::hash<int64_t>()((int64_t(key.a) << 32) | uint32_t(key.b)) * 31);
    }
};

// One mesh to compute, possibly shared by many instances. `leaf` is its index in the payload's
// leaves and stays -1 until the first of those instances is placed.
struct MeshJob {
    SculptStateRef state;
    Pose pose;
    uint64_t material = meshio::kNoMaterial;
    int64_t leaf = -1;
};

// A node that has neither form nor model, kept under its parent's index until the tree is built.
struct ChildInstance {
    Pose pose;
    int32_t instance = kNoInstance;
};

// Touches A to Z alone, whatever the locale, so the bytes of multi-byte characters stay as they
// are.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

/// What the two passes and the tree builders share.
class PayloadBuilder {
public:
    PayloadBuilder(const NodeGraph& graph, const InstanceCache& cache, const meshio::ExportOptions& options)
        : m_graph(graph), m_cache(cache), m_options(options) {}

    // Good for one call, since it moves the materials and the job states out of the builder.
    MeshingTask build(std::shared_ptr<ProgressTracker> tracker) {
        collectMaterials();
        findOrigin();
        collectJobs();
        auto payload = std::make_unique<meshio::Payload>();
        payload->materials = std::move(m_materials);
        // Moving the `unique_ptr` into the task later leaves the payload at the same address, so
        // this pointer holds throughout the build.
        m_payload = payload.get();
        placeInstances();
        // Both builders start from instance 0, so whatever has 0 as its parent lands directly in
        // the payload's root.
        if (isFlat())
            buildFlatTree(0, payload->root());
        else
            buildNodeTree(0, payload->root());

        MeshingTask task{.options = m_options, .payload = std::move(payload), .tracker = std::move(tracker)};
        // The three lists grow together, because the task matches state, pose and leaf by
        // position.
        for (MeshJob& job : m_jobs) {
            if (job.leaf < 0) continue;
            task.states.push_back(std::move(job.state));
            task.poses.push_back(job.pose);
            task.leafIndices.push_back(uint64_t(job.leaf));
        }
        return task;
    }

private:
    bool isVolumeExport() const { return m_options.fileFormat == meshio::FileFormat::vdb; }
    // A volume export is flat whatever the option says.
    bool isFlat() const { return m_options.flattenHierarchy.value_or(false) || isVolumeExport(); }
    bool isSelected(int32_t i) const { return m_cache.ownerSelected[i]; }
    const SculptLayer* layerOf(int32_t i) const {
        const FormBigDataEntry* form = m_cache.formEntry[i];
        return form ? form->layer.get() : nullptr;
    }
    bool showsModel(int32_t i) const { return m_cache.modelEntry[i] != nullptr; }

    /// Whether the node is among what the export takes: selected when it takes the selection, and visible unless it
    /// takes hidden nodes too.
    bool isInContent(int32_t i) const {
        if (m_options.content == meshio::Content::Selection && !isSelected(i)) return false;
        return m_options.includeHidden.value_or(true) || !m_cache.hidden[i];
    }
    bool isEligible(int32_t i) const { return isInContent(i) && !(showsModel(i) && isVolumeExport()); }

    // Fills `m_materials` in the order of the compact list's used handles and keeps the remap that
    // leads from the graph's handles to that list.
    void collectMaterials() {
        auto [compact, remap] = m_graph.materials().densify();
        for (const MaterialHandle handle : compact.getUsedHandles()) {
            const MaterialList::Entry& entry = *compact.find(handle);
            m_materials.push_back({.name = entry.name.text(),
                                   .diffuse = {entry.diffuseColor.r, entry.diffuseColor.g, entry.diffuseColor.b},
                                   .roughness = entry.roughness,
                                   .metallic = entry.metallic,
                                   .ior = entry.ior,
                                   .emissive = {entry.emissiveColor.r, entry.emissiveColor.g, entry.emissiveColor.b},
                                   .paintedColour = paintedColourOf(entry.vertexColorRole),
                                   .exportId = entry.exportId});
        }
        m_remap = std::move(remap);
    }

    // The compact handle's index serves as the position in the exported materials, so
    // `collectMaterials` must neither skip nor reorder entries. A handle that remaps to nothing
    // gives `kNoMaterial`.
    uint64_t materialIndexOf(NodeRef node) const {
        const MaterialHandle handle = m_remap.remap(m_graph.getMaterial(node));
        return handle ? uint64_t(handle.index()) : meshio::kNoMaterial;
    }

    // Picks the first selection root in instance order as the origin. Without the option, or for
    // content other than the selection, `m_origin` stays `kNoInstance` and poses are left alone.
    void findOrigin() {
        if (m_options.content != meshio::Content::Selection || !m_options.forceContentAtOrigin.value_or(false)) return;
        for (int32_t i = 0; i < m_cache.count(); ++i)
            if (m_cache.isSelectionRoot(i)) {
                m_origin = i;
                m_originInverse = m_cache.pose[i].inverse();
                return;
            }
    }

    // Gives eligible layer instances an index into `m_jobs`, with one job for instances whose keys
    // are equal. The others keep -1, which `placeInstances` reads as having no mesh.
    void collectJobs() {
        m_jobOf.assign(size_t(m_cache.count()), -1);
        std::unordered_map<JobKey, int64_t, JobKeyHash> jobOfKey;
        const auto mode = m_options.instancingMode.value_or(meshio::InstancingMode::InstanceCopiesAndLinks);
        for (int32_t i = 0; i < m_cache.count(); ++i) {
            const SculptLayer* layer = layerOf(i);
            if (!layer || !isEligible(i)) continue;
            const NodeRef node = m_cache.node[i];
            if (!IsFormType(m_graph.type(node))) {
                MORVANE_FAIL("Unsupported: exporting {} without material", enumName(m_graph.type(node)));
                continue;
            }
            const uint64_t material = materialIndexOf(node);
            // Without sharing, the instance's own pose serves as the reference for its mesh.
            if (mode == meshio::InstancingMode::NoInstancing) {
                m_jobOf[i] = int64_t(m_jobs.size());
                m_jobs.push_back({getSettledLayerState(*layer), normalisedPose(i), material});
                continue;
            }
            JobKey key;
            if (mode == meshio::InstancingMode::InstanceCopiesAndLinks) {
                const ExportDetail detail = m_graph.getExportDetail(node);
                // The layer's address lets copies and links share a mesh, while the details keep
                // apart copies that are to be meshed differently.
                key = {reinterpret_cast<uintptr_t>(layer), detail.topoDetail, detail.uvDetail};
            } else if (mode == meshio::InstancingMode::InstanceLinks) {
                // Instances of one node share a mesh, but a copy is another node and gets its own.
                // The details can stay 0, since a node has one set of them.
                key = {node.index, 0, 0};
            } else {
                MORVANE_FAIL("unhandled instancing mode. {}({})", "INVALID", int32_t(mode));
            }
            // The size before the push is the index the new job will get. For a known key the
            // stored index comes back and nothing is added.
            const auto [found, added] = jobOfKey.try_emplace(key, int64_t(m_jobs.size()));
            if (added)
                m_jobs.push_back(
                    {getSettledLayerState(*layer), referencePoseOfLayer(*layer, m_cache, m_options), material});
            m_jobOf[i] = found->second;
        }
    }

    // Scales the rotation to unit length and keeps position and scale: (2, 0, 0, 0) has length 2
    // and becomes (1, 0, 0, 0). A rotation of length zero is left as it is, to avoid dividing by
    // zero.
    Pose normalisedPose(int32_t i) const {
        Pose pose = m_cache.pose[i];
        const Quat q = pose.rotation;
        const double size = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
        if (size > 0) pose.rotation = Quat(float(q.w / size), float(q.x / size), float(q.y / size), float(q.z / size));
        return pose;
    }

    // Creates the job's leaf on first use and returns the same one afterwards, so the first
    // instance placed names it. That instance's details also hold for the rest, because instances
    // share a job only with equal details or as one node. `m_jobOf[i]` must not be negative.
    meshio::LeafPayload* layerLeafOf(int32_t i, std::string name) {
        MeshJob& job = m_jobs[size_t(m_jobOf[i])];
        if (job.leaf >= 0) return m_payload->leaves[size_t(job.leaf)].get();
        const ExportDetail detail = m_graph.getExportDetail(m_cache.node[i]);
        const meshio::LeafDetail leafDetail{.topology = detail.topoDetail, .uv = detail.uvDetail};
        // Taken before `addLeaf`, when the size is still the index of the leaf to come.
        job.leaf = int64_t(m_payload->leaves.size());
        if (isVolumeExport())
            return &m_payload->addLeaf(std::make_unique<volumeio::LayerMorvanePayload>(std::move(name), leafDetail));
        return &m_payload->addLeaf(
            std::make_unique<meshio::LayerMeshPayload>(std::move(name), job.material, leafDetail));
    }

    // Creates leaves and files each instance under its parent: forms and models as entries, the
    // rest as child groups. Needs the result of `collectJobs` and a payload in `m_payload`.
    void placeInstances() {
        const auto mode = m_options.instancingMode.value_or(meshio::InstancingMode::InstanceCopiesAndLinks);
        for (int32_t i = 0; i < m_cache.count(); ++i) {
            const bool form = m_cache.formEntry[i] != nullptr, model = showsModel(i);
            // Counts the models that the volume format alone keeps out, not those dropped for
            // being hidden or unselected.
            if (model && !form && isVolumeExport() && isInContent(i)) ++m_payload->modelsLeftOut;
            // Groups pass whatever their selection or visibility, since something eligible may sit
            // below them. `runMeshingTask` prunes those that turn out empty.
            if ((form || model) && !isEligible(i)) continue;
            std::string name = exportName(m_graph, m_cache.node[i]);
            const Pose pose = normalisedPose(i);
            const int32_t parent = m_cache.parentInstance[i];
            if (form) {
                if (m_jobOf[i] < 0) continue;
                meshio::LeafPayload* leaf = layerLeafOf(i, name);
                m_entries[parent].push_back({std::move(name), pose, leaf, uint32_t(i)});
            } else if (!model) {
                m_children[parent].push_back({pose, i});
            } else if (!isVolumeExport()) {
                const Path& file = m_cache.modelEntry[i]->usdzPath;
                if (!file.isValid()) continue;
                // Models have no mesh job. Unless instancing is off, instances that name the same
                // file share a leaf through `m_models`.
                meshio::LeafPayload* leaf = mode == meshio::InstancingMode::NoInstancing
                                                ? &addStaticMeshLeaf(file, *m_payload, name)
                                                : &findOrAddStaticMeshLeaf(file, m_models, *m_payload, name);
                m_entries[parent].push_back({std::move(name), pose, leaf, uint32_t(i)});
            }
        }
    }

    /// Everything is placed relative to the origin's content, which stands at the identity.
    Pose fromOrigin(const Pose& pose) const { return m_origin == kNoInstance ? pose : m_originInverse * pose; }

    // Adds the entries and groups below `parent` to `node`, depth first. The poses remain scene
    // poses taken relative to the origin; they are never multiplied by the pose of the parent
    // node.
    void buildNodeTree(int32_t parent, meshio::PayloadNode& node) {
        meshio::PayloadNode& root = m_payload->root();
        std::vector<meshio::InstanceEntry> entries = std::move(m_entries[parent]);
        for (meshio::InstanceEntry& entry : entries) {
            if (int32_t(entry.instance) == m_origin) {
                entry.pose = Pose();
                // The origin's entry moves up to the root. Clearing the root's children detaches
                // the groups that led here, but they stay in the payload's node list until
                // `pruneNodes` erases them.
                root.children.clear();
                root.entries.clear();
                root.entries.push_back(entry);
            } else {
                entry.pose = fromOrigin(entry.pose);
            }
        }
        node.entries = std::move(entries);
        // The recursion may insert into `m_children` while this loop reads one of its lists. That
        // works because an `unordered_map` keeps references to its values valid through a rehash.
        for (const ChildInstance& child : m_children[parent]) {
            meshio::PayloadNode& added =
                m_payload->addNode(exportName(m_graph, m_cache.node[child.instance]), child.pose);
            if (child.instance == m_origin) {
                // A group that is the origin becomes a direct child of the root, and its content
                // is then built below it as usual.
                added.pose = Pose();
                root.children.clear();
                root.children.push_back(&added);
            } else {
                added.pose = fromOrigin(child.pose);
                node.children.push_back(&added);
            }
            buildNodeTree(child.instance, added);
        }
    }

    // Gathers the entries of the whole subtree in the root, a parent's own before those of its
    // groups. Group nodes are not created, so their names do not reach the payload.
    void buildFlatTree(int32_t parent, meshio::PayloadNode& root) {
        for (meshio::InstanceEntry& entry : m_entries[parent]) {
            if (int32_t(entry.instance) == m_origin) {
                entry.pose = Pose();
                root.entries.clear();
            } else {
                entry.pose = fromOrigin(entry.pose);
            }
            root.entries.push_back(entry);
        }
        for (const ChildInstance& child : m_children[parent])
            buildFlatTree(child.instance, root);
    }

    const NodeGraph& m_graph;
    const InstanceCache& m_cache;
    const meshio::ExportOptions& m_options;
    std::vector<meshio::ExportMaterial> m_materials;
    MaterialRemap m_remap;
    int32_t m_origin = kNoInstance;
    Pose m_originInverse;
    std::vector<MeshJob> m_jobs;
    std::vector<int64_t> m_jobOf;
    std::unordered_map<int32_t, std::vector<meshio::InstanceEntry>> m_entries;
    std::unordered_map<int32_t, std::vector<ChildInstance>> m_children;
    StaticMeshLeaves m_models;
    meshio::Payload* m_payload = nullptr;
};

} // namespace

// Must lower the letters just as the comparison does: paths that differ only in case count as
// equal and so need equal hashes.
size_t ModelPathKey::operator()(const Path& path) const {
    size_t hash = std::hash<int32_t>()(int32_t(path.root()));
    for (const char c : path.relative())
        hash = hash * 131 + size_t(uint8_t(asciiLower(c)));
    return hash;
}

// The sizes are compared first, because `std::equal` takes no end for the second range and would
// run past a shorter one.
bool ModelPathKey::operator()(const Path& a, const Path& b) const {
    return a.root() == b.root() && a.relative().size() == b.relative().size() &&
           std::equal(a.relative().begin(), a.relative().end(), b.relative().begin(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string exportName(const NodeGraph& graph, NodeRef node) {
    std::string name = graph.getDisplayName(node).text();
    // Replaced one for one, so the length stays. The cast matters where `char` is signed: bytes
    // from 0x80 up would be negative there, pass for control characters and break multi-byte text.
    for (char& c : name)
        if (uint8_t(c) < 0x20 || c == 0x7f) c = ' ';
    return name;
}

// Applies the same content and visibility rules as `PayloadBuilder::isInContent`, and the two have
// to stay in step. On equal scales the first instance wins, and a layer with no eligible instance
// gives the identity pose.
Pose referencePoseOfLayer(const SculptLayer& layer, const InstanceCache& cache, const meshio::ExportOptions& options) {
    const bool selection = options.content == meshio::Content::Selection;
    const bool includeHidden = options.includeHidden.value_or(true);
    std::optional<Pose> best;
    for (int32_t i = 0; i < cache.count(); ++i) {
        const FormBigDataEntry* form = cache.formEntry[i];
        if (!form || form->layer.get() != &layer) continue;
        if ((selection && !cache.ownerSelected[i]) || (!includeHidden && cache.hidden[i])) continue;
        if (!best || std::abs(cache.pose[i].scale) > std::abs(best->scale)) best = cache.pose[i];
    }
    return best.value_or(Pose());
}

meshio::StaticMeshPayload& addStaticMeshLeaf(const Path& model, meshio::Payload& payload, std::string name) {
    return payload.addLeaf(std::make_unique<meshio::StaticMeshPayload>(std::move(name), model));
}

// `leaves` points into `payload`, so a map belongs to one payload and must not be used after it.
// The name counts only when the leaf is new.
meshio::StaticMeshPayload& findOrAddStaticMeshLeaf(const Path& model, StaticMeshLeaves& leaves,
                                                   meshio::Payload& payload, std::string name) {
    if (const auto found = leaves.find(model); found != leaves.end()) return *found->second;
    meshio::StaticMeshPayload& leaf = addStaticMeshLeaf(model, payload, std::move(name));
    leaves.emplace(model, &leaf);
    return leaf;
}

Future<PayloadResult> buildExportPayload(const NodeGraph& graph, const InstanceCache& cache,
                                         const meshio::ExportOptions& options,
                                         std::shared_ptr<ProgressTracker>& tracker) {
    // Stored through the reference, so the caller holds the same tracker as the task.
    if (!tracker) tracker = std::make_shared<SimpleProgressTracker>();
    // `build` finishes before the launch, so the builder's references to the graph, cache and
    // options are no longer needed once this returns.
    return launchMeshingTask(asyncExecutor(), PayloadBuilder(graph, cache, options).build(tracker));
}

} // namespace zq::exporter
