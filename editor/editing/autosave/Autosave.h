#pragma once

#include "editor/settings/EditorDocumentId.h"
#include "engine/core/Result.h"

#include <functional>
#include <set>

namespace morvane {
class Executor;
} // namespace morvane

namespace zq {

class Editor;
struct NodeGraphCheckpoint;

/// How autosave files are read and written: with the scene files' own functions in the application, and with a
/// test's in tests.
struct AutosaveStorage {
    AutosaveMetadataReader readMetadata;
    /// Runs on a worker thread. `file` is replaced only by a complete document; `serial` takes the per-layer work.
    std::function<Result(const NodeGraphCheckpoint& snapshot, const Path& file, const AutosaveMetadata& metadata,
                         Executor& serial)>
        write;

    bool isSet() const { return readMetadata && write; }
};

/// Each frame, on the main thread. When the history stands at its top and its newest step has not been looked at,
/// writes the state after that step on `pool`, and answers whether it started. A write that is still running defers
/// the next one, so a burst of edits is written once, as it ends. `mainThread` must be drained each frame.
bool autosaveIfNeeded(Editor& editor, Executor& pool, Executor& serial, Executor& mainThread);

/// The autosave files in `autosaveFolder`, oldest first.
class AutosaveDb {
public:
    struct Entry {
        AutosaveMetadata metadata;
        Path path;
    };

    /// Age in seconds beyond which the first write of a run deletes an autosave: sixty days.
    static constexpr int64_t kMaxAgeSeconds = 60 * 24 * 3600;
    /// However young they are, no more are kept.
    static constexpr size_t kMaxCount = 10;

    /// A file whose description cannot be read is renamed out of the way, with "old-" before its name.
    static AutosaveDb listAutosaves(const AutosaveMetadataReader& readMetadata);
    /// Deletes those older than `ageLimitSeconds` and the oldest beyond `kMaxCount`, then what interrupted writes left.
    void prune(int64_t ageLimitSeconds);
    /// Deletes the temporary files and folders that interrupted writes left in the folder.
    static void _cleanUpZq1245();

    std::vector<Entry> entries() const { return {m_entries.begin(), m_entries.end()}; }

private:
    struct Older {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    std::set<Entry, Older> m_entries;
};

} // namespace zq
