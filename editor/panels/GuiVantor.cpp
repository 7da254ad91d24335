/*
 * Draws a dialog as a picture with a close button on it, above a fixed-width column of text, link
 * buttons and a startup switch. The dialog is a single static object, bound to its slot by a
 * namespace-scope registration that runs during static initialization. Each frame's drawing is
 * immediate: a pressed link opens at once, and a flipped switch edits the stored setting. Closing
 * raises the signal that opens the welcome menu.
 */
#include "editor/panels/GuiVantor.h"

#include "editor/panels/LinkOpening.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Hash.h"
#include "engine/gpu/Texture.h"
#include "engine/resource/ResRef.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

// The width also serves as the text column's width below the picture. With the 48 margins on both
// sides, 720 - 2 * 48 leaves 624 for wrapped text.
constexpr Vec2 kArtworkSize{720, 405};
constexpr float kTextMarginH = 48, kTextMarginV = 26, kAfterHeader = 26, kAfterText = 32;

struct PartnerLink {
    const char* label;
    LinkId link;
};

// The order here is the order of the buttons. Each link value is hashed into its button's zone id,
// so a link should stand here only once.
constexpr PartnerLink kPartnerLinks[] = {
    {"VantorWelcomeMenu/Discord", LinkId::Community},
    {"Text.QuickStartGuide", LinkId::DesktopQuickStart},
    {"VantorWelcomeMenu/Documentation", LinkId::UserGuide},
    {"VantorWelcomeMenu/VideoTutorials", LinkId::PartnerTutorials},
};

/// Asked of the resource manager at each showing: it keeps the texture from the first showing for as long as it lives,
/// and a reference kept past it would name a texture that no manager loads any more.
const Texture* artwork() {
    return ResRef<Texture>("big/textures/zq_vantor_artwork").get();
}

} // namespace

VantorDialog::VantorDialog()
    : HostedDialog({.signal = Signal::VantorWelcomeMenu, .dialogOption = true, .framed = true}) {}

VantorDialog& VantorDialog::instance() {
    // Built on the first call, which the registration below makes during static initialization, so
    // no other file's initialization order matters.
    static VantorDialog dialog;
    return dialog;
}

const DialogRegistration registration{DialogSlot::VantorWelcome, VantorDialog::instance()};

void VantorDialog::gui() {
    const auto outer = zgui::gui().add(Col{.spacing = 0, .hugH = true, .hugV = true});
    {
        // Aligned to the end and the start, the row puts the close button in the picture's upper
        // corner. It stays open until the brace below, which keeps the text column out of the
        // picture.
        const auto picture = zgui::gui().add(Row{.alignH = Align::End,
                                                 .alignV = Align::Start,
                                                 .image = Picture{.texture = const_cast<Texture*>(artwork())},
                                                 .zone = {.width = kArtworkSize.x, .height = kArtworkSize.y}});
        zgui::gui().add(CloseButton{.signal = SignalPayload{Signal::VantorWelcomeMenu, DialogAction::Close},
                                    .transparent = true,
                                    .zone = {.margin = Insets::all(8)}});
    }
    const auto text = zgui::gui().add(
        Col{.spacing = 0,
            .hugV = true,
            .zone = {.width = kArtworkSize.x, .padding = Insets::symmetric(kTextMarginH, kTextMarginV)}});
    zgui::gui().add(Heading{.label = "VantorWelcomeMenu/Header"});
    zgui::gui().add(Spacer{.size = kAfterHeader});
    zgui::gui().add(
        Body{.label = "VantorWelcomeMenu/WelcomeText", .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
    zgui::gui().add(Spacer{.size = kAfterText});
    {
        const auto row = zgui::gui().add(Row{.hugV = true});
        const auto buttons = zgui::gui().add(Col{.spacing = 8, .hugH = true, .hugV = true});
        for (const PartnerLink& entry : kPartnerLinks) {
            // A link that leads nowhere is shown, but cannot be pressed.
            const bool leads = !linkAddress(entry.link).empty();
            // The id mixes in the link value, so it does not depend on the button's place in the
            // list. Testing `leads` again after the press keeps a link without an address from
            // being opened, whatever the button returns.
            if (zgui::gui().add(Button{.label = entry.label,
                                       .variant = Button::Variant::Secondary,
                                       .zone = {.id = hashCombine(ZoneGui::idOf(), static_cast<uint64_t>(entry.link)),
                                                .enabled = leads}}) &&
                leads)
                openLinkOrTell(entry.link);
        }
    }
    const auto row = zgui::gui().add(Row{.hugV = true});
    // The switch writes through the pointer straight into the setting's value, so the setting has
    // to be told separately, and only in a frame where the switch reports a change.
    if (zgui::gui().add(Switch{.label = "VantorWelcomeMenu/ShowDlgPref",
                               .value = &settings::showVantorWelcomeOnStartup.editInPlace()}))
        settings::showVantorWelcomeOnStartup.notifyEdited();
}

void VantorDialog::onClose() {
    raise(Signal::WelcomeMenu, DialogAction::Open);
}

} // namespace zq
