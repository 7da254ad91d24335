/*
 * Draws the bar along the top, with the menus at one end and the headset's status and button at
 * the other. `GuiTopBar` first settles in a `MenuFacts` what may be done in this frame and copies
 * it into the menus' callbacks, which add the entries. An entry carries a command, or has none and
 * leaves the action to the code beside it. On the headset's side, `vrIndicator` sums up the
 * session in one value, and `pressVrButton` acts on the value that was shown.
 */
#include "editor/panels/GuiTopBar.h"

#include <functional>

#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/LinkOpening.h"
#include "editor/tools/Coordinator.h"
#include "engine/app/App.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/dialogs/Links.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "engine/xr/VrUtil.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {
namespace {

using namespace zgui;

/// What the menus decide once a frame, before any of them is drawn.
struct MenuFacts {
    // Held by value, as the facts are copied into the callbacks that fill the menus.
    GuiAccessibleState state;
    /// No interactive edit holds the document, so that it may be replaced or its history walked.
    bool noExclusiveGroup = true;
    // Off until a document is found, since without one there is no history to ask.
    bool undoEnabled = false, redoEnabled = false;

    // May be null; the menus then disable what needs a scene.
    Editor* editor() const { return state.editor; }
};

/// A menu entry that gives `command`, with the text of the command's shortcut. True when it was chosen.
bool addEntry(LocString label, std::optional<SignalPayload> command, bool enabled,
              std::source_location site = std::source_location::current()) {
    // Without a command there is neither a shortcut text nor a signal, and the caller has to act
    // on the returned true. The id comes from the caller's place in the source, which keeps
    // entries apart although they are all added here.
    return gui().add(Option{.label = std::move(label),
                            .detail = command ? shortcutDisplayTextFor(*command) : LocString{},
                            .signal = command,
                            .closePopup = true,
                            .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}});
}

/// Entries that open a dialog are offered once the dialog exists.
void addDialogEntry(LocString label, Signal signal, DialogSlot slot, bool enabled = true,
                    std::source_location site = std::source_location::current()) {
    // Passes its caller's `site` on. Left to the default, the id would come from this line and be
    // the same for all dialog entries.
    if (hasDialog(slot)) addEntry(std::move(label), SignalPayload{signal, DialogAction::Open}, enabled, site);
}

/// The groups of a menu, between dividers.
class MenuGroups {
public:
    // The menu's column is a member, so it stays open for as long as this object lives and the
    // groups land inside it.
    MenuGroups() : m_menu(gui().add(Col{.spacing = 5})) {}

    // Opens the next group, with a divider before it unless it is the first. Keep the result in a
    // scope that ends before the next call: dropped at once, the group would close before its
    // entries are added, and kept too long, it would take in the group after it.
    [[nodiscard]] ContainerResult next(std::source_location site = std::source_location::current()) {
        // `std::exchange` gives the old value and sets the new one, so the first call sees false
        // and adds no divider, and later calls see true. The divider and the group share a call
        // site, hence the 1 added to the divider's id.
        if (std::exchange(m_started, true)) gui().add(Divider{.zone = {.id = ZoneGui::idOf(site) + 1}});
        return gui().add(Col{.spacing = 0, .zone = {.id = ZoneGui::idOf(site)}});
    }

private:
    ContainerResult m_menu;
    bool m_started = false;
};

