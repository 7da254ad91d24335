/*
 * Copies the preference settings into a snapshot and writes one back. Values are held by position
 * in preferenceSettings, so capturing, making defaults and applying all have to walk that list in
 * the same order. The paint colour and the language row are handled apart from it, as the tools
 * and the language list may be absent.
 */
#include "editor/panels/preferences/PreferencesSnapshot.h"

#include "editor/panels/preferences/LanguageChoice.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/tools/shared/ToolShared.h"

namespace zq {
namespace {

bool hasRows(const LanguageChoiceList* languages) {
    return languages && !languages->rows.empty();
}

} // namespace

PreferencesSnapshot capturePreferencesSnapshot(const ToolShared* tools, LanguageChoiceList* languages) {
    PreferencesSnapshot snapshot;
    for (const BaseProperty* setting : preferenceSettings())
        snapshot.values.push_back(setting->getAsAny());
    snapshot.paintColour = tools ? tools->brushColorRgb() : settings::lastPickedSrgb.get();
    snapshot.languageRow = hasRows(languages) ? languages->selectedRow() : 0;
    return snapshot;
}

PreferencesSnapshot makeDefaultPreferencesSnapshot() {
    PreferencesSnapshot snapshot;
    for (const BaseProperty* setting : preferenceSettings())
        snapshot.values.push_back(setting->getDefaultAsAny());
    // languageRow keeps its initial 0, so the default language is the system's.
    snapshot.paintColour = kDefaultPickedSrgb;
    return snapshot;
}

void applyPreferencesSnapshot(const PreferencesSnapshot& snapshot, ToolShared* tools, LanguageChoiceList* languages) {
    const std::span<BaseProperty* const> settings = preferenceSettings();
    // Stops at the shorter of the two, so a snapshot without values changes none of these
    // settings.
    for (size_t index = 0; index < settings.size() && index < snapshot.values.size(); ++index)
        settings[index]->setFromAny(snapshot.values[index]);
    // Only one of the two places is written here: the tools' colour if there are tools, otherwise
    // the last picked one.
    if (tools) {
        // The colour is kept as hue, saturation and value: going through them again could move it a little.
        if (tools->brushColorRgb() != snapshot.paintColour) tools->setColorRgb(snapshot.paintColour);
    } else if (settings::lastPickedSrgb.get() != snapshot.paintColour)
        settings::lastPickedSrgb.set(snapshot.paintColour);
    if (hasRows(languages)) languages->applyRow(snapshot.languageRow);
}

} // namespace zq
