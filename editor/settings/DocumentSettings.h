#pragma once

// What is remembered of documents between runs.

#include "editor/settings/EditorDocumentId.h"
#include "engine/reflect/Property.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane::settings {

/// Cleared at a normal exit, so a value at start-up tells of an abnormal one.
extern UserProperty<zq::EditorDocumentId> currentDocument;
extern UserProperty<std::optional<std::string>> lastDocumentDirectory;
/// Absolute paths, newest first, no two equal.
extern UserProperty<std::vector<std::string>> recentDocuments;
/// 0 keeps every entry; a negative value stops the recording.
extern UserProperty<int> recentDocumentMaxSize;
/// New documents that a save could not put in the place of their target and left beside it under their temporary
/// names, which the user was told of: absolute paths. No clean-up removes them; an entry goes when its file is gone.
extern UserProperty<std::vector<std::string>> keptSaves;
/// Those of `keptSaves` that are still to be offered at a start, oldest first.
extern UserProperty<std::vector<std::string>> keptSavesToOffer;

} // namespace morvane::settings

namespace zq {

/// The document that was open when the last session ended, kept from the start of this one. Whoever offers to recover
/// it takes it, once. Main thread.
inline std::optional<EditorDocumentId> previousSessionDocument;

/// Puts the document at the front of `settings::recentDocuments`, once. An invalid path is ignored.
void addRecentDocument(const Path& document);
void removeRecentDocument(const Path& document);
/// Removes the entries whose files are gone, and gives their number.
size_t pruneMissingRecentDocuments(std::vector<std::string>& documents);

/// Records a new document that a save left beside its target, to be kept and offered at the next start.
void recordKeptSave(const Path& document);
/// Forgets the kept saves whose files are gone. Main thread, at a start.
void pruneKeptSaves();

} // namespace zq
