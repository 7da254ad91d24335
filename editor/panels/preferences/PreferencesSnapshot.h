#pragma once

#include <any>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"

namespace zq {

class LanguageChoiceList;
class ToolShared;

/// The settings that the Preferences dialog can take back: those of `preferenceSettings`, the paint colour and the
/// interface language.
struct PreferencesSnapshot {
    /// In the order of `preferenceSettings`.
    std::vector<std::any> values;
    /// sRGB, each component in [0, 1].
    color3 paintColour;
    /// Of the language picker.
    int32_t languageRow = 0;
};

/// `tools` holds the paint colour while a document is open; without it the colour is the one last picked. A list
/// without rows leaves the language at the row that follows the operating system.
PreferencesSnapshot capturePreferencesSnapshot(const ToolShared* tools, LanguageChoiceList* languages);
PreferencesSnapshot makeDefaultPreferencesSnapshot();
/// Each setting that differs takes its value, and is marked for saving.
void applyPreferencesSnapshot(const PreferencesSnapshot& snapshot, ToolShared* tools, LanguageChoiceList* languages);

} // namespace zq
