/*
 * Runs the preferences dialog from opening to closing. onOpen builds the language list and
 * captures a snapshot of the settings; gui then draws the sidebar, the selected tab and the
 * buttons on each pass. The sidebar only changes m_selectedTab, which addContent uses to pick the
 * tab's drawing function. The buttons work on the same snapshot and language list, and onClose
 * releases the list and clears what the keyboard's tab left behind.
 */
#include "editor/panels/preferences/PreferencesDialog.h"

#include "editor/input/InputBinder.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/preferences/PreferencesTabs.h"
#include "editor/panels/shortcuts/ShortcutDialogs.h"
#include "editor/panels/shortcuts/ShortcutList.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace zq {
namespace {

using namespace zgui;
using enum PreferencesTab;

/// By PreferencesTab.
constexpr const char* kTabLabels[] = {"Preferences.General",  "Preferences.Editor",       "Preferences.Spatial",
                                      "Preferences.Keyboard", "Preferences.Troubleshoot", "Preferences.Experimental"};
// Six labels against Experimental's value 5 plus 1. A tab added before Experimental without a
// label fails here; labels in the wrong order do not.
static_assert(std::size(kTabLabels) == static_cast<size_t>(Experimental) + 1);

constexpr float kSidebarWidth = 208;
constexpr float kTitleInset = 16;
constexpr float kContentInset = 24;
constexpr float kContentWidth = 512;
/// Fixed on every tab but the keyboard's, so that the dialog keeps its size when the tab changes.
constexpr float kContentHeight = 596;
/// Close enough that the longest tab fits that height.
constexpr float kRowSpacing = 8;
constexpr float kButtonInset = 16;

// instance() builds its static on the first call, so the dialog exists by the time it is handed to
// the registration.
const DialogRegistration kRegistration{DialogSlot::Preferences, PreferencesDialog::instance()};

} // namespace

// Both gui and the sidebar ask this on each pass, so the answer may change while the dialog is
// open.
bool isPreferencesTabShown(PreferencesTab tab) {
    // The keyboard's shortcuts are of no use while the user works in the headset.
    if (tab == Keyboard) return feature::shortcutsUI.get() && !inputBinder().isDown(NamedInput::SpatialInputInUse);
    return true;
}

PreferencesDialog& PreferencesDialog::instance() {
    static PreferencesDialog dialog;
    return dialog;
}

PreferencesDialog::PreferencesDialog() : HostedDialog({.signal = Signal::PreferencesMenu, .framed = true}) {}

ToolShared* PreferencesDialog::tools() const {
    // Null without a coordinator; the snapshot functions then use the last picked colour instead
    // of the tools' one.
    return state().coordinator ? &state().coordinator->toolShared() : nullptr;
}

void PreferencesDialog::onOpen() {
    raise(Signal::WelcomeMenu, DialogAction::Close);
    raise(Signal::VantorWelcomeMenu, DialogAction::Close);
    m_languages = makeLanguageChoiceList();
    m_selectedTab = General;
    // The list is built first because the snapshot reads its selected row, which Cancel later
    // applies again.
    m_openSnapshot = capturePreferencesSnapshot(tools(), &*m_languages);
    m_multitouchAtOpen = morvane::settings::enableMultitouch.get();
}

void PreferencesDialog::onClose() {
    closeCaptureDialog();
    raise(Signal::OverwriteShortcutConfirmDialog, DialogAction::Close);
    shortcutSearchSettings() = {};
    // The next opening builds a new list, so a cached row does not outlive the dialog. The drawing
    // code tests for the missing list.
    m_languages.reset();
    // Compared with the value at opening, so switching it on and off again sends nothing.
    if (const bool multitouch = morvane::settings::enableMultitouch.get(); multitouch != m_multitouchAtOpen)
        morvane::analytics::sendAnalyticsEvent(
            morvane::analytics::Event("SETTINGS", "InterfaceOptions", multitouch ? "enable" : "disable", "multitouch"));
}

void PreferencesDialog::gui() {
    // The keyboard's tab can vanish while it is selected, when headset input starts; General takes
    // its place before anything is drawn.
    if (!isPreferencesTabShown(m_selectedTab)) m_selectedTab = General;
    const auto dialog = zgui::gui().add(Col{.spacing = 0});
    {
        const auto sides = zgui::gui().add(Row{.spacing = 0, .alignV = Align::Start});
        addSidebar();
        zgui::gui().add(Divider{});
        addContent();
    }
    zgui::gui().add(Divider{});
    addButtons();
}