void addFileMenu(const MenuFacts& facts) {
    Editor* editor = facts.editor();
    // Guards the entries that replace the scene or bring something into it. Saving, exporting and
    // quitting are offered regardless.
    const bool free = facts.noExclusiveGroup;
    // Empty without an editor, which turns off the entry that shows the file in its folder.
    const Path document = editor ? editor->getTitledPath() : Path{};
    MenuGroups groups;
    {
        const auto group = groups.next();
        addEntry("Menu.File.NewScene", SignalPayload{Signal::Scene, SceneEvent::New}, free);
        // The entry gives its own signal; the mode change is raised in addition, so that the scene
        // is opened in the modelling mode.
        if (addEntry("Menu.File.OpenScene", SignalPayload{Signal::Scene, SceneEvent::Open}, free))
            raise(Signal::ChangeMode, AppMode::Model);
        addEntry("Menu.File.SaveScene", SignalPayload{Signal::QuickSave}, true);
        addEntry("Menu.File.SaveSceneAs", SignalPayload{Signal::Scene, SceneEvent::TopBarSaveAs}, true);
        // Two kinds of absence: without the dialog that asks for confirmation the entry is left
        // out, and with it the entry is greyed until the document has changes that its file lacks.
        if (hasDialog(DialogSlot::RevertConfirm))
            addEntry("Menu.File.RevertSaved", SignalPayload{Signal::Scene, SceneEvent::Revert},
                     free && editor && editor->hasUnsavedChangesToFile());
        if (addEntry("Menu.File.OpenInFileBrowser", std::nullopt, free && !document.empty())) showInExplorer(document);
    }
    {
        const auto group = groups.next();
        // The asset library's page, where the texts give it an address.
        if (!linkAddress(LinkId::AssetLibrary).empty() && addEntry("Castrelle.GetAssets", std::nullopt, true))
            openLinkOrTell(LinkId::AssetLibrary);
        addEntry("Menu.File.ImportScene", SignalPayload{Signal::ImportScene}, free && editor);
        if (hasDialog(DialogSlot::Import))
            addEntry("Menu.File.ImportMesh", SignalPayload{Signal::ImportMenu, DialogAction::Open}, free && editor);
        if (hasDialog(DialogSlot::ImportMorvane))
            addEntry("Menu.File.ImportMorvane", SignalPayload{Signal::ImportMorvaneMenu, DialogAction::Open},
                     free && editor);
        // The coordinator is tested first, so that without one the entry isn't drawn at all. The
        // import has no command and is called directly.
        if (facts.state.coordinator && addEntry("Menu.File.ImportStamps", std::nullopt, free))
            facts.state.coordinator->toolShared().stampCache.importStampsFromDialog();
        addEntry("Menu.File.ImportRefArt", SignalPayload{Signal::ImportRefArt}, free && editor);
        // Picks up the images that the user has put into the alphas' folder.
        if (facts.state.coordinator && addEntry("Menu.File.ImportBuildupTextures", std::nullopt, free))
            facts.state.coordinator->toolShared().alphaTextures.scanFolder();
        if (addEntry("Menu.File.Export", std::nullopt, true)) {
            raise(Signal::ChangeMode, AppMode::Export);
            // The mode opens on its assets, where it offers them.
            if (GuiCore* core = GuiCore::updating(); core && feature::multiAsset.get())
                core->setSupportMenu(AppMode::Export, SupportMenu::Asset);
        }
    }
    {
        const auto group = groups.next();
        addEntry("Menu.File.Quit", SignalPayload{Signal::Quit}, true);
    }
}

void addEditMenu(const MenuFacts& facts) {
    // Settled once for cut, copy and paste. Without an editor the defaults stand, and without a
    // coordinator the question is put with no tool.
    const ClipboardActionState clipboard =
        facts.editor()
            ? clipboardActionState(
                  *facts.editor(),
                  facts.state.coordinator ? std::optional(facts.state.coordinator->currentToolName()) : std::nullopt,
                  facts.state.mode)
            : ClipboardActionState{};
    MenuGroups groups;
    {
        const auto group = groups.next();
        addEntry("Menu.Edit.Undo", SignalPayload{Signal::Undo}, facts.undoEnabled);
        addEntry("Menu.Edit.Redo", SignalPayload{Signal::Redo}, facts.redoEnabled);
        addEntry("Menu.Edit.Cut", SignalPayload{Signal::Cut}, clipboard.canCut);
        addEntry("Menu.Edit.Copy", SignalPayload{Signal::Copy}, clipboard.canCopy);
        addEntry("Menu.Edit.Paste", SignalPayload{Signal::Paste}, clipboard.pasteMode != PasteMode::Unavailable);
    }
    {
        const auto group = groups.next();
        addEntry("Menu.Edit.SelectAll", SignalPayload{Signal::SelectAll}, true);
        addEntry("Menu.Edit.DeselectAll", SignalPayload{Signal::DeselectAll}, true);
        addEntry("Menu.Edit.Invert", SignalPayload{Signal::InvertSelection}, true);
    }
    // Tested before the group is opened, although `addDialogEntry` tests it again: otherwise a
    // missing dialog would leave a divider with nothing under it.
    if (hasDialog(DialogSlot::Preferences)) {
        const auto group = groups.next();
        addDialogEntry("Menu.File.Preferences", Signal::PreferencesMenu, DialogSlot::Preferences);
    }
}

