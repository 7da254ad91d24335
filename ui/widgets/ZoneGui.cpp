#include "ui/widgets/ZoneGui.h"

#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Timers.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

ZoneGui* g_gui = nullptr;

/// How far a popover stands in front of its base: of the owner's face for those beside it, and otherwise of its centre.
constexpr float kPopoverDepth = kFloatingDepth;

} // namespace

ZoneGui& gui() {
    if (!g_gui) MORVANE_FATAL("There is no ZoneGui");
    return *g_gui;
}

ZoneGui::ZoneGui(const TextMeasurer& measurer) : m_engine(measurer), m_colors(&colorTableForTheme(kLightTheme)) {
    MORVANE_ASSERT(!g_gui, "There is already a ZoneGui");
    g_gui = this;
}

ZoneGui::~ZoneGui() {
    if (g_gui == this) g_gui = nullptr;
}

void ZoneGui::newFrame(ZoneInput input) {
    m_colors = &colorTableForTheme(input.theme);
    if (wasEditingText()) m_textOfLastFrame = m_textEditor.text();
    {
        const morvane::ScopedTimer timer("newFrame");
        m_engine.newFrame(std::move(input));
    }
    for (const Zone* owner : m_last.popoverOwners)
        m_engine.leaveCancelToPopover(*owner);
    _openZone(idOf(), {.style = {.debugName = "Root"}});
}

const DrawList& ZoneGui::endFrame() {
    end();
    m_last = std::exchange(m_now, {});
    return m_engine.layout();
}

ZoneId ZoneGui::idOf(std::source_location site) {
    if (isRecordingCallSites()) noteCallSite(site.file_name());
    return uint64_t{reinterpret_cast<uintptr_t>(site.file_name())} << 32 | site.line() << 16 | site.column();
}

ZoneResult ZoneGui::_openZone(ZoneId id, const ZoneRequest& request, ZoneFrameInit init, ChildRecord record) {
    ZoneFrame frame;
    static_cast<ZoneFrameInit&>(frame) = init;
    frame.result = m_engine.openZone(id, request);
    frame.background = request.style.background.normal;
    const TriggerEvent opensBy = request.style.open.event;
    // The press that opened a context menu may choose from it on its release. A list that a primary press opens
    // inside one is chosen from by a click of its own, or that press's release would choose whatever lies under it.
    frame.releaseSelects |= hasAny(opensBy, TriggerEvent::OnSecondaryRelease);
    frame.inHeadset |= request.style.spatial.has_value();
    if (!m_frames.empty()) {
        const ZoneFrame& parent = m_frames.back();
        if (!frame.size) frame.size = parent.size;
        if (!frame.background) frame.background = parent.background;
        frame.emphasis |= parent.emphasis;
        frame.inHeadset |= parent.inHeadset;
        if (!hasAny(opensBy, TriggerEvent::OnPrimaryPress)) frame.releaseSelects |= parent.releaseSelects;
        recordChild(frame.result, record);
    }
    return m_frames.emplace_back(frame).result;
}

void ZoneGui::end() {
    if (frame().tabGroup) _closeTabGroup();
    if (frame().finish) frame().finish(*this);
    m_frames.pop_back();
    m_engine.closeZone();
}

ZoneResult ZoneGui::leaf(ZoneId id, const ZoneRequest& request, ChildRecord record) {
    const ZoneResult result = m_engine._makeZone(id, request);
    recordChild(result, record);
    return result;
}

void ZoneGui::recordChild(const ZoneResult& result, ChildRecord record) {
    if (result.zone->isDetached() || record == ChildRecord::None) return;
    ZoneResult& last = frame().lastChild;
    if (record == ChildRecord::Zone) {
        last = result;
        return;
    }
    last.inScope = result.inScope;
    last.held = result.held;
}