void PreferencesDialog::addSidebar() {
    const auto sidebar = zgui::gui().add(Col{.spacing = 0, .color = ColorToken::background_layer_2});
    zgui::gui().add(
        Heading{.label = "Preferences.Title", .zone = {.size = Size::XSmall, .padding = Insets::all(kTitleInset)}});
    const auto tabs =
        zgui::gui().add(TabGroup{.orient = Orient::Vertical, .quiet = true, .zone = {.width = kSidebarWidth}});
    for (int32_t index = 0; index < std::ssize(kTabLabels); ++index) {
        const auto tab = static_cast<PreferencesTab>(index);
        // Skipping leaves index alone, so the later tabs keep their labels and ids when the
        // keyboard's is hidden.
        if (!isPreferencesTabShown(tab)) continue;
        // A click takes effect in the same pass, since addContent runs after the sidebar.
        if (zgui::gui().add(Tab{.label = kTabLabels[index],
                                .selected = tab == m_selectedTab,
                                .zone = {.id = ZoneGui::idOf() + ZoneId(index)}}))
            m_selectedTab = tab;
    }
}

void PreferencesDialog::addContent() {
    const bool keyboard = m_selectedTab == Keyboard;
    // The width is 512 + 2 * 24 = 560, which leaves 512 between the side insets.
    const auto content = zgui::gui().add(Col{.spacing = kRowSpacing,
                                             .zone = {.width = kContentWidth + 2 * kContentInset,
                                                      .height = keyboard ? 0 : kContentHeight,
                                                      .padding = Insets::symmetric(kContentInset, 0)}});
    // The capture belongs to the keyboard's tab alone.
    if (!keyboard) closeCaptureDialog();
    zgui::gui().add(Spacer{.size = 12});
    switch (m_selectedTab) {
        case General: _guiGeneralTab(m_languages ? &*m_languages : nullptr); break;
        case PreferencesTab::Editor: _guiEditorTab(); break;
        case Keyboard:
            _guiSectionHeader("Preferences.Keyboard", false);
            guiShortcutList();
            break;
        case Experimental: _guiExperimentalTab(); break;
        case Troubleshoot: _guiTroubleshootTab(); break;
        case Spatial: _guiSpatialTab(); break;
    }
    zgui::gui().add(Spacer{.size = 8});
}

void PreferencesDialog::addButtons() {
    const auto row =
        zgui::gui().add(Row{.spacing = 16, .alignH = Align::End, .zone = {.padding = Insets::all(kButtonInset)}});
    ShortcutManager& shortcuts = ShortcutManager::instance();
    LanguageChoiceList* languages = m_languages ? &*m_languages : nullptr;
    if (zgui::gui().add(Button{.label = "Dialog.Reset",
                               .variant = Button::Variant::Secondary,
                               .style = Button::Style::Outline,
                               .zone = {.tooltip = Tooltip{.title = "Tt.Preferences/Reset"}}})) {
        // Reset sends no close signal and leaves m_openSnapshot alone, so Cancel can still bring
        // back the settings from the opening.
        applyPreferencesSnapshot(makeDefaultPreferencesSnapshot(), tools(), languages);
        shortcuts.resetAllShortcutsToDefault();
    }
    if (zgui::gui().add(Button{.label = "Dialog.Cancel",
                               .signal = SignalPayload{Signal::PreferencesMenu, DialogAction::Close},
                               .variant = Button::Variant::Secondary,
                               .style = Button::Style::Outline})) {
        applyPreferencesSnapshot(m_openSnapshot, tools(), languages);
        // The shortcuts are kept by their manager, apart from the snapshot, so they are taken back
        // separately.
        shortcuts.reloadShortcuts();
    }
    if (zgui::gui().add(Button{.label = "Dialog.Ok",
                               .signal = SignalPayload{Signal::PreferencesMenu, DialogAction::Close},
                               .variant = Button::Variant::Accent})) {
        // The other settings already hold their new values, so only the shortcuts are left to
        // save. A failure is logged and shown, but does not hold back the close signal, which
        // belongs to the button.
        if (const Result saved = shortcuts.saveUserShortcuts(); !saved) {
            logWarning("Could not save the shortcuts: {}", saved.error());
            GuiToaster::instance().toast(ToastVariant::Negative, saved.error());
        }
    }
}

} // namespace zq
