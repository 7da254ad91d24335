#pragma once

#include "editor/document/stores/EntryPool.h"
#include "editor/document/stores/StoreHandle.h"
#include "engine/core/Path.h"
#include "engine/math/Aabb.h"

#include <memory>

namespace morvane {
class Mesh;
}

namespace zq {

struct ModelBigDataEntry {
    /// May be null.
    std::shared_ptr<const Mesh> mesh;
    /// Of the mesh, in its own frame.
    Aabb3f bounds;
    /// A temporary copy of the stage that the mesh came from, deleted with the entry. May be invalid.
    Path usdzPath;
    std::atomic<int32_t> refCount = 0;
};

/// The imported meshes of all documents, snapshots and clipboard entries. The main thread creates them; one that loses
/// its last reference on another thread is freed when the main thread next runs its executor.
class ModelBigData {
public:
    using Entry = ModelBigDataEntry;

    static ModelBigData& instance();

    ModelHandle create(std::shared_ptr<const Mesh> mesh = {}, const Aabb3f& bounds = {}, Path usdzPath = {});

    /// Null, with a report, unless the index names a live model.
    Entry* _deref(uint32_t index);
    uint32_t liveCount() const { return m_entries.usedCount(); }

private:
    friend ModelHandle;

    void increment(uint32_t index);
    void decrement(uint32_t index);
    void free(uint32_t index);

    EntryPool<Entry> m_entries;
};

} // namespace zq
