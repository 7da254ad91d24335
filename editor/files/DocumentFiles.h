#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/files/DocumentStamp.h"
#include "editor/settings/EditorDocumentId.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {
class Executor;
class SimpleProgressTracker;
class SculptLayer;
class SculptLayerManager;
} // namespace morvane

// Scene documents: ".zelt" files (a ZIP of stored entries) and ".vrio" folders, which hold the same subfiles. Either
// extension is read in either form.

namespace zq {

/// Whether this build keeps the documents that a newer schema replaces: true in beta builds.
bool buildKeepsSchemaBackups();

/// What saving and loading need of the running program. It must outlive the calls and the futures they return.
struct DocumentServices {
    /// Captures the layers of a save, and reads those of a load, on its sculpt thread.
    SculptLayerManager& layers;
    /// Runs the jobs that write layer, model and image subfiles. A pool, never the sculpt thread.
    Executor& jobs;
    /// Keeps the document that a save replaces as "name vN backup" when its schema is older than the one written.
    /// Beta builds keep them; release builds do not.
    bool keepSchemaBackups = buildKeepsSchemaBackups();
    /// Where a save that succeeded adds what the user must still be told: that the disk did not confirm the new
    /// document, which may then not survive a power loss. May be null.
    std::vector<LocId>* notices = nullptr;
    /// What this program last read from the target or wrote there, for a save that must not replace anything else:
    /// one that finds the target changed since fails with "File.ChangedOnDisk_s" and leaves it as it is. A target
    /// that is gone is written anew. Null replaces whatever is there.
    const DocumentStamp* expected = nullptr;
    /// Where a save that succeeded tells what it left at the target. May be null.
    std::optional<DocumentStamp>* written = nullptr;
    /// The user has said to save whatever the target's state. Otherwise a save of the user's stops, and leaves all as
    /// it is, at a target that is read-only ("File.ReadOnly_s"), a file that has other names in its file system, which
    /// would keep the old document ("File.HardLinked_s"), or, where `expected` is given, whose folder is gone, as when
    /// it was moved or renamed while the document was open ("File.FolderGone_ss").
    bool replaceAnyway = false;
    /// The target was picked as a name that no file had, with no one asked: a file that stands there by the time the
    /// new document would take its place is kept, and the save fails with "Error.CannotOverwriteFile2_ss", naming
    /// where the new document waits.
    bool onlyNewTarget = false;
    /// Runs when a document that is opened has been read, just before it takes the open one's place; a file that cannot
    /// be read leaves the open document, and whatever this would let go of, as they were. May be empty.
    std::function<void()> beforeReplacing;
};

/// An opened document. Its layers are still being read on the sculpt thread.
struct LoadedDocument {
    /// Fresh generations are still to be given: the caller regenerates it before applying it.
    std::unique_ptr<NodeGraphCheckpoint> snapshot;
    /// Completes on the sculpt thread once every layer has been read: success, or "File.ErrorReadingScene" when one
    /// could not be, which the log names. After a failure, the document on disk must not be saved over.
    Future<Result> layers;
    /// The layers that could not be read, which stay empty: filled on the sculpt thread, whole once `layers` is ready.
    std::shared_ptr<std::vector<const SculptLayer*>> unreadableLayers;
    /// What the user should be told. A model whose importer the program lacks is kept, and saved again as it was.
    std::vector<LocId> warnings;
    /// A model could not be read and was left out, so the document on disk must not be saved over.
    bool incomplete = false;
};

/// Opens a document on the calling thread (the main thread, for the editor): a ".sculpt" file of the older program
/// through its conversion, any other through `loadSceneDocument`. A damaged or hostile file gives an error and nothing
/// else: no node, form or model of it stays alive. A value of a type or range that no step checks, which the JSON
/// library or a reader throws for, gives the internal error "Json exc: {}" with the exception's text. `progress`, which
/// may be null, gets the layers' progress as a child.
ResultOf<LoadedDocument> loadDocumentFile(const Path& path, const DocumentServices& services,
                                          std::shared_ptr<SimpleProgressTracker> progress = nullptr);

/// Subfiles whose bytes a caller already holds, read in place of the container's subfiles of those names; `owner`
/// keeps the bytes alive for as long as the layer jobs that read them.
struct HeldSubfiles {
    std::shared_ptr<const void> owner;
    std::map<std::string, std::span<const std::byte>, std::less<>> bytes;
};

/// Opens a saved document, a container or a folder, as `loadDocumentFile` does, but lets the exceptions of the JSON
/// library and the readers leave it, for `loadDocumentFile` to report. The layer subfiles named in `held`, if any, are
/// read from memory.
ResultOf<LoadedDocument> loadSceneDocument(const Path& path, const DocumentServices& services,
                                           std::shared_ptr<SimpleProgressTracker> progress = nullptr,
                                           std::shared_ptr<const HeldSubfiles> held = nullptr);

/// Whether a file or folder is named as a save names the new document before it takes the target's place:
/// "Scene.zelt.tmp", "Scene.zelt 004.tmp", "Scene.vrio.tmp".
bool isSaveLeftoverName(std::string_view name);
/// The document that a save's temporary document was to replace: "Scene.zelt" beside "Scene.zelt 004.tmp".
std::optional<Path> targetOfSaveLeftover(const Path& leftover);
/// How a new document that a save kept beside its target (one of `settings::keptSaves`) is opened: as recovered work
/// of that target, which an autosave's description tells of its own. Nothing for any other file.
std::optional<AutosaveMetadata> describeKeptSave(const Path& file);
/// Deletes a file or folder that a save made and did not get to put in the target's place; the log names it.
void removeSaveLeftover(const Path& path);
/// Removes from `folder` what saves that were killed left under such names, if it is older than `minimumAge`, so
/// that a save still being written by another run is left alone. The absolute paths in `kept` name new documents that
/// the user was told of, which stay. Gives their number. Any thread.
size_t removeSaveLeftovers(const Path& folder, std::chrono::seconds minimumAge, std::span<const std::string> kept);

/// Whether a folder holds a document, as a save into a folder of the document's name leaves it, and opens as one.
/// Any thread.
bool isDocumentFolder(const Path& folder);

/// The schema that wrote a document, from its "metadata.json". Any thread.
ResultOf<int> readDocumentSchema(const Path& path);

/// The record of the document that an autosave was made from; empty, with a warning, for other files. Any thread.
std::optional<AutosaveMetadata> readAutosaveMetadata(const Path& container);

} // namespace zq
