/*
 * Builds the record that ties an autosave to its source document, going back through an earlier
 * autosave's record so that the result names the titled or untitled document behind it.
 */
#include "editor/files/DocumentFiles.h"

#include "engine/core/Assert.h"

namespace zq {
namespace {

/// The identity of the document that an autosave was made from. The kinds share their numbers.
EditorDocumentId originOf(const AutosaveMetadata& metadata) {
    // The cast below goes by number alone, so renumbering either enum would silently turn one kind
    // into another; these checks stop the build instead.
    static_assert(int32_t(AutosaveMetadata::OriginalDocumentType::Titled) == int32_t(EditorDocumentId::Type::Titled));
    static_assert(int32_t(AutosaveMetadata::OriginalDocumentType::Untitled) ==
                  int32_t(EditorDocumentId::Type::Untitled));
    return {.type = EditorDocumentId::Type(metadata.type),
            .titledPath = metadata.titledPath,
            .untitledTime = metadata.untitledTime};
}

} // namespace

std::optional<AutosaveMetadata> makeAutosaveMetadata(const EditorDocumentId& id, int64_t now) {
    using Origin = AutosaveMetadata::OriginalDocumentType;
    switch (id.type) {
        case EditorDocumentId::Type::Titled:
            return AutosaveMetadata{.saveTime = now, .type = Origin::Titled, .titledPath = id.titledPath};
        case EditorDocumentId::Type::Untitled:
            return AutosaveMetadata{.saveTime = now, .type = Origin::Untitled, .untitledTime = id.untitledTime};
        case EditorDocumentId::Type::Autosave:
            // Without its record the origin is unknown, so the caller gets nothing, and no failure
            // is reported as for None.
            if (!id.autosaveMetadata) return std::nullopt;
            // An autosave of "Scene.zelt" saved again at 50 gives Titled, "Scene.zelt" and
            // saveTime 50; the earlier saveTime is dropped.
            return makeAutosaveMetadata(originOf(*id.autosaveMetadata), now);
        case EditorDocumentId::Type::None: break;
    }
    MORVANE_FAIL("Unexpected: trying to autosave type {}", enumName(id.type));
    return std::nullopt;
}

} // namespace zq
