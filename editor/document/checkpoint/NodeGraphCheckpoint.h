#pragma once

#include "editor/document/graph/NodeColumns.h"
#include "editor/document/records/RefArt.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

#include <memory>
#include <vector>

namespace zq {

class NodeGraph;
struct AutosaveMetadata;
struct DocumentServices;

enum class CheckMode : int32_t {
    Skip,
    Report,
    /// Only reports when a debugger is attached.
    Fatal,
};

template <class T>
using SnapshotColumn = std::vector<T>;

/// A snapshot of a `NodeGraph`, with slot indices (`kNoIdx` for none) in place of references. It shares the forms,
/// models and materials. Any thread may read, densify and drop one; `check` and the rest are for the main thread.
struct NodeGraphCheckpoint : NodeColumns<SnapshotColumn, uint32_t> {
    uint32_t root = kNoIdx;
    uint32_t freeHead = kNoIdx;
    /// The generations that the slots would have given out next, for `check`. Empty unless it was captured.
    std::vector<uint32_t> nextGen_debug;
    NodeTypeCounters typeCounters = initialTypeCounters();
    cow<MaterialList> materials;
    std::vector<RefArt> refArts;
    /// Whether the generations were issued in this process. Whoever reads a snapshot from a file clears it.
    bool freshGenerations = true;

    /// A compact snapshot has no free slots. It is for writing to a file, and cannot be applied.
    static std::unique_ptr<NodeGraphCheckpoint> capture(const NodeGraph& graph, bool compact = false,
                                                        const RefArtList* refArts = nullptr,
                                                        CheckMode checkMode = CheckMode::Skip);

    uint32_t count() const { return uint32_t(items.size()); }
    /// For building a snapshot by hand. New slots are in use, without type, links or content, and have generation 0.
    void resize(uint32_t count);

    NodeRef nodeRef(uint32_t index) const;
    /// In order. The snapshot must have passed `check`.
    std::vector<uint32_t> children(uint32_t index) const;

    /// A compact copy, whose material list has no free slots either.
    std::unique_ptr<NodeGraphCheckpoint> densify() const;
    /// Gives all nodes and materials generations that no handle has seen, unless they are fresh already.
    void regenerate();

    /// Whether it describes a consistent graph. It is safe on any content, and names the first rule that is broken.
    Result check() const;

    // Writing a snapshot as a document is the document files' work: they define these, and only code that links them
    // may call them.

    /// The oldest document reader that can read the snapshot: 20 for an inset or groove whose two blending radii
    /// differ, 18 for primitives and trees, 17 otherwise.
    int requiredSchema() const;

    /// Replaces the document at `target` by the snapshot, which must pass its check. Whatever fails, the target is
    /// either the old document or the complete new one, and success means the new one is in place, synced unless a
    /// notice says otherwise.
    /// Main thread: while it waits for the sculpt thread and the jobs, it keeps the main thread's queues moving.
    Result save(const Path& target, const DocumentServices& services) const;
    /// `save` without the check and the analytics event. A snapshot with free slots is written dense, and an
    /// autosave's file records `origin`.
    Result saveToPath(const Path& target, const DocumentServices& services,
                      const AutosaveMetadata* origin = nullptr) const;
    /// `saveToPath` for autosaves, from a pool thread: the snapshot may be sparse, and the file records `origin`. A
    /// failure is logged and returned, and the previous autosave at `target` stays as it was.
    Result autosave(const Path& target, const AutosaveMetadata& origin, const DocumentServices& services) const;
};

using NodeGraphCheckpointRef = std::shared_ptr<const NodeGraphCheckpoint>;

/// Whether two snapshots hold the same document in all that its file keeps, whatever is selected, focused or being
/// dragged in either.
bool holdSameDocument(const NodeGraphCheckpoint& a, const NodeGraphCheckpoint& b);

} // namespace zq
