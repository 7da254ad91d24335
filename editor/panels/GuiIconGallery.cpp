/*
 * Draws the icon enumeration as rows of buttons in up to three sections, beneath a row of controls
 * and a preview of the icon pressed last. In a frame, iconGallery sorts the enumeration with
 * iconSections, draws addControls and then the sections, with RowSteps breaking the rows. They
 * share one GalleryState: the controls come first, so a new size already applies to the icons
 * below, while a pressed icon reaches the preview in the next frame.
 */
#include "editor/panels/GuiIconGallery.h"

#include <array>
#include <chrono>
#include <cmath>

#include "editor/panels/DialogHost.h"
#include "editor/settings/InterfaceSettings.h"
#include "ui/screens/ScreenValues.h"
#include "ui/theme/SvgIcon.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

/// Drawings that wait for a name, hidden on request.
constexpr SvgIcon kUnwanted[] = {SvgIcon::xxx_3DAxis,
                                 SvgIcon::xxx_ArrayDuplicateBreak,
                                 SvgIcon::xxx_Carve,
                                 SvgIcon::xxx_CloudStatusDisconnected,
                                 SvgIcon::xxx_DuplicateRadialRotateBreak,
                                 SvgIcon::xxx_Edit,
                                 SvgIcon::xxx_FlyCamera,
                                 SvgIcon::xxx_ImageAdd,
                                 SvgIcon::xxx_LayerAdd,
                                 SvgIcon::xxx_LayersLinked,
                                 SvgIcon::xxx_LightArea,
                                 SvgIcon::xxx_MirrorDuplicateBreak,
                                 SvgIcon::xxx_Polygons,
                                 SvgIcon::xxx_ReleaseNotes,
                                 SvgIcon::xxx_RemoveFloaters,
                                 SvgIcon::xxx_RepeatRadial,
                                 SvgIcon::xxx_SpotLight,
                                 SvgIcon::xxx_Strength,
                                 SvgIcon::xxx_Switch,
                                 SvgIcon::xxx_TexelDensity,
                                 SvgIcon::xxx_UserAvatar,
                                 SvgIcon::xxx_ViewTransparency,
                                 SvgIcon::xxx_WarpContinous};

/// Buttons in a row of placeholders with their names shown, by size class.
constexpr std::array<int, 10> kDetailedPerRow{20, 20, 20, 7, 6, 5, 4, 4, 4, 4};
// Also the value by which RowSteps knows a row to split; even, so that its halves are equal.
constexpr int kPerRow = 20;
/// The preview sweeps the static tokens from the first blue to the darkest gray once in this time.
constexpr double kCycleSeconds = 10;

struct GalleryState {
    Size size = Size::XLarge;
    SvgIcon selected = SvgIcon::ToolFlatten;
    bool disable = false, cycle = true, showDetails = false, hideUnwanted = false;
    // Empty while the cycle is off, so that turning it on begins again at the first token.
    std::optional<std::chrono::steady_clock::time_point> cycleStart;
};

GalleryState& galleryState() {
    static GalleryState state;
    return state;
}

LocString literal(std::string_view text) {
    return LocString::fromFormatted("Xxx.Unlocalized_s", text);
}

Tooltip tooltipOf(LocString title) {
    return {.title = std::move(title),
            .placement = Placement::AtDwellPoint,
            .delaySeconds = 0.5,
            .color = ColorToken::background_elevated,
            .textColor = ColorToken::gray_800};
}

// Returns a reference because iconGallery keeps a view into the name beyond the statement; a copy
// returned here would leave that view dangling.
const std::string& nameOf(SvgIcon icon) {
    return enumTableOf(SvgIcon{}).toString(static_cast<int32_t>(icon));
}

// Tests the first letter alone, but iconGallery cuts off four characters, so a name that begins
// with a small x must carry the whole "xxx_".
bool isPlaceholder(SvgIcon icon) {
    return nameOf(icon).starts_with('x');
}

/// Rows that close after a number of buttons, and split rows of twenty in halves.
class RowSteps {
public:
    explicit RowSteps(ZoneId& ids) : m_ids(ids) { open(); }