void addViewMenu() {
    // A single group needs no dividers, so a plain column takes the place of `MenuGroups`.
    const auto menu = gui().add(Col{.spacing = 5});
    addEntry("Menu.View.Fullscreen", SignalPayload{Signal::ToggleFullscreen}, true);
}

/// The Help menu's links, each to one of the documents that come with the program; a link without an address is
/// not offered.
struct HelpLink {
    const char* label;
    LinkId link;
};
constexpr HelpLink kHelpLinks[] = {
    {"Menu.Help.ReleaseNotes", LinkId::WhatsNew}, {"Menu.Help.VideoTutorials", LinkId::VideoTutorials},
    {"Menu.Help.UserGuide", LinkId::UserGuide},   {"Menu.Help.SettingUpVr", LinkId::VrSetupGuide},
    {"Menu.Help.Discord", LinkId::Community},     {"Menu.Help.SystemReq", LinkId::SystemRequirements},
};

void addHelpMenu() {
    MenuGroups groups;
    {
        const auto group = groups.next();
        addDialogEntry("Action.WelcomeScreen", Signal::WelcomeMenu, DialogSlot::Welcome);
        addDialogEntry("Menu.File.About", Signal::AboutMenu, DialogSlot::About);
        const App* app = App::instance();
        const Path log = app ? app->logFilePath() : Path{};
        if (!log.empty() && addEntry("Menu.Help.OpenLogInFileBrowser", std::nullopt, true)) showInExplorer(log);
    }
    const bool anyLink =
        std::ranges::any_of(kHelpLinks, [](const HelpLink& link) { return !linkAddress(link.link).empty(); });
    const bool crashReports = settings::crashReporterManualDumps.get() && hasDialog(DialogSlot::CrashReport);
    // The second group may turn out empty, so this is settled before `next` is called, which would
    // already have drawn the divider.
    if (!anyLink && !crashReports) return;
    // The documents, and after them the crash report screen where the configuration offers it.
    const auto group = groups.next();
    for (const HelpLink& link : kHelpLinks) {
        if (linkAddress(link.link).empty()) continue;
        // One line adds all the links, so the link's value goes into the id to keep the entries
        // distinct.
        if (gui().add(
                Option{.label = link.label, .closePopup = true, .zone = {.id = ZoneGui::idOf() + uint64_t(link.link)}}))
            openLinkOrTell(link.link);
    }
    if (crashReports)
        addDialogEntry("@Crash Reporter Screen (Debug)...", Signal::CrashReportMenu, DialogSlot::CrashReport);
}

/// The developers' menu, offered with the configuration that offers every developer window; its dialogs are there
/// once they are registered.
void addDevMenu() {
    const auto menu = gui().add(Col{.spacing = 5});
    addDialogEntry("@Open JSON scratchpad", Signal::DevDialogJsonScratchpad, DialogSlot::JsonScratchpad);
    const Tooltip dynamic{.title = "@When enabled, shows a dynamic-gui dropdown in parts of the UI"};
    // `showDynamicJson` gives a reference to the flag itself, so the same call reads it for the
    // check mark and writes it when the entry is chosen.
    if (gui().add(Option{.label = "@Show dynamic json",
                         .selected = showDynamicJson(),
                         .closePopup = true,
                         .zone = {.tooltip = dynamic}}))
        showDynamicJson() = !showDynamicJson();
    addDialogEntry("@Icon test", Signal::DevDialogIconTest, DialogSlot::IconTest);
}

