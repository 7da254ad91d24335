/*
 * Offers recovered work at start-up and formats the times shown with it. openAtStart decides
 * whether there is anything to offer, onOpen gathers what is shown, gui draws it and notes the
 * user's choice, and onClose acts on that choice. An autosave of the previous session goes before
 * a kept save, and both end up in the same members, so drawing and restoring need not tell them
 * apart. `previousSessionDocument` links the steps: it must survive openAtStart when an autosave
 * is found, and onOpen clears it after reading.
 */
#include "editor/panels/GuiAutosave.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>

#include "editor/files/DocumentFiles.h"
#include "editor/panels/DocumentCommands.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/core/Log.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kPadding = 40, kTimeSpacing = 32, kButtonSpacing = 16, kButtonsGap = 32;
/// The text is as wide as the row of the two times below it.
constexpr float kBodyWidth = 560;

// Asks for the close by signal; what follows from the user's choice happens in onClose.
void closeDialog() {
    raise(Signal::AutosaveRestoreDialog, DialogAction::Close);
}

/// The autosave of the document that the previous run left open, while it is there.
std::optional<Path> recoverableAutosave() {
    // With no previous document the path stays empty and fails the check below. Clearing
    // `previousSessionDocument` is therefore enough to end the offer.
    const Path autosave = previousSessionDocument ? makeAutosavePath(*previousSessionDocument) : Path();
    if (!autosave.isValid() || !autosave.isFile()) return std::nullopt;
    return autosave;
}

/// The first new document that a save had to leave beside its target and that is still to be offered.
std::optional<Path> keptSaveToOffer() {
    // Entries whose file has gone are passed over but stay in the setting. A kept save may be a
    // directory as well as a file.
    for (const std::string& text : settings::keptSavesToOffer.get())
        if (const Path kept = Path::external(text); kept.isFile() || kept.isDirectory()) return kept;
    return std::nullopt;
}

/// Offered once: the file itself stays, kept from every clean-up, for as long as it is there.
void forgetOffer(const Path& kept) {
    // Works on a copy and stores it only when something was removed, so an unlisted path leaves
    // the setting untouched. Equal entries all go together.
    std::vector<std::string> offers = settings::keptSavesToOffer.get();
    if (std::erase(offers, kept.toString()) != 0) settings::keptSavesToOffer.set(std::move(offers));
}

void timeColumn(const LocString& title, const LocString& time) {
    const auto column = gui().add(Col{.spacing = 4, .hugH = true, .hugV = true});
    gui().add(Detail{.label = title});
    gui().add(Body{.label = time});
}

} // namespace

LocString localTimeText(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, which shares a static one.
    localtime_r(&time, &local);
    // `%c` is the date and time form; std::locale() is the global locale at the time of the call.
    return LocString::format("Zq.Localized_s", fmt::format(std::locale(), "{:%c}", local));
}

LocString autosaveTimeText(const Path& file) {
    // Cleared first, so that the reason logged below cannot be left over from an earlier,
    // unrelated call.
    errno = 0;
    const int64_t seconds = file.lastWriteTime();
    if (seconds < 0) {
        // The file system's own reason, as the failed query leaves it, and the file it concerns.
        logWarning("Autosave: last write time exc {}",
                   fmt::format("{} [{}]", std::generic_category().message(errno), file.toString()));
        return "Error.Internal";
    }
    return localTimeText(seconds);
}

AutosaveRestoreDialog::AutosaveRestoreDialog()
    : HostedDialog({.signal = Signal::AutosaveRestoreDialog, .dialogOption = false, .framed = true}) {}

AutosaveRestoreDialog& AutosaveRestoreDialog::instance() {
    // Built on the first call and the same object ever after, so whatever one opening leaves in
    // the members is still there at the next.
    static AutosaveRestoreDialog dialog;
    return dialog;
}

// Set up during static initialisation, which also constructs the dialog through instance().
const DialogRegistration registration{DialogSlot::AutosaveRestore, AutosaveRestoreDialog::instance()};

bool AutosaveRestoreDialog::openAtStart() {
    if (!recoverableAutosave()) {
        // Only the autosave offer is dropped here; a kept save can still open the dialog. When an
        // autosave was found the variable is left alone, because onOpen has to look it up again.
        previousSessionDocument.reset();
        if (!keptSaveToOffer()) return false;
    }
    setOpen(true);
    return true;
}

