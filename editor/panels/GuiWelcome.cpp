/*
 * Builds the greeting anew in each frame that shows it: the tabs, their list and the scene buttons
 * at the left, the artwork and the community box at the right. Presses on the scene buttons and on
 * a recent scene raise signals, while the chosen tab and the recent scenes live in the settings,
 * which the drawing reads again each time. Opening the dialog first prunes the recent scenes, and
 * a removal asked for in a scene's menu waits in a member until the list has been drawn.
 */
#include "editor/panels/GuiWelcome.h"

#include "editor/panels/DocumentCommands.h"
#include "editor/panels/LinkOpening.h"
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Hash.h"
#include "engine/gpu/Texture.h"
#include "engine/resource/ResRef.h"
#include "engine/window/dialogs/Links.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

// The numeric value is what `settings::selectedWelcomeTab` stores, so reordering the tabs would
// change which one a saved setting opens. A stored value that is neither 0 nor 1 selects no tab
// and draws neither list.
enum class WelcomeTab { Links, Recent };

constexpr float kColumnWidth = 264, kListHeight = 416;
// The width is also that of the community box, which keeps both parts of the right column flush.
constexpr Vec2 kArtworkSize{720, 405};
/// The picture of the artwork is a render of a sculpt made in the program itself.
constexpr const char* kArtworkCredit = "Formwell";

struct HelpLink {
    const char* label;
    SvgIcon icon;
    LinkId link;
};

// Shown in this order. An entry's place in the table also gives its zone id.
constexpr HelpLink kHelpLinks[] = {
    {"WelcomeMenu/ReleaseNotes", SvgIcon::ListFlat, LinkId::WhatsNew},
    {"WelcomeMenu/VideoTutorials", SvgIcon::YouTube, LinkId::VideoTutorials},
    {"WelcomeMenu/UserGuide", SvgIcon::MessageInfo, LinkId::UserGuide},
    {"WelcomeMenu/SettingUpVr", SvgIcon::Wrench, LinkId::VrSetupGuide},
    {"WelcomeMenu.KeyboardShortcuts", SvgIcon::Keyboard, LinkId::ShortcutsGuide},
};

// The default argument is evaluated where the function is called, so the id joins the call site
// with the index: tab 0, link 0 and recent scene 0 get ids from three different sites, while the
// entries of one loop differ by index.
ZoneId idOfEntry(size_t index, std::source_location site = std::source_location::current()) {
    return hashCombine(ZoneGui::idOf(site), index);
}

/// Asked of the resource manager at each showing: it keeps the texture from the first showing for as long as it lives,
/// and a reference kept past it would name a texture that no manager loads any more.
const Texture* artwork() {
    return ResRef<Texture>("big/textures/zq_welcome").get();
}

} // namespace

std::string recentProjectLabel(std::string_view path) {
    const size_t slash = path.rfind('/');
    // Only the last extension goes, and only '/' separates folders: "scenes/bust.v2.obj" gives
    // "bust.v2". A name whose only dot comes first, such as ".obj", is kept whole, since its stem
    // would be empty. "scenes/" leaves an empty name and takes the fallback below.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) return std::string(name.substr(0, dot));
    // An empty label would not show the entry at all.
    return name.empty() ? std::string("\x01") : std::string(name);
}

// The close button, New and Open carry this same signal with `DialogAction::Close`, so a change of
// the signal has to reach them too.
WelcomeDialog::WelcomeDialog() : HostedDialog({.signal = Signal::WelcomeMenu, .dialogOption = true, .framed = true}) {}

WelcomeDialog& WelcomeDialog::instance() {
    // Built at the first call, so the registration below can use it during static initialization
    // without depending on the order in which files are initialized.
    static WelcomeDialog dialog;
    return dialog;
}

const DialogRegistration registration{DialogSlot::Welcome, WelcomeDialog::instance()};

void WelcomeDialog::onOpen() {
    std::vector<std::string> documents = settings::recentDocuments.get();
    // The settings are written only when an entry was dropped. This check runs at opening and not
    // while drawing, so a scene that vanishes while the dialog is open can stay listed until the
    // next opening.
    if (pruneMissingRecentDocuments(documents) > 0) settings::recentDocuments.set(std::move(documents));
}

