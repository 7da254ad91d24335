#pragma once

#include <source_location>
#include <vector>

#include "ui/widgets/ZoneParams.h"
#include "ui/widgets/text/TextEditor.h"
#include "ui/widgets/zone/ValueDrag.h"
#include "ui/widgets/zone/ZoneEngine.h"

namespace zgui {

struct Heading;
struct TextInput;

/// What a widget leaves in the frame around it as that frame's latest child, which joined buttons and the callers that
/// ask whether the pointer is on what they just added read.
enum class ChildRecord {
    /// The zone, and what the pointer does to it: stacks, grids, buttons, text fields and body text.
    Zone,
    /// Only whether the pointer is on it and holds it; the latest child stays the one before.
    Pointer,
    /// Nothing: marks, icons, spacers and the widgets that stand apart from their neighbours.
    None,
};

/// What a widget asks of the frame of the zone it opens; whatever it leaves unset comes from the frame around it.
struct ZoneFrameInit {
    /// These are inherited.
    std::optional<Size> size;
    /// Options hover in the accent colour.
    bool emphasis = false;
    /// Options trigger on release, so that the press that opened a menu can also choose from it.
    bool releaseSelects = false;

    /// Buttons join their edges, and tabs are lower.
    bool compact = false;
    /// The zone stands on a surface of the headset's room, or inside one.
    bool inHeadset = false;
    /// A strip of tabs, finished with its track and the selected tab's marker when it closes; a quiet one has no track.
    bool tabGroup = false, quiet = false;
    /// Runs just before the zone closes.
    void (*finish)(class ZoneGui&) = nullptr;
};

/// What a zone hands down to the widgets inside it, and what those tell it.
struct ZoneFrame : ZoneFrameInit {
    // The rest is the toolkit's to fill.
    ZoneResult result;
    /// The colour that the children are drawn over.
    uint32_t background = 0;
    /// Of the latest child that records itself (`ChildRecord`); its zone is null while there is none.
    ZoneResult lastChild;
    const Zone* selectedTab = nullptr;
    bool hasLabelledTab = false;

    Orient orient() const { return result.zone->style.orient; }

    /// The start of the request of a widget that opens its zone in this frame, from its zone parameters and its own
    /// size.
    ZoneRequest applyParams(const ZoneParams& params, Vec2 defaultSize = {}, float defaultDepth = 0) const;
};

/// What the pointer did to a container or an image.
struct ZoneFlags {
    bool hovered = false, pressed = false, released = false, held = false;
    bool triggered = false, triggeredWithShift = false, triggeredWithCommand = false;
    bool dropped = false;
};

/// The immediate-mode front of the toolkit. Between `newFrame` and `endFrame`, widgets are added as descriptor values:
///
///     const auto row = gui().add(Row{.spacing = 4});
///     if (gui().add(Button{.label = "Dialog.Ok"})) accept();
///
/// A container stays open until its result goes out of scope. One instance exists; main thread only.
class ZoneGui {
public:
    explicit ZoneGui(const TextMeasurer& measurer);
    ZoneGui(const ZoneGui&) = delete;
    ZoneGui& operator=(const ZoneGui&) = delete;
    ~ZoneGui();

    /// The text of a command's shortcut, or nothing; for tooltips.
    std::function<LocString(SignalPayload)> shortcutText;

    void newFrame(ZoneInput input);
    const DrawList& endFrame();
    /// What the last `endFrame` gave, until the next one.
    const DrawList& lastDrawList() const { return m_engine.drawList(); }

    template <class Widget>
    auto add(Widget&& widget, std::source_location site = std::source_location::current()) {
        return widget.addTo(*this, widget.zone.id.value_or(idOf(site)));
    }

    /// A heading at the size of the title font, as on buttons and over sections.
    void addTitle(const Heading& title, std::source_location site = std::source_location::current());

    /// The zones of the previous frame decide these.
    bool isPointerOnWidget() const { return m_engine.isPointerOnZone(); }
    bool wasEditingText() const { return m_last.editsText; }
    /// A text field or another widget had the keys, which no shortcut or tool may then see.
    bool wasTakingKeys() const { return m_last.editsText || m_last.takesKeys; }
    bool wasShowingDialog() const { return m_last.frontDialog > 0; }

    // For those who write widgets.

    static ZoneId idOf(std::source_location site = std::source_location::current());

    ZoneResult _openZone(ZoneId id, const ZoneRequest& request, ZoneFrameInit init = {},
                         ChildRecord record = ChildRecord::Zone);
    void end();
    /// A zone without a frame, which holds no other.
    ZoneResult leaf(ZoneId id, const ZoneRequest& request, ChildRecord record = ChildRecord::None);
    /// Shows the zone's handle at `position`, or where it has been dragged to; that is then returned.
    static std::optional<Vec2> _dragValues(const ZoneResult& result, Vec2 position, const DragTrack& track);