    // To be called after each button. With a limit of 20 the tenth button is followed by a divider
    // and the twentieth closes the row and opens the next; with a limit of 7 the seventh closes it
    // and no divider comes. A count that ends on the limit leaves an empty row behind.
    void step(int limit) {
        if (++m_count == limit) m_count = 0;
        if (m_count == 0) {
            // Ends the old row first: emplace evaluates the new row before it destroys the old
            // one, so without the reset the new row would open inside the old.
            m_row.reset();
            open();
        } else if (limit == kPerRow && m_count == kPerRow / 2) {
            gui().add(Divider{.zone = {.id = ZoneGui::idOf() + m_ids++, .size = Size::Small}});
        }
    }

private:
    void open() { m_row.emplace(gui().add(Row{.zone = {.id = ZoneGui::idOf() + m_ids++}})); }

    // Shared by the sections' objects, since they add their rows from the same line of code: a
    // counter that began anew for each section would repeat ids.
    ZoneId& m_ids;
    int m_count = 0;
    std::optional<ContainerResult> m_row;
};

void addControls(GalleryState& state) {
    const auto controls = gui().add(Row{});
    const std::string_view sizeName = sizeNames().names[static_cast<size_t>(state.size)];
    if (gui().add(ActionButton{.label = LocString::format("Xxx.Unlocalized_s", fmt::format("Size {}", sizeName)),
                               .zone = {.width = 100}})) {
        // Wraps round behind XLarge: the gallery begins there, so the first press gives XSmall.
        const int next = static_cast<int>(state.size) + 1;
        state.size = static_cast<Size>(next > static_cast<int>(Size::XLarge) ? static_cast<int>(Size::XSmall) : next);
    }
    const int theme = morvane::settings::theme.get();
    if (gui().add(ActionButton{.label = literal(fmt::format("Theme {}", theme != 0 ? "Dark" : "Light")),
                               .zone = {.width = 100}})) {
        const int next = (theme + 1) % 2;
        if (next != theme) morvane::settings::theme.set(next);
    }
    gui().add(Switch{.label = "@Disable", .value = &state.disable});
    gui().add(Switch{.label = "@Cycle", .value = &state.cycle});

    ColorToken preview = ColorToken::magenta_600;
    if (state.cycle) {
        const auto now = std::chrono::steady_clock::now();
        if (!state.cycleStart) state.cycleStart = now;
        const double seconds = std::chrono::duration<double>(now - *state.cycleStart).count();
        // The fraction of the present sweep, from 0 up to but not including 1: after 25 seconds
        // 2.5 sweeps are done, which leaves 0.5.
        const double phase = seconds / kCycleSeconds - std::floor(seconds / kCycleSeconds);
        // Truncation gives tokens 1 to 99 and never 0: a phase of 0.5 gives 50.5 and so token 50.
        preview = static_cast<ColorToken>(static_cast<int>(phase * 99 + 1));
    } else {
        state.cycleStart.reset();
    }
    const auto ground = gui().add(Row{.hugH = true, .hugV = true, .color = preview});
    gui().add(Icon{.icon = state.selected,
                   .color = {ColorToken::gray_800, ColorToken::gray_900, ColorToken::gray_900, ColorToken::gray_400},
                   .zone = {.enabled = !state.disable, .size = state.size}});
}

} // namespace

// A placeholder without a drawing is put into both `placeholders` and `undrawn`, a drawn one into
// `placeholders` alone; other names land in exactly one of `drawn` and `undrawn`.
IconSections iconSections(const SvgIconTable& table) {
    IconSections sections;
    bool placeholderDrawn = false;
    // Value 0 belongs to no section, and the values from 1 up to the count must have no gaps, as
    // nameOf looks up each of them.
    for (int32_t value = 1; value < static_cast<int32_t>(kSvgIconCount); ++value) {
        const auto icon = static_cast<SvgIcon>(value);
        const bool drawn = table.find(icon).has_value();
        if (!drawn) sections.undrawn.push_back(icon);
        if (isPlaceholder(icon)) {
            sections.placeholders.push_back(icon);
            placeholderDrawn |= drawn;
        } else if (drawn) {
            sections.drawn.push_back(icon);
        }
    }
    // Without a single drawing there is nothing that waits for a name.
    if (!placeholderDrawn) sections.placeholders.clear();
    return sections;
}

