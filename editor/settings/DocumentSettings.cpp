#include "editor/settings/DocumentSettings.h"

#include "engine/reflect/PropertyDefinition.h"

#include <algorithm>

template class morvane::DeclaredProperty<zq::EditorDocumentId>;

namespace morvane::settings {

UserProperty<zq::EditorDocumentId> currentDocument{"app.currentDocument", {}};
UserProperty<std::optional<std::string>> lastDocumentDirectory{"app.lastDocumentDirectory", std::nullopt};
UserProperty<std::vector<std::string>> recentDocuments{"settings.recentDocuments", {}};
UserProperty<int> recentDocumentMaxSize{"settings.recentDocumentMaxSize", 9};

} // namespace morvane::settings

namespace zq {

void addRecentDocument(const Path& document) {
    const int limit = settings::recentDocumentMaxSize.get();
    if (!document.isValid() || limit < 0) return;
    std::vector<std::string> documents = settings::recentDocuments.get();
    const std::string text = document.toString();
    std::erase(documents, text);
    documents.insert(documents.begin(), text);
    if (limit > 0 && documents.size() > size_t(limit)) documents.resize(limit);
    if (documents != settings::recentDocuments.get()) settings::recentDocuments.set(std::move(documents));
}

void removeRecentDocument(const Path& document) {
    if (!document.isValid()) return;
    std::vector<std::string> documents = settings::recentDocuments.get();
    if (std::erase(documents, document.toString()) != 0) settings::recentDocuments.set(std::move(documents));
}

size_t pruneMissingRecentDocuments(std::vector<std::string>& documents) {
    return std::erase_if(documents,
                         [](const std::string& text) { return !Path(PathRoot::RawExternal, text).exists(); });
}

} // namespace zq