/// The indicator's face for a session in `state`, before the pause and the spatial view are considered.
VrIndicator sessionIndicator(XrSessionState state) {
    using enum Status::Variant;
    // The sign of the code carries the meaning for the other functions: above zero for a session
    // that runs or can, below zero for one that has failed or is ending, and zero for an unknown
    // state. A new state needs a code that fits, as `vrIndicator` and `pressVrButton` compare it.
    constexpr auto running = [](const char* status, const char* tooltip, int code) {
        return VrIndicator{status, tooltip, Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", code};
    };
    constexpr auto failed = [](const char* tooltip, int code) {
        return VrIndicator{"Menu.Vr.Status.unavailable", tooltip, Negative, SvgIcon::MessageWarning,
                           "Menu.Vr.Tooltip.Restart",    code};
    };
    switch (state) {
        case XR_SESSION_STATE_IDLE: return running("Menu.Vr.Status.ready", "Menu.Vr.Tooltip.Idle", 1);
        case XR_SESSION_STATE_READY: return running("Menu.Vr.Status.ready", "Menu.Vr.Tooltip.Ready", 2);
        case XR_SESSION_STATE_SYNCHRONIZED: return running("Menu.Vr.Status.active", "Menu.Vr.Tooltip.Synchronized", 3);
        case XR_SESSION_STATE_VISIBLE: return running("Menu.Vr.Status.active", "Menu.Vr.Tooltip.Visible", 4);
        case XR_SESSION_STATE_FOCUSED: return running("Menu.Vr.Status.active", "Menu.Vr.Tooltip.Focused", 5);
        case XR_SESSION_STATE_STOPPING: return failed("Menu.Vr.Tooltip.Stopping", -1);
        case XR_SESSION_STATE_LOSS_PENDING: return failed("Menu.Vr.Tooltip.LossPending", -2);
        case XR_SESSION_STATE_EXITING: return failed("Menu.Vr.Tooltip.Exiting", -3);
        default:
            return {"Menu.Vr.Status.undetected",
                    "Menu.Vr.Tooltip.Unknown",
                    Neutral,
                    SvgIcon::Refresh,
                    "Menu.Vr.PauseButton",
                    0};
    }
}

// Without an application object nothing counts as paused, and the setter below does nothing.
bool isVrPaused() {
    const App* app = App::instance();
    return app && app->vrPaused;
}

void setVrPaused(bool paused) {
    if (App* app = App::instance()) app->vrPaused = paused;
}

/// The indicator and its button, at the far end of the bar.
void guiVrStatus() {
    const auto status =
        gui().add(Row{.spacing = 8, .alignH = Align::End, .hugH = true, .zone = {.padding = Insets::symmetric(16, 0)}});
    const auto inner = gui().add(Row{.spacing = 8, .hugH = true});
    // Taken once, so that a press acts on the very indicator that the user saw.
    const VrIndicator shown = vrIndicator();
    const Tooltip tooltip{.title = shown.tooltip};
    gui().add(
        Status{.label = shown.status, .variant = shown.kind, .zone = {.tooltip = tooltip, .disabledTooltip = tooltip}});
    std::optional<Tooltip> buttonTooltip;
    // The indicator without a wrapper has no text for its button. The optional then stays empty,
    // so that no blank tooltip appears.
    if (!shown.buttonTooltip.empty()) buttonTooltip = Tooltip{.title = shown.buttonTooltip};
    if (gui().add(ActionButton{.icon = shown.icon, .zone = {.size = Size::Small, .tooltip = buttonTooltip}}))
        pressVrButton(shown);
}

} // namespace

// The order of the tests is the order of precedence: no wrapper, no headset, a wrapper on its way
// out, the session's state, and last the pause and the spatial view. Each early return hides what
// comes after it.
VrIndicator vrIndicator() {
    using enum Status::Variant;
    if (!gVrUtil)
        return {"Menu.Vr.Status.undetected", "Menu.Vr.Tooltip.Unknown", Neutral, SvgIcon::Cancel, {}, kVrCodeNoWrapper};
    const VrUtil& vr = *gVrUtil;
    if (!VrUtil::hasSystem())
        return {"Menu.Vr.Status.undetected",
                "Menu.Vr.Tooltip.NoHeadset",
                Neutral,
                SvgIcon::Refresh,
                "Menu.Vr.PauseButton",
                0};
    // Comes before the session's state, which may still read as focused while the wrapper is
    // exiting.
    if (vr.m_exiting)
        return {"Menu.Vr.Status.unavailable", "Menu.Vr.Tooltip.Exiting", Negative,
                SvgIcon::MessageWarning,      "Menu.Vr.Tooltip.Restart", -5};
    VrIndicator shown = sessionIndicator(vr.m_sessionState);
    // The pause and the spatial view apply to running sessions alone. A stopping session with code
    // -1 keeps its warning even while the application is paused.
    if (shown.code <= 0) return shown;
    // The code is left as it was: a paused focused session still has 5 and differs only in its
    // text, colour and icon. The pause is tested before the spatial view and wins over it.
    if (isVrPaused()) {
        shown.status = "Menu.Vr.Status.paused";
        shown.tooltip = "Menu.Vr.Tooltip.Paused";
        shown.kind = Notice;
        shown.icon = SvgIcon::PlayCircle;
        shown.buttonTooltip = "Menu.Vr.ResumeButton";
    } else if (vr.m_sessionState == XR_SESSION_STATE_FOCUSED &&
               (settings::fakeHeadless.get() || !vr.isSessionVisible())) {
        // The session runs without showing the scene in the headset: the controllers work the desktop view.
        shown.status = "Menu.Vr.Status.spatial";
        // The icon and the button's tooltip stay those of a running session, so the button still
        // offers the pause.
        shown.tooltip = "Menu.Vr.Tooltip.Spatial";
    }
    return shown;
}

