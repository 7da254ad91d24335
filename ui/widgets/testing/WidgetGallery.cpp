/*
 * Adds a fixed sample of widgets to the open container: two panels side by side on a filled
 * backdrop. Values are bound by pointer to the gallery's members, so what a click or drag changes
 * persists into the next frame, and the gallery must outlive the frames that add it. The contrast
 * test reads every enabled text in it, and the layout test compares its item count and the exact
 * bits of its boxes, so adding, removing or reordering a widget here changes what those tests
 * expect.
 */
#include "ui/widgets/testing/WidgetGallery.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zgui::test {

void WidgetGallery::add(Vec2 size) {
    // A named container stays open to the end of its block and takes whatever is added meanwhile.
    // The backdrop's fill also gives a text outside the panels something to be measured against.
    const auto backdrop = gui().add(Panel{.color = ColorToken::background_pasteboard,
                                          .rounding = 0,
                                          .zone = {.width = size.x, .height = size.y, .padding = Insets::all(12)}});
    const auto columns = gui().add(Row{.spacing = 12, .alignV = Align::Start});
    {
        // The widths are fixed: 12 + 380 + 12 + 360 + 12 = 776 with the gap and the backdrop's
        // padding, which fits the contrast test's 800 but not the layout test's narrow window of
        // 700.
        const auto panel = gui().add(Panel{.spacing = 10, .zone = {.width = 380, .padding = Insets::all(16)}});
        gui().addTitle(Heading{.label = "@Widgets"});
        gui().add(Heading{.label = "@Buttons"});
        {
            const auto row = gui().add(Row{.spacing = 6});
            gui().add(Button{.label = "@Primary"});
            gui().add(Button{.label = "@Accent", .variant = Button::Variant::Accent});
            gui().add(Button{.label = "@Delete", .variant = Button::Variant::Negative});
            gui().add(Button{.label = "@Outline", .style = Button::Style::Outline});
        }
        {
            const auto row = gui().add(Row{.spacing = 6});
            gui().add(ActionButton{.icon = SvgIcon::Paintbrush, .label = "@Paint"});
            gui().add(ActionButton{.icon = SvgIcon::ShapeCube, .label = "@Selected", .selected = true});
            gui().add(ActionButton{.icon = SvgIcon::Settings, .quiet = true});
            // The contrast test leaves out text drawn in the theme's colour for disabled content.
            gui().add(ActionButton{.label = "@Disabled", .zone = {.enabled = false}});
        }
        {
            const auto row = gui().add(Row{.spacing = 6});
            gui().add(CustomButton{.reference = kMaterial});
            gui().add(CustomButton{.reference = kMaterial, .selected = true});
            // The model needs its type named; the two swatches above rely on the default type.
            gui().add(CustomButton{.type = CustomButtonType::Model, .reference = kModel});
        }
        {
            const auto tabs = gui().add(TabGroup{});
            gui().add(Tab{.label = "@Sculpt", .selected = true});
            gui().add(Tab{.label = "@Paint"});
            gui().add(Tab{.label = "@Scene"});
        }
        gui().add(Body{.label = "@Body text sits on the panel."});
        gui().add(Detail{.label = "@Detail text is quieter."});
        gui().add(Divider{});
        {
            const auto row = gui().add(Row{.spacing = 12});
            gui().add(Checkbox{.label = "@On", .value = &on});
            gui().add(Checkbox{.label = "@Off", .value = &off});
            // The bound value is true as well, so the mixed look comes from `indeterminate` and
            // not from the value.
            gui().add(Checkbox{.label = "@Mixed", .value = &mixed, .indeterminate = true});
            gui().add(Switch{.label = "@Switch", .value = &enabled});
        }
        gui().add(Slider{.label = "@Size", .value = &brushSize});
        // The starting angle of 120 puts the handle a third of the way along this range.
        gui().add(Slider{.label = "@Angle", .value = &angle, .min = 0, .max = 360});
        gui().add(NumericInput{.label = "@Steps", .value = &steps, .min = 0, .max = 20});
        // The index counts from zero, so the starting value of 1 shows "Cube".
        gui().add(Picker{.label = "@Shape", .value = &shape, .labels = shapes});
        // The request to edit is repeated in every frame, while the field below has no string
        // bound and shows its placeholder.
        gui().add(TextInput{.bind = &name, .placeholder = "@Name", .editRequest = true});
        gui().add(TextInput{.bind = nullptr, .placeholder = "@Placeholder"});
    }
    {
        const auto panel = gui().add(Panel{.spacing = 10, .zone = {.width = 360, .padding = Insets::all(16)}});
        gui().add(Heading{.label = "@Status"});
        {
            const auto row = gui().add(Row{.spacing = 10});
            gui().add(Status{.label = "@Info"});
            gui().add(Status{.label = "@Good", .variant = Status::Variant::Positive});
            gui().add(Status{.label = "@Notice", .variant = Status::Variant::Notice});
            gui().add(Status{.label = "@Failed", .variant = Status::Variant::Negative});
        }
        gui().add(Progress{.title = "@Remeshing", .detail = "@Half way", .fraction = 0.5f});
        gui().add(Heading{.label = "@Options"});
        // The three options cover `selected` left out, true and false.
        gui().add(Option{.icon = SvgIcon::Folder, .label = "@Open", .detail = "@Ctrl+O"});
        gui().add(Option{.label = "@Chosen", .selected = true});
        gui().add(Option{.label = "@Not chosen", .selected = false});
        gui().add(Heading{.label = "@Colour"});
        {
            const auto row = gui().add(Row{.spacing = 8});
            // The area and the three bars share one colour, so a change made in one shows in the
            // others.
            gui().add(ColorAreaAtom{.color = &color, .zone = {.width = 120, .height = 120}});
            // Opened after the area, so the bars and the swatch stack beside it.
            const auto bars = gui().add(Col{.spacing = 8});
            gui().add(HueBarAtom{.color = &color, .zone = {.width = 160, .height = 16}});
            gui().add(SatBarAtom{.color = &color, .zone = {.width = 160, .height = 16}});
            gui().add(ValBarAtom{.color = &color, .zone = {.width = 160, .height = 16}});
            // Has a fixed colour of its own and does not follow the bars.
            gui().add(ColorSwatch{.color = 0xFF3080E0, .zone = {.width = 40, .height = 24}});
        }
        {
            const auto row = gui().add(Row{.spacing = 6});
            // The id comes from the icon and not from its place in the list, so an icon keeps its
            // id when the list is reordered; naming the same icon twice here would give two zones
            // one id.
            for (const SvgIcon icon : {SvgIcon::Plus, SvgIcon::Minus, SvgIcon::Search, SvgIcon::LockOn, SvgIcon::Delete,
                                       SvgIcon::Home, SvgIcon::Undo})
                gui().add(Icon{.icon = icon, .zone = {.id = ZoneId(uint32_t(icon)) + 7000}});
            gui().add(Message{.message = zq::makeInfoMessage("@About", "@Shown on hover")});
            gui().add(CloseButton{});
        }
        gui().add(Heading{.label = "@Notices"});
        // Toaster and alerter are single instances for the whole process, shared by every gallery,
        // and both calls are repeated in each frame.
        zq::GuiToaster& toaster = zq::GuiToaster::instance();
        toaster.toast(zq::ToastVariant::Positive, "@Scene saved");
        toaster.expire();
        toaster.draw();
        zq::GuiAlerter& alerter = zq::GuiAlerter::instance();
        // `alert` is a member so that it lasts from one frame to the next. The alert is drawn
        // before `expire`, the toast after it.
        alerter.alert(alert, zq::ToastVariant::Warning, "@Memory is low", "@Details");
        alerter.draw();
        alerter.expire();
    }
}

} // namespace zgui::test