    /// Shows the open zone's popover if it is open, and its tooltip if the pointer has rested; with
    /// `tooltipBesidePopover` false, the tooltip only while the popover is closed.
    void showPopups(const ZoneParams& params, bool tooltipBesidePopover = true);
    void showPopover(const Popover& popover, const Anchor& anchor, std::optional<Size> size = {});
    Anchor anchorFor(Placement placement) const;

    ZoneFrame& frame() { return m_frames.back(); }
    const ZoneFrame& frame() const { return m_frames.back(); }
    /// What makes a control act: in the headset the trigger's press, so that the ray need not stay on it until the
    /// release; on the window the release of a click.
    TriggerEvent clickEvent() const {
        return m_frames.back().inHeadset ? TriggerEvent::OnPrimaryPress : TriggerEvent::OnPrimaryRelease;
    }
    Size sizeOf(const ZoneParams& params) const {
        return params.size.value_or(m_frames.back().size.value_or(Size::Medium));
    }
    ZoneFlags flagsOf(const ZoneResult& result) const;

    uint32_t color(ColorToken token) const { return (*m_colors)[token]; }
    StateColors colors(const StateTokens& tokens) const;
    /// The colour behind the next widget, moved towards a token's.
    uint32_t tint(ColorToken token, float amount) const;

    const ZoneInput& input() const { return m_engine.input(); }
    ZoneEngine& engine() { return m_engine; }
    const ZoneEngine& engine() const { return m_engine; }

    /// Installs the popup in which numeric fields are typed, in place of the one installed before. Until one is
    /// installed, numeric fields only step.
    void setNumericInputPopup(NumericInputPopup popup) { m_numericInputPopup.emplace(std::move(popup)); }
    NumericInputPopup* numericInputPopup() { return m_numericInputPopup ? &*m_numericInputPopup : nullptr; }

    /// All text fields share one editor, so only one is edited at a time.
    TextEditor& textEditor() { return m_textEditor; }
    /// The editor's text when this frame began, which a field that closes needs if another has just opened.
    const std::string& textOfLastFrame() const { return m_textOfLastFrame; }
    /// One frame of the edit of a field whose zone is open: the edit starts from the field's text in the frame that
    /// opens it, and then takes the pointer and the typed keys.
    TextEditor::Outcome _editText(const TextInput& field, const ZoneResult& result);
    /// A text field has the keyboard in this frame: it reads the keys in their order, as characters and commands.
    void markEditingText() { m_now.editsText = true; }
    /// A widget reads the keys' states in this frame, as a shortcut capture does.
    void markTakingKeys() { m_now.takesKeys = true; }
    /// For a field that cannot be edited now: a press on it aims the typing at it, and so, until the pointer leaves
    /// it, the keys reach nothing else.
    void holdKeysForDisabledField(const ZoneResult& field);
    /// Gives a dialog that is open its place in front of those that opened before it. One that has just opened closes
    /// the popovers and lists shown behind it in that frame, before it or after it, which would cover it where no click
    /// could reach them or close them.
    int stackDialog(const ZoneResult& dialog);

private:
    struct FrameFacts {
        bool editsText = false;
        bool takesKeys = false;
        int frontDialog = 0;
        /// The zones whose popovers this frame has shown so far.
        std::vector<Zone*> popoverOwners;
    };

    void _doTooltip(const Tooltip& tooltip);
    /// The title, and after it the shortcut that runs the same command.
    void _tooltipBody(const Tooltip& tooltip);
    /// The panel's zone is named by `site`.
    void _doPopover(const Popover& popover, const Anchor& anchor, std::optional<Size> size, std::source_location site);
    void recordChild(const ZoneResult& result, ChildRecord record);
    /// Of a horizontal group whose tabs are all icons, the tabs draw closer together. Unless the group is quiet, its
    /// track runs along it; the selected tab has its marker in front of the track.
    void _closeTabGroup();

    ZoneEngine m_engine;
    /// The serial of the disabled field that holds the keys, or 0.
    uint64_t m_disabledFieldWithKeys = 0;
    const ColorTable* m_colors;
    std::deque<ZoneFrame> m_frames;
    FrameFacts m_now, m_last;
    TextEditor m_textEditor;
    std::string m_textOfLastFrame;
    std::optional<NumericInputPopup> m_numericInputPopup;
};

/// The one instance, which must exist.
ZoneGui& gui();

/// An open container, which closes when this is destroyed.
class [[nodiscard]] ContainerResult : public ZoneFlags {
public:
    ContainerResult(ZoneGui& gui, const ZoneResult& result);
    ContainerResult(ContainerResult&& other) noexcept;
    ContainerResult& operator=(ContainerResult&&) = delete;
    ~ContainerResult();

    /// For anchors.
    const Zone* zone;
    /// How far the content is scrolled (y grows as the list moves up), and the size of the view onto it, as of the
    /// previous frame. With these a long list can add only the rows that are seen.
    Vec2 scrollOffset, viewSize;

private:
    ZoneGui* m_gui;
};

} // namespace zgui
