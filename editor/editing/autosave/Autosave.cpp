// Writing the newest undo step to the document's autosave file, and keeping the autosave folder small.

#include "editor/editing/autosave/Autosave.h"

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/undo/EditorCheckpointXa.h"
#include "engine/core/Clock.h"
#include "engine/core/Filesystem.h"
#include "engine/core/Log.h"
#include "engine/core/TypeName.h"
#include "engine/core/async/Future.h"
#include "engine/entity/transaction/TransactionStack.h"

#include <atomic>

namespace zq {
namespace {

constexpr std::string_view kAutosaveGlob = "asave-*.zelt";
constexpr std::string_view kTemporaryGlob = "*.tmp";
/// Put before the name of an autosave whose description cannot be read, so that it is listed no more.
constexpr std::string_view kUnreadablePrefix = "old-";
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 24 * 3600 * kTicksPerSecond;
/// Ages are counted in tenths of a microsecond.
using AgeTicks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;

/// The first write of a run tidies the folder; there is never more than one write at a time.
std::atomic<bool> s_pruned = false;

/// What a write needs; it owns all of it, so that the editor may go meanwhile.
struct AutosaveJob {
    NodeGraphCheckpointRef snapshot;
    EditorDocumentId document;
    AutosaveStorage storage;
    Executor* serial = nullptr;

    Result run() {
        if (!s_pruned.exchange(true)) AutosaveDb::listAutosaves(storage.readMetadata).prune(AutosaveDb::kMaxAgeSeconds);
        const Result written = write();
        // The main thread's step holds the last reference: the stores are not to be touched from here.
        snapshot.reset();
        return written;
    }

    Result write() const {
        const std::optional<AutosaveMetadata> metadata = makeAutosaveMetadata(document);
        const Path file = makeAutosavePath(document);
        if (!metadata || !file.isValid()) return {};
        if (file.exists()) {
            if (const auto existing = storage.readMetadata(file); existing && !describesDocument(*existing, document)) {
                logWarning("Autosave: {} belongs to another document, and is kept", file.filename());
                return {};
            }
        }
        // The writer logs its own failure.
        return storage.write(*snapshot, file, *metadata, *serial);
    }
};

/// The newest step if it stands at the top of the history and has not been looked at.
Transaction* unwrittenStep(const TransactionStack& history) {
    if (history.top() != history.size() || history.isGroupOpen()) return nullptr;
    Transaction* newest = history.newestApplied();
    return newest && !newest->isAutosaved() ? newest : nullptr;
}

/// The state that the step leaves, if it is the editor's own. Each step is looked at once.
const EditorCheckpoint* snapshotToWrite(Transaction& newest) {
    newest.markAutosaved();

    // A group whose last member is an empty group has nothing to write.
    Transaction* step = lastLeafTransaction(&newest);
    if (!step) return nullptr;
    const auto* checkpoint = dynamic_cast<const EditorCheckpointXa*>(step);
    if (!checkpoint) {
        logSevere("Expected zq::EditorCheckpointXa, not {}", typeName(typeid(*step)));
        return nullptr;
    }
    const EditorCheckpoint* state = checkpoint->after() ? checkpoint->after().get() : checkpoint->before().get();
    if (!state) logSevere("No EditorCheckpoint?!");
    return state;
}

} // namespace

bool autosaveIfNeeded(Editor& editor, Executor& pool, Executor& serial, Executor& mainThread) {
    if (!editor.hasDocument() || !editor.autosaveStorage.isSet() || editor.isAutosaveInFlight()) return false;
    editor.takeFinishedAutosave();
    // An idle frame stops here, having allocated nothing.
    Transaction* newest = unwrittenStep(editor.undoStack());
    if (!newest && !editor.m_unrecordedState) return false;
    if (!makeAutosavePath(editor.documentId()).isValid()) return false;

    const EditorCheckpointStateRef unrecorded = std::move(editor.m_unrecordedState);
    const EditorCheckpoint* state = newest ? snapshotToWrite(*newest) : unrecorded.get();
    if (!state || !state->ngcp) return false;

    AutosaveJob job{
        .snapshot = state->ngcp, .document = editor.documentId(), .storage = editor.autosaveStorage, .serial = &serial};
    editor.m_autosaveFuture = makeFuture()
                                  .via(pool)
                                  .thenValue([job = std::move(job)]() mutable { return job.run(); })
                                  .via(mainThread)
                                  .thenTry([kept = state->ngcp](Try<Result>&& written) mutable {
                                      kept.reset();
                                      return std::move(written).value();
                                  });
    return true;
}

bool AutosaveDb::Older::operator()(const Entry& a, const Entry& b) const {
    if (a.metadata.saveTime != b.metadata.saveTime) return a.metadata.saveTime < b.metadata.saveTime;
    return Path::compare(a.path, b.path) < 0;
}

AutosaveDb AutosaveDb::listAutosaves(const AutosaveMetadataReader& readMetadata) {
    AutosaveDb db;
    for (const Path& file : autosaveFolder().listFiles(kAutosaveGlob)) {
        if (std::optional<AutosaveMetadata> metadata = readMetadata(file))
            db.m_entries.insert({std::move(*metadata), file});
        else
            file.moveTo(file.withStem(std::string(kUnreadablePrefix) + file.stem()));
    }
    return db;
}

void AutosaveDb::prune(int64_t ageLimitSeconds) {
    const int64_t now = std::chrono::duration_cast<AgeTicks>(Clock::wallTime().time_since_epoch()).count();
    while (!m_entries.empty()) {
        const Entry& oldest = *m_entries.begin();
        const int64_t age = now - oldest.metadata.saveTime * kTicksPerSecond;
        if (m_entries.size() <= kMaxCount && age <= ageLimitSeconds * kTicksPerSecond) break;
        const bool deleted = oldest.path.deleteFile();
        logInfo("Autosave: pruning {} #:{} age:{}d ok:{}", oldest.path.filename(), m_entries.size(), age / kTicksPerDay,
                deleted);
        m_entries.erase(m_entries.begin());
    }
    _cleanUpZq1245();
}

void AutosaveDb::_cleanUpZq1245() {
    std::vector<Path> leftovers;
    Filesystem::forEachEntry(autosaveFolder(), kTemporaryGlob,
                             [&](const Path& folder, std::string_view name, Filesystem::EnumerateAttributes) {
                                 leftovers.push_back(folder.join(name));
                                 return Filesystem::EnumerateResult::Continue;
                             });
    if (!leftovers.empty()) logInfo("Clearing {} tmps for ZQ-1245", leftovers.size());
    for (const Path& leftover : leftovers)
        leftover.remove();
}

} // namespace zq
