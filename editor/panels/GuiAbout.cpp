/*
 * Builds the body of the About dialog and hands it to the dialog host through a registration
 * object constructed at start-up. The body is laid out afresh at each call from the build
 * information, with a header, a scrolling text and a footer. Only the choice between legal notice
 * and credits outlasts a call. Closing goes through the dialog's signal, which the host reads, so
 * nothing here holds the open state.
 */
#include "editor/panels/GuiAbout.h"

#include "editor/panels/DialogHost.h"
#include "editor/panels/ThirdPartyNotices.h"
#include "engine/app/App.h"
#include "engine/gpu/Texture.h"
#include "engine/resource/ResRef.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/PlatformWindowManager.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

// The banner's width follows from its height: 32 * 3.84375 = 123.
constexpr float kMargin = 32, kIconHeight = 96, kBannerHeight = 32, kBannerAspect = 3.84375f;
constexpr Vec2 kLeastSize{700, 600};

constexpr const char* kCredits =
    "@Formwell is written by its developers, who also made the sculpt of the welcome screen in Formwell and rendered "
    "it "
    "with the program's own renderer.";

/// Lives for the run; the close button clears it.
bool showCredits = false;

/// Made at each showing: the resource manager keeps the textures from the first opening for as long as it lives, and
/// references kept past it would name textures that no manager loads any more.
struct AboutPictures {
    ResRef<Texture> icon{"big/textures/zq_icon_128"};
    ResRef<Texture> betaIcon{"big/textures/zq_beta_icon_128"};
    ResRef<Texture> banner{"big/textures/zq_orvel_banner"};
};

// Without an application instance the copy does nothing.
void copyToClipboard(const LocString& text) {
    if (App* app = App::instance()) app->windows().window().setClipboardText(text.text());
}

} // namespace

void aboutDialogGui() {
    const BuildInfo& build = BuildInfo::current();
    const AboutPictures pictures;
    const char* productName = build.isBeta ? "@Orvel Castrelle 3D Formwell Beta" : "@Orvel Castrelle 3D Formwell";
    Texture* icon = (build.isBeta ? pictures.betaIcon : pictures.icon).getMutable();
    // One string serves both the label and the clipboard, so what is copied matches what is shown.
    const LocString version = LocString::format("About.BuildVersion_ss", build.semanticVersion, build.buildId);

    // The named results keep their containers open until their block ends, so the braces decide
    // what lands inside which container.
    const auto outer = gui().add(
        Col{.spacing = 8, .zone = {.width = kLeastSize.x, .height = kLeastSize.y, .margin = Insets::all(kMargin)}});
    {
        const auto header = gui().add(Row{.spacing = 0, .hugV = true});
        gui().add(Image{.picture = {.texture = icon, .keepAspect = true},
                        .zone = {.width = kIconHeight, .height = kIconHeight}});
        const auto title = gui().add(Col{.hugV = true, .zone = {.margin = Insets::sides(16, 0, 16, 0)}});
        gui().add(Heading{.label = productName});
        const auto versionRow = gui().add(Row{.hugH = true, .hugV = true});
        gui().add(Body{.label = version});
        if (gui().add(ActionButton{.icon = SvgIcon::ClipboardPaste})) copyToClipboard(version);
    }
    gui().add(Spacer{.size = 8});
    {
        // Only this column scrolls; the header and the footer stay in place however long the text
        // is.
        const auto text = gui().add(Col{.zone = {.overflow = Overflow::Scroll}});
        // Read before the footer's buttons can change it, so a click there changes the text from
        // the next call on.
        if (showCredits) {
            const auto credits = gui().add(Col{.hugV = true});
            gui().add(Heading{.label = "About.TeamCreditsStart", .zone = {.size = Size::XSmall}});
            gui().add(Body{.label = kCredits, .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
        } else {
            gui().add(Body{.label = legalNotice(), .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
        }
    }
    {
        const auto footer = gui().add(Row{.alignH = Align::Divide, .hugV = true, .zone = {.width = kLeastSize.x}});
        {
            const auto buttons = gui().add(Row{.spacing = 12, .hugH = true, .hugV = true});
            // The signal closes the dialog; the branch only resets the text, so the next opening
            // starts with the legal notice.
            if (gui().add(Button{.label = "Dialog.Close",
                                 .signal = SignalPayload{Signal::AboutMenu, DialogAction::Close},
                                 .variant = Button::Variant::Secondary}))
                showCredits = false;
            // The label names the text that a click would bring, not the one on show.
            if (gui().add(Button{.label = showCredits ? "About.ButtonLegal" : "About.ButtonCredits",
                                 .variant = Button::Variant::Secondary}))
                showCredits = !showCredits;
        }
        gui().add(Image{.picture = {.texture = pictures.banner.getMutable(), .keepAspect = true},
                        .zone = {.width = kBannerHeight * kBannerAspect, .height = kBannerHeight}});
    }
}

// About comes before ArbiterBlockAll, so it must register a content function; the host asserts
// this, and that the slot is still empty. The body needs neither argument, since its close button
// names the signal itself.
const DialogRegistration registration{DialogSlot::About, [](const GuiAccessibleState&, Signal) { aboutDialogGui(); }};

} // namespace zq
