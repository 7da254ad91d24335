#include "editor/settings/DocumentSettings.h"

#include "engine/reflect/PropertyDefinition.h"

template class morvane::DeclaredProperty<zq::EditorDocumentId>;

namespace morvane::settings {

UserProperty<zq::EditorDocumentId> currentDocument{"app.currentDocument", {}};
UserProperty<std::optional<std::string>> lastDocumentDirectory{"app.lastDocumentDirectory", std::nullopt};
UserProperty<std::vector<std::string>> recentDocuments{"settings.recentDocuments", {}};
UserProperty<int> recentDocumentMaxSize{"settings.recentDocumentMaxSize", 9};

} // namespace morvane::settings