void AutosaveRestoreDialog::onOpen() {
    // The dialog object is reused, so each opening starts from defaults. "Error.Internal" and "@-"
    // remain visible where nothing better is found, for instance when the metadata cannot be read.
    m_autosave.reset();
    m_titledPath.reset();
    m_project = "Error.Internal";
    m_lastSaveTime = "@-";
    m_restore = m_done = false;
    m_body = "Dlg.Autosave.Body";
    m_recoveredLabel = "Dlg.Autosave.RecoveredWork";

    // Offered once per run.
    const std::optional<Path> autosave = recoverableAutosave();
    // Must follow the lookup above, which depends on it.
    previousSessionDocument.reset();
    if (!autosave) {
        if (const std::optional<Path> kept = keptSaveToOffer()) {
            offerKeptSave(*kept);
            return;
        }
        // Nothing to offer: `m_done` is still false, so onClose goes on to the welcome menu.
        closeDialog();
        return;
    }
    m_autosave = autosave;
    m_autosaveTime = autosaveTimeText(*autosave);
    // Three outcomes: no metadata keeps the defaults, metadata without a path marks the project as
    // unnamed, and a titled path gives the name and the last save time.
    if (const std::optional<AutosaveMetadata> metadata = readAutosaveMetadata(*autosave)) {
        if (metadata->titledPath) {
            m_titledPath = metadata->titledPath;
            m_project = LocString::format("Zq.File_s", m_titledPath->filename());
            m_lastSaveTime = autosaveTimeText(*m_titledPath);
        } else {
            m_project = "Dlg.Autosave.ProjectNoName";
        }
    }
}

void AutosaveRestoreDialog::offerKeptSave(const Path& kept) {
    // Struck off before the user answers, so the offer is not repeated even if the program ends
    // while the dialog is open.
    forgetOffer(kept);
    m_autosave = kept;
    m_autosaveTime = autosaveTimeText(kept);
    m_body = LocString::format("Dlg.KeptSave.Body_s", kept.filename());
    m_recoveredLabel = "Dlg.KeptSave.NewWork";
    if (const std::optional<Path> target = targetOfSaveLeftover(kept)) {
        m_titledPath = target;
        m_project = LocString::format("Zq.File_s", target->filename());
        // A target that does not exist shows "@-"; asking for its time would log a warning and
        // show an error text.
        m_lastSaveTime = target->exists() ? autosaveTimeText(*target) : LocString("@-");
    }
}

void AutosaveRestoreDialog::gui() {
    // Qualified with zgui:: throughout, because the member function gui() hides the free one.
    const auto outer =
        zgui::gui().add(Col{.spacing = 16, .hugH = true, .hugV = true, .zone = {.padding = Insets::all(kPadding)}});
    zgui::gui().add(Heading{.label = "Dlg.Autosave.Title"});
    zgui::gui().add(Divider{});
    zgui::gui().add(Body{.label = m_body, .zone = {.width = kBodyWidth, .overflow = Overflow::Wrap}});
    zgui::gui().add(Divider{});
    {
        const auto row = zgui::gui().add(Row{.spacing = 8, .alignH = Align::Divide, .zone = {.width = kBodyWidth}});
        {
            const auto project = zgui::gui().add(Row{.spacing = 8, .hugH = true, .hugV = true});
            zgui::gui().add(Detail{.label = "Dlg.Autosave.Project"});
            zgui::gui().add(Body{.label = m_project});
        }
        // Enabled only while there is a file, since the click dereferences `m_autosave`.
        if (zgui::gui().add(ActionButton{.icon = SvgIcon::Folder,
                                         .zone = {.enabled = m_autosave.has_value(),
                                                  .tooltip = Tooltip{.title = "Action.ShowInExplorer.Tooltip"}}}))
            showInExplorer(*m_autosave);
    }
    zgui::gui().add(Divider{});
    {
        const auto times = zgui::gui().add(Row{.spacing = kTimeSpacing, .hugH = true, .hugV = true});
        timeColumn("Dlg.Autosave.LastSave", m_lastSaveTime);
        zgui::gui().add(Icon{.icon = SvgIcon::ChevronDoubleRight, .zone = {.width = 24, .height = 24}});
        timeColumn(m_recoveredLabel, m_autosaveTime);
    }
    zgui::gui().add(Divider{});
    zgui::gui().add(Spacer{.size = kButtonsGap});
    {
        const auto buttons =
            zgui::gui().add(Row{.spacing = kButtonSpacing, .alignH = Align::End, .zone = {.width = kBodyWidth}});
        // Cancelling deletes nothing; the file stays where it is.
        if (zgui::gui().add(Button{
                .label = "Dialog.Cancel", .variant = Button::Variant::Secondary, .style = Button::Style::Outline})) {
            m_done = true;
            m_restore = false;
        }
        if (zgui::gui().add(Button{.label = "Dlg.Autosave.Recover", .variant = Button::Variant::Accent}))
            m_done = m_restore = true;
    }
    // Closes after the whole layout has been described and its button row has ended, not from
    // within a button.
    if (m_done) closeDialog();
}

void AutosaveRestoreDialog::onClose() {
    // Closing in any other way than by the two buttons leaves `m_done` false and counts as
    // cancelling.
    if (!m_done || !m_restore) {
        raise(Signal::WelcomeMenu, DialogAction::Open);
        return;
    }
    // The editor opens a file of the autosave folder as recovered work, which goes on being autosaved to that file, and
    // a kept save as recovered work of its target.
    if (!m_autosave) logWarning("Autosave dialog internal error");
    if (state().core) state().core->requestOpenDocument(m_autosave);
}

} // namespace zq
