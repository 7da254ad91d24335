#pragma once

#include "engine/core/EnumTable.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/reflect/RTTIObject.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zq {

/// What an autosave says about the document it was made from. Times are Unix seconds.
struct AutosaveMetadata : RTTIStruct {
    MORVANE_RTTI_STRUCT(AutosaveMetadata, RTTIStruct);

    enum class OriginalDocumentType : int32_t { Invalid, Titled, Untitled };

    int64_t saveTime = 0;
    OriginalDocumentType type = OriginalDocumentType::Invalid;
    std::optional<Path> titledPath;
    std::optional<int64_t> untitledTime;

    bool operator==(const AutosaveMetadata&) const = default;
};

/// Reads the description inside an autosave file; nothing when it has none or cannot be read.
using AutosaveMetadataReader = std::function<std::optional<AutosaveMetadata>(const Path& file)>;

/// Which document is meant. Only the field that belongs to `type` is present.
struct EditorDocumentId : RTTIStruct {
    MORVANE_RTTI_STRUCT(EditorDocumentId, RTTIStruct);

    enum class Type : int32_t {
        None,
        Titled,   ///< backed by a file outside the autosave folder
        Untitled, ///< never saved
        Autosave, ///< recovered: opened from the autosave folder, or a new document that a save kept beside its target
    };

    Type type = Type::None;
    std::optional<Path> titledPath;
    std::optional<int64_t> untitledTime;              ///< of its creation, in Unix seconds
    std::optional<AutosaveMetadata> autosaveMetadata; ///< absent also when the autosave's own cannot be read

    /// Paths are compared exactly, as the file system tells them apart.
    bool operator==(const EditorDocumentId&) const = default;

    /// The identity of a document file: an autosave inside `autosaveFolder`, described by what `readMetadata` finds
    /// there, and otherwise a titled document at `path` as it is given.
    static EditorDocumentId fromPath(const Path& path, const AutosaveMetadataReader& readMetadata);
    /// For an autosave that says where it came from, that document; otherwise a copy.
    EditorDocumentId resolveOriginal() const;
};

/// "Saves/Autosave" among the user's assets. Only the writing of an autosave creates it.
const Path& autosaveFolder();
/// Where the save and import dialogs start when no document has told them otherwise.
Path defaultSaveFolder();

/// The autosave file of a document: "asave-" and a hash of its path or creation time, then its title or that time.
/// The empty path for a document that has none, and for a creation time that is no calendar date.
Path makeAutosavePath(const EditorDocumentId& id);
/// What an autosave written now says of its document; nothing for a document that has no autosave.
std::optional<AutosaveMetadata> makeAutosaveMetadata(const EditorDocumentId& id);
/// Whether an autosave's description names this document, which it must before the file is replaced or deleted: two
/// paths that differ only in the case of their letters share a file name.
bool describesDocument(const AutosaveMetadata& metadata, const EditorDocumentId& id);

MORVANE_ENUM_NAMES(AutosaveMetadata::OriginalDocumentType, "Invalid", "Titled", "Untitled");
MORVANE_ENUM_NAMES(EditorDocumentId::Type, "None", "Titled", "Untitled", "Autosave");

} // namespace zq