void iconGallery() {
    auto& state = galleryState();
    const IconSections sections = iconSections(SvgIconTable::instance());
    const auto panel = gui().add(Panel{.zone = {.width = 1200, .height = 790, .border = Insets::all(16)}});
    const auto column = gui().add(Col{.hugV = true});
    addControls(state);

    // Numbers rows and dividers across the sections. Buttons take their ids from the icon's value
    // instead, so an id does not change when hiding other icons moves the button.
    ZoneId ids = 0;
    gui().add(Detail{.label = "@SvgIcon with .svg"});
    {
        // The braces end the last row before the next heading is added, which would otherwise go
        // into that row.
        RowSteps rows(ids);
        for (const SvgIcon icon : sections.drawn) {
            const auto value = static_cast<int32_t>(icon);
            if (gui().add(
                    ActionButton{.icon = icon,
                                 .zone = {.id = ZoneGui::idOf() + ZoneId(value),
                                          .enabled = !state.disable,
                                          .size = state.size,
                                          .tooltip = tooltipOf(literal(fmt::format("{} ({})", nameOf(icon), value)))}}))
                state.selected = icon;
            rows.step(kPerRow);
        }
    }
    if (!sections.placeholders.empty()) {
        gui().add(Detail{.label = "@.svg with no SvgIcon"});
        {
            const auto switches = gui().add(Row{.hugH = true, .hugV = true});
            gui().add(Switch{.label = "@Show details", .value = &state.showDetails});
            gui().add(Switch{.label = "@Hide unwanted", .value = &state.hideUnwanted});
        }
        RowSteps rows(ids);
        // Names make the buttons wider, so fewer fit in a row, by size. The first three sizes keep
        // 20 and with it the divider.
        const int limit = state.showDetails ? kDetailedPerRow[static_cast<size_t>(state.size)] : kPerRow;
        for (const SvgIcon icon : sections.placeholders) {
            const auto value = static_cast<int32_t>(icon);
            // Leaves before rows.step, so a hidden icon takes no place in its row.
            if (state.hideUnwanted && std::ranges::find(kUnwanted, icon) != std::end(kUnwanted)) continue;
            // Drops "xxx_": "xxx_Carve" is labelled "Carve", and its tooltip reads
            // "P2_Icon_Carve.svg".
            const std::string_view shortName = std::string_view(nameOf(icon)).substr(4);
            if (gui().add(
                    ActionButton{.icon = icon,
                                 .label = state.showDetails ? literal(shortName) : LocString(),
                                 .zone = {.id = ZoneGui::idOf() + ZoneId(value),
                                          .enabled = !state.disable,
                                          .size = state.size,
                                          .tooltip = tooltipOf(literal(fmt::format("P2_Icon_{}.svg", shortName)))}}))
                state.selected = icon;
            rows.step(limit);
        }
    }
    if (!sections.undrawn.empty()) {
        gui().add(Detail{.label = "@SvgIcon with no .svg"});
        RowSteps rows(ids);
        for (const SvgIcon icon : sections.undrawn) {
            const auto value = static_cast<int32_t>(icon);
            // The chosen size is not applied here, and a press selects nothing for the preview.
            gui().add(
                ActionButton{.label = literal(nameOf(icon)),
                             .zone = {.id = ZoneGui::idOf() + ZoneId(value),
                                      .enabled = !state.disable,
                                      .tooltip = tooltipOf(literal(fmt::format("{} ({})", nameOf(icon), value)))}});
            rows.step(kPerRow);
        }
    }
}

namespace {

const DialogRegistration registration{DialogSlot::IconTest, [](const GuiAccessibleState&, Signal) { iconGallery(); }};

} // namespace

} // namespace zq
