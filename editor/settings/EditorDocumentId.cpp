#include "editor/settings/EditorDocumentId.h"

#include "engine/reflect/RTTIBuilder.h"

namespace zq {

MORVANE_REFLECT(AutosaveMetadata, "AutosaveMetadata") {
    type.value("SaveTime", &AutosaveMetadata::saveTime);
    type.value("Type", &AutosaveMetadata::type);
    type.value("TitledPath", &AutosaveMetadata::titledPath);
    type.value("UntitledTime", &AutosaveMetadata::untitledTime);
}

MORVANE_REFLECT(EditorDocumentId, "zq::EditorDocumentId") {
    type.value("Type", &EditorDocumentId::type);
    type.value("TitledPath", &EditorDocumentId::titledPath);
    type.value("UntitledTime", &EditorDocumentId::untitledTime);
    type.value("AutosaveMetadata", &EditorDocumentId::autosaveMetadata);
}

} // namespace zq
