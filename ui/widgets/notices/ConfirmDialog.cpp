/*
 * Defines the shared question buttons and lays out a question from top to bottom in one column,
 * with the caller's callbacks run in place so that what they add lands in the container open at
 * that point.
 */
#include "ui/widgets/notices/ConfirmDialog.h"

#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

// The header's `extern` declarations give these constants external linkage; a `const` at namespace
// scope would otherwise be private to this file.
const Button kDialogCancelButton{
    .label = "Dialog.Cancel", .variant = Button::Variant::Secondary, .style = Button::Style::Outline};
const Button kDialogSaveCurrentWorkButton{
    .label = "Dialog.SaveCurrentWork", .variant = Button::Variant::Accent, .style = Button::Style::Fill};
const Button kDialogContinueButton{
    .label = "Dialog.Continue", .variant = Button::Variant::Negative, .style = Button::Style::Fill};

namespace {

constexpr float kMargin = 40;
constexpr float kTextWidth = 400;
constexpr float kButtonSpacing = 16;

} // namespace

void guiConfirmDialog(LocString title, LocString text, const std::function<void()>& buttons,
                      const std::function<void()>& extra) {
    const auto column = gui().add(Col{.spacing = 0, .zone = {.margin = Insets::all(kMargin)}});
    gui().add(Heading{.label = std::move(title), .zone = {.size = Size::Small}});
    gui().add(Spacer{.size = 12});
    gui().add(Divider{.zone = {.size = Size::Medium}});
    gui().add(Spacer{.size = 16});
    gui().add(Body{.label = std::move(text),
                   .stretchy = true,
                   .zone = {.size = Size::Small, .width = kTextWidth, .overflow = Overflow::Wrap}});
    if (extra) extra();
    gui().add(Spacer{.size = 48});
    const auto end = gui().add(Row{.alignH = Align::End});
    // Hugs the buttons, so that the outer row has one narrow item to push to the right. `buttons`
    // must hold a function: unlike `extra` it is not checked, and calling an empty `std::function`
    // throws.
    const auto row = gui().add(Row{.spacing = kButtonSpacing, .hugH = true, .hugV = true});
    buttons();
}

} // namespace zq