void ZoneGui::showPopups(const ZoneParams& params, bool tooltipBesidePopover) {
    const ZoneResult& result = frame().result;
    // An Esc closes the open popover, unless a list open inside it takes the Esc first, and reaches no tool.
    if (params.popover && result.open && !m_engine.holdsScope(*result.zone)) m_engine.closeOnCancel(*result.zone);
    // A dialog that has opened earlier in this frame closes the popover, as it closes those that it comes after.
    if (params.popover && result.zone->state.open && m_engine.liesBehindOpeningDialog(*result.zone))
        m_engine.setOpen(*result.zone, false);
    const bool popoverShows = params.popover && result.zone->state.open;
    if (popoverShows) {
        m_now.popoverOwners.push_back(result.zone);
        Anchor anchor = anchorFor(params.popover->placement);
        if (params.popover->insideOwner) anchor.within = result.zone;
        showPopover(*params.popover, anchor);
    }
    if (popoverShows && !tooltipBesidePopover) return;
    if (const Tooltip* tooltip = params.currentTooltip(); tooltip && result.dwellReached) _doTooltip(*tooltip);
}

Anchor ZoneGui::anchorFor(Placement placement) const {
    constexpr Vec2 kClearOfCursor{0, -24}, kBesideCursor{12, -12};
    const Zone& owner = *m_frames.back().result.zone;
    const auto beside = [&](Vec2 own, Vec2 target) {
        return Anchor{.target = &owner,
                      .targetFraction = target,
                      .ownFraction = own,
                      .depth = kPopoverDepth,
                      .targetDepthFraction = 1,
                      .ownDepthFraction = 1};
    };
    // Its back stands off the base, except beside the moving pointer, where its middle does.
    const auto at = [](Vec2 point, float ownDepthFraction = 1) {
        return Anchor{
            .point = point, .ownFraction = {1, 1}, .depth = kPopoverDepth, .ownDepthFraction = ownDepthFraction};
    };
    switch (placement) {
        case Placement::Left: return beside({-1, 0}, {-1, 0});
        case Placement::Right: return beside({1, 0}, {1, 0});
        case Placement::Below: return beside({0, 1}, {0, 1});
        case Placement::Above: return beside({0, -1}, {0, -1});
        case Placement::BelowStart: return beside({1, 1}, {-1, 1});
        case Placement::AboveStart: return beside({1, -1}, {-1, -1});
        case Placement::AtDwellPoint: return at(owner.state.dwellPoint + kClearOfCursor);
        case Placement::AtPointer: return at(owner.state.pointer + kBesideCursor, 0);
        case Placement::AtSecondaryClick: return at(owner.state.secondaryReleasePoint);
        case Placement::AtPrimaryPress: break;
    }
    return at(owner.state.primaryPressPoint);
}

namespace {

/// From the panel toward what it stands beside, or toward the point it is shown at.
Vec2 tailOf(Placement placement) {
    switch (placement) {
        case Placement::Left: return {1, 0};
        case Placement::Right: return {-1, 0};
        case Placement::Below: return {0, -1};
        case Placement::Above: return {0, 1};
        case Placement::BelowStart: return {-1, -1};
        case Placement::AboveStart: return {-1, 1};
        case Placement::AtDwellPoint:
        case Placement::AtPointer:
        case Placement::AtSecondaryClick:
        case Placement::AtPrimaryPress: return {-1, -1};
    }
    return {};
}

} // namespace

void ZoneGui::showPopover(const Popover& popover, const Anchor& anchor, std::optional<Size> size) {
    _doPopover(popover, anchor, size, std::source_location::current());
}

void ZoneGui::_doPopover(const Popover& popover, const Anchor& anchor, std::optional<Size> size,
                         std::source_location site) {
    constexpr float kRounding = 8;
    const Vec2 tail = popover.tail ? tailOf(popover.placement) : Vec2{};
    // The tail stands in the margin on its side, so that its tip reaches the owner rather than lying over it.
    Insets margin = popover.margin;
    const int tailAxis = tail.y != 0 ? 1 : 0;
    if (tail[tailAxis] < 0) margin.start[tailAxis] += kPanelTailLength;
    if (tail[tailAxis] > 0) margin.end[tailAxis] += kPanelTailLength;
    const auto panel =
        add(Panel{.color = popover.color,
                  .rounding = popover.rounded ? kRounding : 0,
                  .spacing = popover.spacing,
                  .hittable = popover.blocksPointer,
                  .tail = tail,
                  .zone = {.size = size, .margin = margin, .padding = popover.padding, .anchor = anchor}},
            site);
    // A popover without content is the caller's mistake; its empty panel shows it, and the frame goes on.
    if (MORVANE_VERIFY(popover.content, "A popover needs its content")) popover.content();
}