// Does one thing for a press: resume, pause, create the wrapper or ask for a restart. The pause is
// looked at first because the code doesn't show it; a paused session with code 5 would otherwise
// be paused again and never resume.
void pressVrButton(const VrIndicator& shown) {
    if (isVrPaused()) {
        setVrPaused(false);
        return;
    }
    // The lowest code that can be paused. Codes 2 to 5 reach the pause; anything lower goes on to
    // the wrapper.
    constexpr int kReady = 2;
    if (shown.code >= kReady) {
        setVrPaused(true);
        return;
    }
    if (!gVrUtil) {
        // Stored in the global before it is initialised, so `vrIndicator` finds it from then on,
        // whatever the outcome. The system's properties are queried only after a successful start.
        gVrUtil = new VrUtil;
        // A wrapper that finds no runtime stays, without a headset, and says so from the next frame.
        if (gVrUtil->initialize()) gVrUtil->querySystemProperties();
        return;
    }
    // Reached with a wrapper in place and a code below 2, as after a loss of the session or
    // without a headset.
    gVrUtil->requestRestart();
}

void GuiTopBar(const GuiAccessibleState& state) {
    Editor* editor = state.editor;
    // Without an editor no edit can hold the document, so this is true and a new scene can still
    // be started.
    MenuFacts facts{.state = state, .noExclusiveGroup = !editor || !editor->isExclusiveGroupOpen()};
    const bool hasStack = editor && editor->hasDocument();
    // `hasStack` comes first, so that the history is not asked for without a document. An
    // interactive edit blocks both directions, even with steps to walk.
    facts.undoEnabled = hasStack && editor->undoStack().canUndo() && facts.noExclusiveGroup;
    facts.redoEnabled = hasStack && editor->undoStack().canRedo() && facts.noExclusiveGroup;

    const auto bar = gui().add(Panel{.stretchH = true, .rounding = 0});
    const auto column = gui().add(Col{.spacing = 5});
    const auto ends = gui().add(Row{.spacing = 8, .alignH = Align::Divide});
    // The open menu's entries; an Esc closes it instead of reaching a tool.
    const auto menu = [](std::function<void()> entries) {
        return [entries = std::move(entries)] {
            // The menu's owner is its title, which the menu's panel stands in.
            gui().engine().closeOnCancel(*gui().frame().result.zone->parent);
            entries();
        };
    };
    {
        const auto menus = gui().add(Row{.spacing = 0, .alignH = Align::Start});
        // The callbacks capture by copy, so a menu holds its own `MenuFacts` and doesn't depend on
        // the local one.
        gui().add(Dropdown{.label = "Menu.File.Title", .content = menu([=] { addFileMenu(facts); })});
        gui().add(Dropdown{.label = "Menu.Edit.Title", .content = menu([=] { addEditMenu(facts); })});
        gui().add(Dropdown{.label = "Menu.View.Title", .content = menu(addViewMenu)});
        gui().add(Dropdown{.label = "Menu.Help.Title", .content = menu(addHelpMenu)});
        if (settings::enableImguiHomeButton.get()) gui().add(Dropdown{.label = "@Dev", .content = menu(addDevMenu)});
    }
    // The scope above has closed the menus' row, so this becomes the second item of the divided
    // row and goes to its other end.
    guiVrStatus();
}

} // namespace zq
