/*
 * Holds the remembered document lists and the edits that keep them in shape. An edit copies the
 * stored list, changes the copy and hands it back through `set`; where nothing may have changed,
 * the `set` is skipped. Recent documents run newest first under a size limit, while kept saves run
 * oldest first in two lists that are recorded and pruned together.
 */
#include "editor/settings/DocumentSettings.h"

#include "engine/reflect/PropertyDefinition.h"

#include <algorithm>

template class morvane::DeclaredProperty<zq::EditorDocumentId>;

namespace morvane::settings {

UserProperty<zq::EditorDocumentId> currentDocument{"app.currentDocument", {}};
UserProperty<std::optional<std::string>> lastDocumentDirectory{"app.lastDocumentDirectory", std::nullopt};
UserProperty<std::vector<std::string>> recentDocuments{"settings.recentDocuments", {}};
UserProperty<int> recentDocumentMaxSize{"settings.recentDocumentMaxSize", 9};
UserProperty<std::vector<std::string>> keptSaves{"app.keptSaves", {}};
UserProperty<std::vector<std::string>> keptSavesToOffer{"app.keptSavesToOffer", {}};

} // namespace morvane::settings

namespace zq {

void addRecentDocument(const Path& document) {
    const int limit = settings::recentDocumentMaxSize.get();
    if (!document.isValid() || limit < 0) return;
    std::vector<std::string> documents = settings::recentDocuments.get();
    const std::string text = document.toString();
    // Erasing before inserting moves a known document instead of doubling it: with A, B, C stored,
    // adding C gives C, A, B.
    std::erase(documents, text);
    documents.insert(documents.begin(), text);
    // The test for 0 comes first because 0 means no limit, and resizing to it would empty the
    // list. With 9, a tenth entry pushes out the oldest; a lowered limit takes effect at the next
    // addition.
    if (limit > 0 && documents.size() > size_t(limit)) documents.resize(limit);
    if (documents != settings::recentDocuments.get()) settings::recentDocuments.set(std::move(documents));
}

void removeRecentDocument(const Path& document) {
    if (!document.isValid()) return;
    std::vector<std::string> documents = settings::recentDocuments.get();
    if (std::erase(documents, document.toString()) != 0) settings::recentDocuments.set(std::move(documents));
}

size_t pruneMissingRecentDocuments(std::vector<std::string>& documents) {
    // Only the caller's vector changes here; a caller that prunes a copy of a setting has to store
    // it, as `forgetMissing` does.
    return std::erase_if(documents,
                         [](const std::string& text) { return !Path(PathRoot::RawExternal, text).exists(); });
}

namespace {

void append(UserProperty<std::vector<std::string>>& list, const std::string& entry) {
    std::vector<std::string> entries = list.get();
    // An entry recorded again moves to the end, so the order is that of the latest recording.
    std::erase(entries, entry);
    entries.push_back(entry);
    list.set(std::move(entries));
}

void forgetMissing(UserProperty<std::vector<std::string>>& list) {
    std::vector<std::string> entries = list.get();
    if (pruneMissingRecentDocuments(entries) != 0) list.set(std::move(entries));
}

} // namespace

void recordKeptSave(const Path& document) {
    if (!document.isValid()) return;
    const std::string text = document.toString();
    append(settings::keptSaves, text);
    append(settings::keptSavesToOffer, text);
}

void pruneKeptSaves() {
    forgetMissing(settings::keptSaves);
    forgetMissing(settings::keptSavesToOffer);
}

} // namespace zq