void ZoneGui::_tooltipBody(const Tooltip& tooltip) {
    const auto addText = [&](LocString text) {
        add(Body{
            .label = std::move(text),
            .color = StateTokens::all(tooltip.textColor),
            .zone = {.size = Size::XSmall, .maxDims = {kTooltipWrapWidth, kInfinity}, .overflow = Overflow::Wrap}});
    };
    const auto row = add(Row{.hugV = true});
    addText(tooltip.title);
    const LocString keys = tooltip.shortcut && shortcutText ? shortcutText(*tooltip.shortcut) : LocString{};
    if (!keys.empty()) addText(LocString::format("Shortcut.Parenthesized_s", keys));
}

void ZoneGui::_doTooltip(const Tooltip& tooltip) {
    // Beside the pointer's rest or its click a tail would only point at the pointer.
    const bool tail = tooltip.placement != Placement::AtDwellPoint && tooltip.placement != Placement::AtSecondaryClick;
    const Popover popover{.content = tooltip.body ? tooltip.body : [this, &tooltip] { _tooltipBody(tooltip); },
                          .placement = tooltip.placement,
                          .color = tooltip.color,
                          .tail = tail,
                          .blocksPointer = false};
    // A tooltip only tells: the pointer and its clicks pass through it, and through what it shows, to its owner.
    Anchor anchor = anchorFor(tooltip.placement);
    anchor.passesPointer = true;
    // A zone of its own: the popover that a click opens after the tooltip begins in a panel without a past, as its
    // content expects of its first frame.
    _doPopover(popover, anchor, {}, std::source_location::current());
}

void ZoneGui::holdKeysForDisabledField(const ZoneResult& field) {
    const uint64_t serial = field.zone->state.serial;
    if (field.pressed) m_disabledFieldWithKeys = serial;
    if (m_disabledFieldWithKeys != serial) return;
    if (field.inScope)
        markTakingKeys();
    else
        m_disabledFieldWithKeys = 0;
}

ZoneFlags ZoneGui::flagsOf(const ZoneResult& result) const {
    return {.hovered = result.inScope,
            .pressed = result.pressed,
            .released = result.released,
            .held = result.held,
            .triggered = result.triggered,
            .triggeredWithShift = result.triggered && input().shiftDown,
            .triggeredWithCommand = result.triggered && input().commandDown,
            .dropped = result.dropped};
}

StateColors ZoneGui::colors(const StateTokens& tokens) const {
    return {color(tokens.normal), color(tokens.hovered), color(tokens.pressed), color(tokens.disabled)};
}

uint32_t ZoneGui::tint(ColorToken token, float amount) const {
    return blendPackedColor(m_frames.back().background, color(token), amount);
}

int ZoneGui::stackDialog(const ZoneResult& dialog) {
    int& depth = dialog.zone->state.dialogDepth;
    if (!dialog.wasOpen) {
        depth = std::max(m_last.frontDialog, m_now.frontDialog) + 1;
        m_engine.closeListsBehind(*dialog.zone);
        for (Zone* owner : m_now.popoverOwners)
            if (!owner->isWithin(*dialog.zone) && !dialog.zone->isWithin(*owner)) m_engine.setOpen(*owner, false);
    }
    m_now.frontDialog = std::max(m_now.frontDialog, depth);
    return depth;
}

ContainerResult::ContainerResult(ZoneGui& gui, const ZoneResult& result)
    : ZoneFlags(gui.flagsOf(result)), zone(result.zone), m_gui(&gui) {
    if (const Zone* laidOut = zone->match) {
        scrollOffset = -laidOut->overflow * zone->state.scrollFraction * laidOut->direction;
        viewSize = laidOut->innerBox().size();
    }
}

ContainerResult::ContainerResult(ContainerResult&& other) noexcept
    : ZoneFlags(other),
      zone(other.zone),
      scrollOffset(other.scrollOffset),
      viewSize(other.viewSize),
      m_gui(std::exchange(other.m_gui, nullptr)) {}

ContainerResult::~ContainerResult() {
    if (m_gui) m_gui->end();
}

} // namespace zgui
