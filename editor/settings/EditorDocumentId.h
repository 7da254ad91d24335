#pragma once

#include "engine/core/EnumTable.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/reflect/RTTIObject.h"

#include <cstdint>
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

/// Which document is meant. Only the field that belongs to `type` is present.
struct EditorDocumentId : RTTIStruct {
    MORVANE_RTTI_STRUCT(EditorDocumentId, RTTIStruct);

    enum class Type : int32_t {
        None,
        Titled,   ///< backed by a file outside the autosave folder
        Untitled, ///< never saved
        Autosave, ///< opened from the autosave folder
    };

    Type type = Type::None;
    std::optional<Path> titledPath;
    std::optional<int64_t> untitledTime;              ///< of its creation, in Unix seconds
    std::optional<AutosaveMetadata> autosaveMetadata; ///< absent also when the autosave's own cannot be read

    bool operator==(const EditorDocumentId&) const = default;
};

MORVANE_ENUM_NAMES(AutosaveMetadata::OriginalDocumentType, "Invalid", "Titled", "Untitled");
MORVANE_ENUM_NAMES(EditorDocumentId::Type, "None", "Titled", "Untitled", "Autosave");

} // namespace zq
