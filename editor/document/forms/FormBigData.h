#pragma once

#include "editor/document/stores/EntryPool.h"
#include "editor/document/stores/StoreHandle.h"
#include "engine/core/async/Future.h"
#include "engine/core/containers/Cow.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/math/Ray.h"

#include <memory>
#include <optional>
#include <vector>

#include "exchange/options/ImportOptions.h"

namespace morvane {
class CsgTree;
class CsgTreeDiff;
enum class CsgColorPolicy : uint8_t;
class SculptLayer;
class SculptLayerManager;
class SculptState;
class ComposedProgressTracker;
class SimpleProgressTracker;
} // namespace morvane

namespace zq {

class NodeGraph;
struct ModelBigDataEntry;
struct NodeRef;

/// A ray that forms are hit by, in the scene. Without a maximum its `maxDistance` is infinite.
using FormRay = Ray;

/// In the scene.
struct RaycastHit {
    float distance = 0;
    Vec3 normal;
    /// sRGB.
    color3 color;
};

/// The sculpted content of a `Layer` or a `DynamicCsgTree`. Queries are for the main thread, and see the state that the
/// layer has published.
struct FormBigDataEntry {
    /// Null only in an entry straight from `allocate`.
    std::shared_ptr<SculptLayer> layer;
    /// The state at the start of the current stroke, which rays hit instead of the changing one. Empty between strokes.
    cow<SculptState> pickState;
    /// The tree that the form was last evaluated from. Null once it is edited in any other way.
    std::shared_ptr<const CsgTree> sourceFunction;
    /// What the sculpt thread remembers of that evaluation. It describes this layer and no other.
    std::shared_ptr<CsgTreeDiff> csgTreeDiff;
    /// How that evaluation coloured the blocks; the primitives' own colours unless a developer chose otherwise.
    CsgColorPolicy csgColorPolicy{};
    /// No material has been added yet.
    bool isNew = true;

    int32_t refCount() const { return m_refCount; }

    void resetSculptLayer(SculptLayerManager& manager, float resolution);
    /// Shares the source's voxels, with all edits that are queued for it, until either side writes.
    void CopyFrom(const FormBigDataEntry& source);

    /// The layer's resolution, in voxels per unit.
    float getVoxelSize() const;
    /// In the node's own frame. `requireIdle` reports work that is still pending on the sculpt thread.
    Aabb3f getBounds(bool requireIdle = false) const;
    /// Whether another state has been published since the last call.
    bool pollStateChanged();
    std::optional<RaycastHit> raycast(const Pose& sceneFromLayer, const FormRay& ray, bool twoSided) const;

private:
    friend class FormBigData;

    std::atomic<int32_t> m_refCount = 0;
    /// Identity only. A later state can come to lie at the same address, so its bounds are compared too.
    std::pair<const SculptState*, Aabb3f> m_seenState;
    /// The clock's seconds when the entry was last freed.
    std::optional<double> m_timeFree;
};

/// A form that is there at once, and fills when the sculpt thread has got to it.
struct PendingForm {
    FormHandle form;
    Future<bool> filled;
};

/// The forms of all documents, snapshots and clipboard entries, which share an entry until one of them writes. The main
/// thread creates and writes them; one that loses its last reference on another thread is freed when the main thread
/// next runs its executor.
class FormBigData {
public:
    static FormBigData& instance();

    /// An entry without a layer.
    FormHandle allocate();
    FormHandle create(SculptLayerManager& manager, float resolution, bool isNew);
    /// The state must live in the manager's pools.
    PendingForm createFromState(SculptLayerManager& manager, cow<SculptState> state);
    /// A layer of `resolution` voxels to the model's unit that the sculpt thread fills from the model, coloured by its
    /// vertex colours and its materials' textures; a model that is not watertight grows into a solid. Fills with
    /// false, leaving the layer empty, for a model without a mesh, one that cannot be converted, or a cancellation
    /// through `progress`, which may be null.
    /// With `subdivision`, the model is first read again from its stored package with those options, subdivided
    /// adaptively, on the background pool, and only then queued for the sculpt thread; a package that cannot be read
    /// fails the conversion. `reading`, when given, follows that reading and
    /// is full once the mesh to convert is at hand, read again or not.
    PendingForm createFromModel(SculptLayerManager& manager, const ModelBigDataEntry& model, float resolution,
                                std::shared_ptr<ComposedProgressTracker> progress,
                                std::optional<meshio::ImportOptions> subdivision = std::nullopt,
                                std::shared_ptr<SimpleProgressTracker> reading = nullptr);
    FormHandle deepCopy(const FormHandle& source);
    /// Replaces a shared entry by a private copy first.
    FormBigDataEntry* getWritable(FormHandle& handle);

    /// Null unless the index names a live form; the report then shows `tag`, which names the caller's purpose.
    FormBigDataEntry* _deref(uint32_t index, const char* tag);

    /// About 2048 vertices of the surface of the node's form, as x, y, z, each placed by `pose`; empty for a node
    /// without a form. Shape search defines it beside its sampler, so only code that links shape search may call it.
    /// Main thread.
    static std::vector<float> sampleSurfacePoints(const NodeGraph& graph, NodeRef node, const Pose& pose);

    uint32_t liveCount() const { return m_entries.usedCount(); }

private:
    friend FormHandle;

    void incref(uint32_t index);
    void decref(uint32_t index);
    void free(uint32_t index);

    EntryPool<FormBigDataEntry> m_entries;
    uint32_t m_lastFreed = 0;
};

} // namespace zq
