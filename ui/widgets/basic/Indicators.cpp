/*
 * Draws explaining icons, status lights and progress blocks from values that the caller passes in
 * each frame. Message and Status open a zone, show its popups and end it by hand, while Progress
 * holds its containers in objects that close them at the end of their scope. Kinds and variants
 * can arrive as bare numbers, so both are checked against their table before it is read. In a
 * progress block the texts stand over the bar in a column, and the optional close button follows
 * beside it.
 */
#include "ui/widgets/basic/Indicators.h"

#include "engine/core/LocalizedNumbers.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;

constexpr SizeRow kProgressHeight{0, 24, 28, 32, 36, 46, 56}, kProgressThickness{0, 2, 4, 4, 6, 8, 10, 12, 14};

void addProgressTexts(ZoneGui& gui, const Progress& progress, Size size) {
    const StateTokens strong = StateTokens::all(progress.staticWhite ? static_white : neutral_content_default);
    const StateTokens faint = StateTokens::all(progress.staticWhite ? static_white : gray_600);
    const auto row = gui.add(Row{.alignH = Align::Justify, .hugV = true, .zone = {.size = size}});
    {
        // The detail changes as the work goes on; it is cut short rather than widen the panel, so that the close
        // button stays where the pointer found it.
        const auto names = gui.add(Row{.hugV = true});
        gui.add(Body{.label = progress.title, .color = strong});
        if (hasText(progress.detail))
            gui.add(Body{
                .label = progress.detail, .color = faint, .stretchy = true, .zone = {.overflow = Overflow::Truncate}});
    }
    // Cuts off rather than rounds, so 0.999 shows 99 and 100 appears only once the fraction
    // reaches 1. Converting an infinite or NaN value to an integer is undefined in C++, so those
    // show 0.
    const int64_t percent = std::isfinite(progress.fraction) ? static_cast<int64_t>(progress.fraction * 100) : 0;
    // The fixed width, three times the font size, keeps the figure from pushing the texts about as
    // it grows from one digit to three. `size` must be the class of the row for this to fit.
    gui.add(Body{.label = LocString::format("Display.Percent_s", formatIntLocalized(percent)),
                 .color = strong,
                 .horizontal = Align::End,
                 .zone = {.width = 3 * kBodyFont[size]}});
}

void addProgressBar(ZoneGui& gui, const Progress& progress, Size size) {
    const uint32_t bar = gui.color(progress.staticWhite ? static_white : accent_background_default);
    // On a coloured background the track is a faint white that lets the background through, where
    // a fixed grey would not.
    const uint32_t track = progress.staticWhite ? gui.tint(static_white, 0.17f) : gui.color(gray_300);
    // The bar's colour travels as the background and the track's as the outline; swapping them
    // would swap the two on screen.
    const ZoneRequest request{.style = {.minDims = {0, kProgressThickness[size]},
                                        .stretch = {true, false},
                                        .background = StateColors::all(bar),
                                        .outline = StateColors::all(track)},
                              .look = {.kind = LookKind::Progress}};
    // The fraction is handed over through the zone's state, which exists only once `leaf` has
    // returned; 0.4 means 40 percent.
    gui.leaf(ZoneGui::idOf(), request).zone->state.targetPosition.x = progress.fraction;
}

} // namespace

void Message::addTo(ZoneGui& gui, ZoneId id) {
    // Indexed by `Kind`, so the order must follow the enum.
    constexpr SvgIcon kIcons[] = {SvgIcon::MessageInfo, SvgIcon::MessageInfo, SvgIcon::MessageHelp,
                                  SvgIcon::MessageAlert, SvgIcon::MessageWarning};
    // Overrides the placement and delay that the caller gave the tooltip.
    message.placement = Placement::Right;
    message.delaySeconds = 0;
    // It explains itself also beside a field that is disabled.
    zone.setTooltip(message);

    ZoneRequest request = gui.frame().applyParams(zone, Vec2(kIconSize[gui.sizeOf(zone)]));
    // A negative number turns into a huge one here, so the single comparison below catches it as
    // well as one past the end.
    const auto index = static_cast<size_t>(kind);
    request.look = {.kind = LookKind::Icon, .icon = index < std::size(kIcons) ? kIcons[index] : SvgIcon::None};
    request.style.debugName = "Message";
    request.style.background = gui.colors(kStrongContent);
    // The icon has to take the pointer for its tooltip to appear.
    request.style.hitMode = HitMode::Target;
    gui._openZone(id, request);
    // Works on the open zone, so it must come before `end`.
    gui.showPopups(zone);
    gui.end();
}

void Status::addTo(ZoneGui& gui, ZoneId id) const {
    // Follows the order of `Variant`; a number outside it, such as 7, gets `gray_75` below.
    constexpr ColorToken kLights[] = {static_blue_800, static_gray_500, static_green_700, static_orange_600,
                                      static_red_800};
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = gui.frame().applyParams(zone, {0, kControlHeight[size]}, kWidgetDepth);
    request.style.debugName = "Status";
    request.style.spacing = kContentSpacing[size];
    request.style.hitMode = HitMode::Target;

    const auto index = static_cast<size_t>(variant);
    gui._openZone(id, request);
    gui.add(Icon{.icon = SvgIcon::StatusLight,
                 .color = StateTokens::all(index < std::size(kLights) ? kLights[index] : gray_75),
                 .zone = {.size = size}});
    gui.add(Body{.label = label, .zone = {.size = smaller(size)}});
    gui.showPopups(zone);
    gui.end();
}

bool Progress::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = gui.frame().applyParams(zone, {0, kProgressHeight[size]}, kWidgetDepth);
    request.style.debugName = "Progress";
    request.style.spacing = 16;
    request.style.stretch[0] = true;

    // Stays open until the function returns, so the close button becomes a child of the block.
    const ContainerResult block{gui, gui._openZone(id, request)};
    {
        // The braces end the column before the close button is added; otherwise the button would
        // land under the bar. Justifying sends the texts to the top and the bar to the bottom.
        const auto column = gui.add(Col{.alignV = Align::Justify});
        // Texts are one size class smaller than the block, while the bar keeps the block's class.
        addProgressTexts(gui, *this, smaller(size));
        addProgressBar(gui, *this, size);
    }
    // Without `closable` the button is not added at all. It carries no signal, so the return value
    // is the caller's only notice.
    return closable && gui.add(CloseButton{.transparent = staticWhite});
}

} // namespace zgui
