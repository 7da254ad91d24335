/*
 * Draws the dialog that asks what to do with files an export would replace, and keeps the answer
 * in the settings. The count must be set before the dialog is drawn. Both export buttons store a
 * mode and then raise the confirm action, while Cancel raises the close action.
 */
#include "editor/panels/export/ExportOverwritePrompt.h"

#include "editor/panels/DialogHost.h"
#include "editor/settings/ExchangeSettings.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;

constexpr float kMargin = 32, kSpacing = 20;

int g_existingCount = 0;

/// 0 replaces the existing files, 1 writes new versions beside them.
void chooseTreatment(int mode) {
    // Stored before the signal is raised, so that whoever handles the confirmation finds the
    // choice in the settings.
    if (settings::exportOverwriteMode.get() != mode) settings::exportOverwriteMode.set(mode);
    raise(Signal::ExportOverwriteMenu, DialogAction::Confirm);
}

} // namespace

void setExistingExportFileCount(int count) {
    g_existingCount = count;
}

void exportOverwritePromptGui() {
    const auto outer =
        gui().add(Col{.spacing = kSpacing, .hugH = true, .hugV = true, .zone = {.margin = Insets::all(kMargin)}});
    {
        const auto inner = gui().add(Col{.hugV = true});
        const auto header = gui().add(Row{.alignH = Align::Justify, .hugV = true});
        gui().add(Heading{.label = "ExportOverwrite.Header", .zone = {.size = Size::Small}});
        gui().add(Icon{.icon = SvgIcon::Blank});
    }
    gui().add(Body{.label = LocString::format("ExportOverwrite.Body_i", g_existingCount),
                   .zone = {.maxDims = {420, kInfinity}, .overflow = Overflow::Wrap}});
    // The checkbox shows the opposite of the setting. With asking on, `dontAsk` starts false; a
    // tick makes it true, equal to the setting, and that equality is the sign of a change, so
    // asking is set to false.
    bool dontAsk = !settings::exportOverwriteAsk.get();
    if (gui().add(Checkbox{.label = "ExportOverwrite.DontAsk", .value = &dontAsk}) &&
        dontAsk == settings::exportOverwriteAsk.get())
        settings::exportOverwriteAsk.set(!dontAsk);
    gui().add(Spacer{.size = 4});
    const auto buttons = gui().add(Row{.spacing = 10, .alignH = Align::End, .hugV = true});
    // Cancelling also takes back a ticked "don't ask", so the next export asks again instead of
    // using a mode that was not chosen here.
    if (gui().add(Button{.label = "Dialog.Cancel",
                         .signal = SignalPayload{Signal::ExportOverwriteMenu, DialogAction::Close},
                         .variant = Button::Variant::Secondary}) &&
        !settings::exportOverwriteAsk.get())
        settings::exportOverwriteAsk.set(true);
    if (gui().add(Button{.label = "ExportOverwrite.VersionUp",
                         .variant = Button::Variant::Primary,
                         .zone = {.tooltip = Tooltip{.title = "ExportOverwrite.VersionUp.Tooltip"}}}))
        chooseTreatment(1);
    if (gui().add(Button{.label = "ExportOverwrite.Overwrite", .variant = Button::Variant::Negative}))
        chooseTreatment(0);
}

namespace {
// Ties the dialog's slot to its body during static initialization; the body needs neither the
// state nor the signal.
const DialogRegistration kRegistration{DialogSlot::ExportOverwrite,
                                       [](const GuiAccessibleState&, Signal) { exportOverwritePromptGui(); }};
} // namespace

} // namespace zq
