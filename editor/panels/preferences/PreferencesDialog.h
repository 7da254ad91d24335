#pragma once

#include <optional>

#include "editor/panels/DialogHost.h"
#include "editor/panels/preferences/LanguageChoice.h"
#include "editor/panels/preferences/PreferencesSnapshot.h"

namespace zq {

/// In the order of the strip. Spatial holds the headset's settings and Troubleshoot the crash reports'.
MORVANE_NAMED_ENUM(PreferencesTab, int32_t, General, Editor, Spatial, Keyboard, Troubleshoot, Experimental);

/// The modal dialog of the user's settings. Each control changes its setting at once; the dialog notes the settings
/// when it opens, so that Cancel can take every change back, Reset can give the defaults and Ok can keep the changes.
/// Shortcut changes stay in memory until Ok saves them. `PreferencesMenu` opens and closes it.
class PreferencesDialog final : public HostedDialog {
public:
    static PreferencesDialog& instance();

    PreferencesTab selectedTab() const { return m_selectedTab; }

private:
    PreferencesDialog();

    void onOpen() override;
    void gui() override;
    void onClose() override;

    void addSidebar();
    void addContent();
    void addButtons();
    ToolShared* tools() const;

    std::optional<LanguageChoiceList> m_languages;
    PreferencesTab m_selectedTab = PreferencesTab::General;
    PreferencesSnapshot m_openSnapshot;
    bool m_multitouchAtOpen = false;
};

/// Whether the strip offers the tab.
bool isPreferencesTabShown(PreferencesTab tab);

} // namespace zq