void WelcomeDialog::gui() {
    // The exchange stands first so that the first showing is spent whatever the two settings say.
    // With both set, that showing closes this dialog and opens the other one before anything is
    // drawn; later openings in the same run draw this dialog as usual.
    if (!std::exchange(m_firstShowHandled, true) && settings::partnerEdition.get() &&
        settings::showVantorWelcomeOnStartup.get()) {
        raise(Signal::WelcomeMenu, DialogAction::Close);
        raise(Signal::VantorWelcomeMenu, DialogAction::Open);
        return;
    }
    // Written `zgui::gui()` throughout, because inside the class a plain `gui()` names the member
    // function. A container takes what is added while its returned object lives, so the braces
    // below end the left column before the right one starts.
    const auto outer = zgui::gui().add(Col{.spacing = 0, .alignV = Align::Center, .hugH = true, .hugV = true});
    const auto row = zgui::gui().add(Row{.spacing = 0, .alignH = Align::Center, .hugH = true, .hugV = true});
    {
        const auto left = zgui::gui().add(
            Col{.hugH = true, .color = ColorToken::gray_50, .zone = {.padding = Insets::symmetric(20, 32)}});
        _guiWelcomeTabs();
    }
    const auto right = zgui::gui().add(Col{.spacing = 0, .hugH = true, .hugV = true});
    _guiWelcomeArtwork();
    _guiWelcomeCommunity();
}

void WelcomeDialog::_guiWelcomeTabs() {
    // Read once for the whole frame, so that the highlighted tab, the list and the Clear button
    // agree; a press on the other tab shows from the next frame on.
    const int selected = settings::selectedWelcomeTab.get();
    const auto column = zgui::gui().add(Col{.spacing = 8, .alignV = Align::Justify, .hugH = true});
    {
        const auto tabs = zgui::gui().add(Col{.spacing = 0, .hugH = true, .zone = {.width = kColumnWidth}});
        {
            const auto group = zgui::gui().add(TabGroup{});
            for (const auto [tab, label] : {std::pair{WelcomeTab::Links, "Tt.WelcomeMenu.WelcomeTab"},
                                            std::pair{WelcomeTab::Recent, "Tt.WelcomeMenu.RecentTab"}}) {
                const int index = static_cast<int>(tab);
                // The tab is added before the comparison, since it has to be drawn whether or not
                // it is the selected one. Pressing the selected tab writes nothing.
                if (zgui::gui().add(
                        Tab{.label = label, .selected = selected == index, .zone = {.id = idOfEntry(index)}}) &&
                    selected != index)
                    settings::selectedWelcomeTab.set(index);
            }
        }
        if (selected == static_cast<int>(WelcomeTab::Links)) _guiWelcomeLinks();
        if (selected == static_cast<int>(WelcomeTab::Recent)) _guiWelcomeRecentProjects();
    }
    const auto buttons =
        zgui::gui().add(Row{.spacing = 12, .hugH = true, .hugV = true, .zone = {.padding = Insets::symmetric(12, 0)}});
    // One press gives two signals: the button's own closes the dialog, and the one raised below
    // asks for the new scene. Open works the same way.
    if (zgui::gui().add(Button{.label = "WelcomeMenu/New",
                               .signal = SignalPayload{Signal::WelcomeMenu, DialogAction::Close},
                               .variant = Button::Variant::Accent}))
        raise(Signal::Scene, SceneEvent::New);
    if (zgui::gui().add(Button{.label = "WelcomeMenu/Open",
                               .signal = SignalPayload{Signal::WelcomeMenu, DialogAction::Close},
                               .variant = Button::Variant::Secondary,
                               .style = Button::Style::Outline}))
        raise(Signal::Scene, SceneEvent::Open);
    // Offered beside the recent scenes only, and disabled while there are none. It empties the
    // list in the settings and leaves the dialog open.
    if (selected == static_cast<int>(WelcomeTab::Recent)) {
        const bool any = !settings::recentDocuments.get().empty();
        if (zgui::gui().add(
                Button{.label = "WelcomeMenu.Clear", .variant = Button::Variant::Negative, .zone = {.enabled = any}}) &&
            any)
            settings::recentDocuments.set({});
    }
}

void WelcomeDialog::_guiWelcomeLinks() {
    const auto column = zgui::gui().add(
        Col{.spacing = 12,
            .hugH = true,
            .hugV = true,
            .zone = {.width = kColumnWidth, .height = kListHeight, .maxDims = {kColumnWidth, kListHeight}}});
    zgui::gui().add(Spacer{});
    zgui::gui().addTitle(Heading{
        .label = "WelcomeMenu/LinksTitle",
        .zone = {.size = Size::Large, .margin = Insets::sides(0, 12, 0, 0), .padding = Insets::symmetric(12, 0)}});
    const auto options = zgui::gui().add(Col{.spacing = 8, .zone = {.size = Size::Medium}});
    for (size_t index = 0; index < std::size(kHelpLinks); ++index) {
        const HelpLink& entry = kHelpLinks[index];
        // A link that leads nowhere is not offered.
        if (linkAddress(entry.link).empty()) continue;
        // The id comes from the place in the table, not from the count of links drawn, so a link
        // left out above does not shift the ids of those after it.
        if (zgui::gui().add(Option{.icon = entry.icon, .label = entry.label, .zone = {.id = idOfEntry(index)}}))
            openLinkOrTell(entry.link);
    }
}

