#include "editor/host/ShapeSearchSettingsWindow.h"

#include <array>
#include <cstring>

#include <imgui.h>

#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/ShapeSearchEngine.h"

namespace zq {
namespace {

namespace settings = morvane::settings;

/// The path field's room, its terminating NUL included.
constexpr size_t kPathFieldBytes = 1024;

/// A whole number edited on a float slider: the slider's value, truncated toward zero, is stored when it differs.
void countSlider(const char* label, morvane::DeclaredProperty<int>& setting, float least, float most) {
    float value = float(setting.get());
    if (ImGui::SliderFloat(label, &value, least, most, "%.0f")) setting.set(int(value));
}

void checkbox(const char* label, morvane::DeclaredProperty<bool>& setting) {
    bool value = setting.get();
    if (ImGui::Checkbox(label, &value)) setting.set(value);
}

/// Shows the first bytes of the path that fit; a longer path is kept until the user edits the field.
void pathField(const char* label, morvane::DeclaredProperty<std::string>& setting) {
    std::array<char, kPathFieldBytes> text{};
    const std::string& path = setting.get();
    std::memcpy(text.data(), path.data(), std::min(path.size(), text.size() - 1));
    if (ImGui::InputText(label, text.data(), text.size())) setting.set(std::string(text.data()));
}

} // namespace

void guiShapeSearchSettings() {
    countSlider("Requested Results", settings::searchResults, 1, 500);
    countSlider("minIntervalToNextSuggestion", settings::minIntervalToNextSuggestion, 1, 10);
    checkbox("useExperimentalVdb", settings::useExperimentalVdb);
    checkbox("useStagingServer", settings::useStagingServer);
    float upright = settings::preferUprightResults.get();
    if (ImGui::SliderFloat("preferUprightResults", &upright, 0, 1, "%.3f")) settings::preferUprightResults.set(upright);
    int choice = settings::databaseChoice.get();
    if (ImGui::Combo("Database Choice", &choice, "Remote Only\0Local Only\0Any\0"))
        settings::databaseChoice.set(choice);

    ImGui::Separator();
    countSlider("thumbCacheSize", settings::thumbCacheSize, 0, 1000);
    countSlider("vdbCacheSize", settings::vdbCacheSize, 0, 5000);
    // The engine is made first, as a search makes it, before its cache goes.
    if (ImGui::Button("Clear Cache now")) {
        static_cast<void>(shape_search::ShapeSearchEngine::instance());
        shape_search::cleanupCacheFolder();
    }
    ImGui::Separator();
    if (ImGui::Button("Nuke Cache (!!!)")) {
        static_cast<void>(shape_search::ShapeSearchEngine::instance());
        shape_search::cacheRoot().deleteDirectory();
    }
    ImGui::Separator();
    checkbox("use fake remote repo", settings::useFakeRemoteRepository);
    if (settings::useFakeRemoteRepository.get())
        pathField("fake remote repo path: ", settings::fakeRemoteRepositoryPath);
}

} // namespace zq