void WelcomeDialog::_guiWelcomeRecentProjects() {
    const auto column = zgui::gui().add(Col{.spacing = 0, .zone = {.width = kColumnWidth, .height = kListHeight}});
    zgui::gui().add(Spacer{.size = 12});
    const auto list = zgui::gui().add(Col{
        .spacing = 0,
        .hugV = true,
        .zone = {.size = Size::Large, .maxDims = {kColumnWidth, kListHeight}, .padding = Insets::symmetric(0, 12)}});
    // A copy, so that a change of the setting while the rows are drawn cannot upset the loop or
    // the references into it.
    const std::vector<std::string> documents = settings::recentDocuments.get();
    for (size_t index = 0; index < documents.size(); ++index) {
        const std::string& document = documents[index];
        const Popover menu{.content = [this, &document] { _guiRecentProjectMenu(document); }};
        if (zgui::gui().add(
                Option{.label = LocString::format("Xxx.Unlocalized_s", recentProjectLabel(document)),
                       .zone = {.id = idOfEntry(index), .overflow = Overflow::Truncate, .popover = menu}})) {
            // The signal carries no path, so the chosen path has to be in place before it is
            // raised.
            chosenDocumentPath() = Path::external(document);
            raise(Signal::Scene, SceneEvent::OpenDirect);
        }
    }
    // The exchange empties the request, so each one is carried out once. Rows are identified by
    // index: after entry 1 of three goes, the former entry 2 is drawn with the id of entry 1.
    if (const std::optional<std::string> removal = std::exchange(m_removal, std::nullopt))
        removeRecentDocument(Path::external(*removal));
}

void WelcomeDialog::_guiRecentProjectMenu(const std::string& document) {
    const auto column = zgui::gui().add(Col{.hugH = true, .hugV = true});
    if (zgui::gui().add(Option{.label = "WelcomeMenu.RecentItemMenu.ShowInFileBrowser", .closePopup = true}))
        showInExplorer(Path::external(document));
    // Only notes the path, as a copy; `_guiWelcomeRecentProjects` takes the entry off after its
    // loop.
    if (zgui::gui().add(Option{.label = "WelcomeMenu.RecentMenuItem.Remove", .closePopup = true})) m_removal = document;
}

void WelcomeDialog::_guiWelcomeArtwork() {
    const auto column = zgui::gui().add(Col{.spacing = 1, .hugV = true, .color = ColorToken::gray_25});
    {
        // The picture is the row's own image, so the close button added to the row lies on top of
        // it, and the alignment puts it in a corner.
        const auto picture = zgui::gui().add(Row{.alignH = Align::End,
                                                 .alignV = Align::Start,
                                                 .image = Picture{.texture = const_cast<Texture*>(artwork())},
                                                 .zone = {.width = kArtworkSize.x, .height = kArtworkSize.y}});
        zgui::gui().add(CloseButton{.signal = SignalPayload{Signal::WelcomeMenu, DialogAction::Close},
                                    .transparent = true,
                                    .zone = {.margin = Insets::all(8)}});
    }
    const auto credit = zgui::gui().add(Row{.spacing = 0, .zone = {.padding = Insets::sides(32, 12, 32, 0)}});
    zgui::gui().add(Body{.label = LocString::format("About.CreditName_s", kArtworkCredit),
                         .weight = Weight::Bold,
                         .color = contentOf(ColorToken::gray_600),
                         .zone = {.size = Size::XSmall}});
}

void WelcomeDialog::_guiWelcomeCommunity() {
    // Without a community to join, the box would invite to nothing.
    if (linkAddress(LinkId::Community).empty()) return;
    const auto box = zgui::gui().add(Col{.alignV = Align::Justify,
                                         .color = ColorToken::gray_25,
                                         .zone = {.width = kArtworkSize.x, .padding = Insets::all(32)}});
    zgui::gui().add(Heading{.label = "WelcomeMenu/JoinCommunityTitle", .zone = {.size = Size::Small}});
    zgui::gui().add(Body{.label = "WelcomeMenu/JoinCommunityBody",
                         .stretchy = true,
                         .zone = {.size = Size::Small, .overflow = Overflow::Wrap}});
    zgui::gui().add(Spacer{.size = 16});
    const auto buttons = zgui::gui().add(Row{.spacing = 12});
    if (zgui::gui().add(Button{
            .label = "WelcomeMenu.Discord", .variant = Button::Variant::Secondary, .style = Button::Style::Outline}))
        openLinkOrTell(LinkId::Community);
}

} // namespace zq
