// The CSG section of the primitive panel: how the selected children of a tree combine, and in what order.

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/panels/primitives/GuiPrimitiveProperty.h"
#include "engine/core/Assert.h"
#include "ui/signals/Payloads.h"
#include "ui/units/FloatFunctor.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Slider.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kSpacing = 8;
// Exponents of two for the longest length that the sliders offer, so the range runs from 2^-8,
// about 0.0039, to 2^10, or 1024, in the tree's units. The range field is held to these bounds,
// and they are tested again before the exponent is written.
constexpr int32_t kLeastBlendExponent = -8, kMostBlendExponent = 10;
/// A shell must be this many voxels thick to show; thinner ones are stored as none.
constexpr float kLeastShellVoxels = 2;

using Op = CsgOperation;

// A row of kOpRows with two entries leaves its third slot value-initialised; the picker passes
// over a slot whose `op` is Op::Invalid. An entry without an icon is drawn with its label as text.
struct OpButton {
    Op op;
    LocId label;
    SvgIcon icon;
};
/// The operation picker, row by row; the first row shows icons.
const OpButton kOpRows[][3] = {
    {{Op::Union, "Label.CsgTree.Combine.Add", SvgIcon::BooleanUnion},
     {Op::Subtract, "Label.CsgTree.Combine.Carve", SvgIcon::BooleanSubtract},
     {Op::Intersect, "Label.CsgTree.Combine.Intersect", SvgIcon::BooleanIntersect}},
    {{Op::InsetCut, "Label.CsgTree.Combine.Inset"}, {Op::Extrusion, "Label.CsgTree.Combine.Extrude"}},
    {{Op::Groove, "Label.CsgTree.Combine.Groove"}, {Op::Tongue, "Label.CsgTree.Combine.Tongue"}},
    {{Op::Repel, "Label.CsgTree.Combine.Repel"}, {Op::Avoid, "Label.CsgTree.Combine.Avoid"}},
};

// One length setting. The pointer to member lets the same loops read and write whichever field the
// row stands for, and `shownFor` lists the operations under which its slider appears.
struct DistanceRow {
    float CsgParams::* field;
    LocId label, tooltip;
    std::initializer_list<Op> shownFor;
};
// The position in this table is also the index into the gathered distances, their flags and the
// length formats, and the shell takes the index after the last row, 5 for these five rows. Groove
// appears in four rows and so gets four sliders; Union gets just the blending radius, and Mixed,
// which no row lists, gets none.
const DistanceRow kDistances[] = {
    {&CsgParams::depth,
     "Label.CsgTree.CombineDepth",
     "Tt.CsgTree.CombineDepth",
     {Op::InsetCut, Op::Extrusion, Op::Groove, Op::Tongue}},
    {&CsgParams::width, "Label.CsgTree.CombineWidth", "Tt.CsgTree.CombineWidth", {Op::Groove, Op::Tongue}},
    {&CsgParams::blendingRadius,
     "Label.CsgBlendingRadius",
     "Tt.CsgBlendingRadius",
     {Op::Union, Op::Subtract, Op::Intersect, Op::Repel, Op::Avoid}},
    {&CsgParams::innerBlendingRadius,
     "CsgTree.InnerBlendingRadius",
     "Tt.CsgTree.InnerBlendingRadius",
     {Op::InsetCut, Op::Extrusion, Op::Groove, Op::Tongue}},
    {&CsgParams::outerBlendingRadius,
     "Label.CsgTree.OuterBlendinRadius",
     "Tt.CsgTree.OuterBlendingRadius",
     {Op::InsetCut, Op::Extrusion, Op::Groove, Op::Tongue}},
};

// `towardsFront` picks which of the two tests enables the button: room before the selection, or
// room after it.
struct OrderButton {
    SvgIcon icon;
    LocId tooltip;
    ReorderCommand command;
    bool towardsFront;
};
const OrderButton kOrderButtons[] = {
    {SvgIcon::ChevronDoubleUp, "Tt.CsgTreeOrderBack", ReorderCommand::BringFront, true},
    {SvgIcon::ChevronUp, "Tt.CsgTreeOrderBackward", ReorderCommand::Forward, true},
    {SvgIcon::ChevronDown, "Tt.CsgTreeOrderForward", ReorderCommand::Backward, false},
    {SvgIcon::ChevronDoubleDown, "Tt.CsgTreeOrderFront", ReorderCommand::SendBack, false},
};

/// Shows and reads the blend range's exponent n as the length 2^n of the tree, in the scene's units.
class FormatLog2LengthHdr final : public FormatFloat, public ParseFloat {
public:
    // An exponent of 3 in a tree shown at half size reads as 2^3 * 0.5 = 4.
    LocString format(float exponent) const override { return m_inner.format(std::exp2(exponent) * m_sceneScale); }
    Dimension dimension() const override { return m_inner.dimension(); }
    // The inverse of format(): with a scale of 0.5, a typed 4 becomes 8 and then the exponent 3.
    // Zero and negative lengths have no logarithm, and NaN fails the comparison as well, so these
    // give kUnreadable. A length between two powers gives a fraction, 5 at scale 1 giving about
    // 2.32.
    float parse(std::string_view text) const override {
        const float length = m_inner.parse(text) / m_sceneScale;
        return length > 0 ? std::log2(length) : kUnreadable;
    }

    /// Of the tree whose range is shown.
    void setSceneScale(float scale) { m_sceneScale = scale; }

private:
    FormatAndParseFloatWithRetainedVariableMetricUnit m_inner{kEverydayLengthPrefixes};
    // parse() divides by this, so it must not be zero; treeSceneScale() falls back to 1 for that
    // reason.
    float m_sceneScale = 1;
};

// One instance serves all the range fields, because the fields take a pointer to it and the
// retained unit has to outlive the frame. The scale stays set from the last tree shown, so it has
// to be set again before the fields are drawn.
FormatLog2LengthHdr& log2Length() {
    static FormatLog2LengthHdr format;
    return format;
}

/// Each length row keeps the unit that it showed last.
const FormatAndParseFloatWithRetainedVariableMetricUnit& lengthFormat(size_t row) {
    // Built once and not resized afterwards, so the addresses that the sliders take of its
    // elements stay valid.
    static const auto formats = [] {
        std::vector<FormatAndParseFloatWithRetainedVariableMetricUnit> rows;
        // The `<=` makes one format more than there are distances; the last is the shell's.
        for (size_t index = 0; index <= std::size(kDistances); ++index)
            rows.emplace_back(kEverydayLengthPrefixes);
        return rows;
    }();
    return formats[row];
}

// `changed` asks the caller to write the value, `finished` to close the transaction that a drag
// keeps open. A typed value can set both in the same frame.
struct SliderFlags {
    bool changed = false, finished = false;
};

/// A length of the tree from 0 to `most`, shown and typed as `sceneScale` times that in the scene; disabled and
/// showing 0 while the selection does not share it.
SliderFlags _guiCsgLengthSlider(LocId label, LocId tooltip, mono_value<float>& value, size_t formatRow, float most,
                                float sceneScale, std::optional<LocId> disabledTooltip = {}, bool enabled = true) {
    // Members that differ have no common length to show, and dragging from a made-up one would
    // overwrite them all.
    const bool active = enabled && value.isSingle();
    // The slider edits this copy in scene units. A stored 2 at a scene scale of 3 is shown as 6,
    // and a drag to 9 stores 3.
    float shown = active ? value.value * sceneScale : 0;
    const auto& format = lengthFormat(formatRow);
    std::optional<Tooltip> off;
    if (disabledTooltip) off = Tooltip{.title = *disabledTooltip};
    const ZoneFlags flags = zgui::gui().add(Slider{
        .label = label,
        .value = &shown,
        .min = 0,
        .max = most * sceneScale,
        // Short lengths get most of the track.
        .remap = &gammaRemap,
        .formatter = &format,
        .editFormatter = &format,
        .parser = &format,
        .zone = {
            .id = formatRow + 1, .enabled = active, .tooltip = Tooltip{.title = tooltip}, .disabledTooltip = off}});
    // During a drag the slider triggers while held, which is a change but not an end. The end is
    // either the release or a trigger without a hold, as a typed value gives.
    const SliderFlags result{.changed = flags.triggered && active,
                             .finished = flags.released || (flags.triggered && !flags.held)};
    // Written back only on a change: multiplying and dividing by the scale at other times could
    // shift the stored length by a rounding error.
    if (result.changed) value.set(shown / sceneScale);
    return result;
}

/// The button beside a length that opens the range of all of them; true when the range changed.
bool addSizeSettingsPopup(ZoneId id, int32_t& exponent) {
    // Set from inside the popover's content, which captures it and `exponent` by reference; the
    // content therefore has to run within add(), before this function returns. It stays false when
    // the content does not run.
    bool changed = false;
    zgui::gui().add(ActionButton{
        .icon = SvgIcon::Settings,
        .quiet = true,
        .zone = {.id = id,
                 .size = Size::Small,
                 .popover = Popover{.content =
                                        [&] {
                                            zgui::gui().add(Detail{.label = "Label.BlendRange"});
                                            // The field edits the whole exponent but reads and
                                            // parses as a length, so one step up doubles the
                                            // length shown and one step down halves it.
                                            changed = zgui::gui().add(NumericInput{.label = "Label.BlendRange",
                                                                                   .value = &exponent,
                                                                                   .min = kLeastBlendExponent,
                                                                                   .max = kMostBlendExponent,
                                                                                   .step = 1,
                                                                                   .formatter = &log2Length(),
                                                                                   .parser = &log2Length()});
                                        },
                                    .placement = Placement::BelowStart,
                                    .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
    return changed;
}

// What the controls changed in this frame. Drawing touches just the gathered values;
// _guiCsgOptions() reads these flags afterwards and writes to the graph.
struct BlendFlags {
    bool blendChanged = false, exponentChanged = false;
    std::array<SliderFlags, std::size(kDistances)> distances{};
};

/// The blend type, and the distances that the operation uses, each beside the button of the range that they span.
BlendFlags _guiCsgBlendOptions(const mono_value<Op>& op, mono_value<CsgBlendType>& blend,
                               std::array<mono_value<float>, std::size(kDistances)>& distances, int32_t& exponent,
                               float most, float sceneScale) {
    BlendFlags flags;
    zgui::gui().add(Detail{.label = "Label.CsgTree.Blend.Type"});
    {
        const auto row = zgui::gui().add(Row{.spacing = kSpacing});
        const LocId kBlends[] = {"Label.CsgTree.Blend.Smooth", "Label.CsgTree.Blend.Chamfer"};
        // The index is cast to CsgBlendType, so the order of kBlends has to follow the first two
        // values of that enum.
        for (int32_t index = 0; index < 2; ++index)
            if (zgui::gui().add(ActionButton{
                    .label = kBlends[index],
                    .selected = blend.is(CsgBlendType(index)),
                    .stretchy = true,
                    .zone = {.id = uint64_t(index + 1), .tooltip = Tooltip{.title = "Tt.CsgTree.Blend.Type"}}})) {
                // Setting the gathered value replaces a mixed one, so a click gives the whole
                // selection the same type.
                blend.set(CsgBlendType(index));
                flags.blendChanged = true;
            }
    }
    for (size_t index = 0; index < std::size(kDistances); ++index) {
        const DistanceRow& row = kDistances[index];
        // Members with different operations get no distances at all, since there is no common
        // operation to choose the rows by. isSingle() has to be tested before `op.value` is used.
        if (!op.isSingle() || std::ranges::find(row.shownFor, op.value) == row.shownFor.end()) continue;
        // The id comes from the position in the table and not from the count of rows drawn, so a
        // row keeps its id when another operation shows or hides its neighbours.
        const auto line = zgui::gui().add(Row{.spacing = kSpacing, .zone = {.id = index + 1}});
        flags.distances[index] = _guiCsgLengthSlider(row.label, row.tooltip, distances[index], index, most, sceneScale);
        // The buttons all edit the same exponent, hence `|=`: a plain assignment would let a later
        // row erase an earlier row's change. `most` was computed beforehand, so the sliders of
        // this frame still span the old range.
        flags.exponentChanged |= addSizeSettingsPopup(ZoneGui::idOf() + index, exponent);
    }
    return flags;
}

struct ShellFlags : SliderFlags {
    bool exponentChanged = false;
};

/// The thickness of the hollowed shell, beside the button of the range, which it shares with the distances.
ShellFlags _guiShellThickness(bool enabled, mono_value<float>& thickness, float most, float sceneScale,
                              int32_t& exponent) {
    const auto line = zgui::gui().add(Row{.spacing = kSpacing});
    ShellFlags flags;
    // Assigns the slider's part of the flags and leaves `exponentChanged` to the next statement.
    // The format index is the extra one past the distances.
    static_cast<SliderFlags&>(flags) = _guiCsgLengthSlider(
        "Label.CsgTree.ShellThickness", "Tt.CsgTree.ShellThicknessEnabled", thickness, std::size(kDistances), most,
        sceneScale, LocId("Tt.CsgTree.ShellThicknessDisabled"), enabled);
    flags.exponentChanged = addSizeSettingsPopup(ZoneGui::idOf(), exponent);
    return flags;
}

/// The operation that the user picked in this frame.
std::optional<Op> _guiAddCsgOpPicker(const mono_value<Op>& op, const mono_value<NodeType>& type) {
    // Stays empty unless a button is pressed, which lets the caller tell no pick from a pick of
    // the current operation.
    std::optional<Op> picked;
    const auto column = zgui::gui().add(Col{.spacing = kSpacing});
    for (const auto& row : kOpRows) {
        // The row's number, 0 to 3, is the distance of its address from the start of the table, so
        // the loop has to take `row` by reference; a copy would have an unrelated address.
        const auto line =
            zgui::gui().add(Row{.alignH = Align::Divide, .zone = {.id = ZoneGui::idOf() + size_t(&row - kOpRows)}});
        for (const OpButton& button : row) {
            if (button.op == Op::Invalid) continue;
            // A button that shows just an icon carries its name in a tooltip; one that shows the
            // name as text needs none.
            const bool iconOnly = button.icon != SvgIcon::None;
            if (zgui::gui().add(ActionButton{
                    .icon = button.icon,
                    .label = iconOnly ? LocString{} : LocString(button.label),
                    .selected = op.is(button.op),
                    .stretchy = true,
                    .zone = {.id = static_cast<ZoneId>(button.op),
                             .tooltip = iconOnly ? std::optional(Tooltip{.title = button.label}) : std::nullopt}}))
                picked = button.op;
        }
    }
    const auto mixedRow = zgui::gui().add(Row{});
    // Enabled only while the selected members are all groups. A second press, when they are all
    // mixed already, takes them back to Union.
    if (zgui::gui().add(ActionButton{.icon = SvgIcon::Cancel,
                                     .label = "Label.CsgMixedGroup",
                                     .selected = op.is(Op::Mixed),
                                     .stretchy = true,
                                     .zone = {.enabled = type.is(NodeType::Group)}}
                            .setTooltip(guiTitledTooltip("Label.CsgMixedGroup", "Tt.CsgMixedGroup"))))
        picked = op.is(Op::Mixed) ? Op::Union : Op::Mixed;
    return picked;
}

// A direction is enabled when at least one selected node has an unselected neighbour on that side.
// With children A, B and C and the first two selected, A has nothing before it and B's neighbour
// there is selected, so raising is disabled; C follows B unselected, so lowering is enabled.
ReorderCommand _guiCsgTreeOrder(const NodeGraph& graph, const std::vector<NodeRef>& selection) {
    bool canRaise = false, canLower = false;
    for (const NodeRef node : selection) {
        const NodeRef previous = graph.getPrevSibling(node), next = graph.getNextSibling(node);
        // The handle is tested first, because the first and last child have no sibling on one
        // side.
        canRaise |= previous && !graph.isSelected(previous);
        canLower |= next && !graph.isSelected(next);
    }
    zgui::gui().add(Body{.label = "Label.CsgTreeOrder", .zone = {.size = Size::Small}});
    const auto row = zgui::gui().add(Row{});
    ReorderCommand command = ReorderCommand::None;
    for (const OrderButton& button : kOrderButtons)
        if (zgui::gui().add(
                ActionButton{.icon = button.icon,
                             .stretchy = true,
                             .zone = {.id = static_cast<ZoneId>(button.command),
                                      .enabled = button.towardsFront ? canRaise : canLower}}
                    .setTooltip(Tooltip{.title = button.tooltip,
                                        .shortcut = SignalPayload{Signal::ReorderSelected, button.command}})))
            command = button.command;
    return command;
}

/// Voxels per unit of the tree's form, or none when it holds no sculpted volume.
std::optional<float> voxelsPerUnit(const NodeGraph& graph, NodeRef tree) {
    // The result is used as a density: the caller divides a number of voxels by it to get a
    // length.
    const FormHandle& form = graph.getForm(tree);
    const FormBigDataEntry* entry = form.tryGet();
    if (!entry || !entry->layer) return std::nullopt;
    const float resolution = entry->getVoxelSize();
    // Zero would make the least shell thickness infinite and infinity would make it zero; NaN
    // fails the comparison. Such forms count as having no volume.
    return resolution > 0 && std::isfinite(resolution) ? std::optional(resolution) : std::nullopt;
}

/// How much longer a length of the scope's tree is in the scene. The tree's frame is its own: resizing a primitive
/// that is alone in it scales the tree, and the distances that blend its children are kept in that frame, as its
/// primitives are.
float treeSceneScale(const Editor& editor, NodeRef tree) {
    const std::vector<ScopeElement>& path = editor.scopePath().elements;
    const auto element = std::ranges::find(path, tree, &ScopeElement::node);
    if (element == path.end()) return 1;
    // The range ends one past the tree, so the tree's own scale is included. A mirrored frame has
    // a negative scale, and abs() keeps the lengths positive.
    const float scale = std::abs(computeSceneFromScopePath(editor.graph(), {path.begin(), element + 1}).scale);
    // The callers divide by this scale to store a length, so zero and non-finite values are
    // replaced by 1, as is the scale of a tree outside the scope path.
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

} // namespace

// Returns the selected children as they are, with links not replaced by their originals. The
// result is empty without a document or outside a CSG scope, and callers take that as nothing to
// draw.
std::vector<NodeRef> GuiPrimitiveProperty::csgSelection(const Editor& editor, bool reportStrays) {
    std::vector<NodeRef> selection;
    if (!editor.hasDocument() || !editor.isScopeInCsg()) return selection;
    const NodeGraph& graph = editor.graph();
    for (const NodeRef child : editor.childrenInScope(ChildFilter::Selected)) {
        // A link is a member by its original, whose operation it shows.
        if (graph.getCsgParams(graph.checkNormalNode(child)).isInCsg())
            selection.push_back(child);
        else if (reportStrays)
            MORVANE_FAIL("csg scope has non-csg child");
    }
    return selection;
}

// Gathers the members' settings, draws the controls on those copies, then writes what changed.
// Picks and range changes each get a transaction that ends within the frame, while the lengths
// share m_parameterGroup, which stays open for the length of a drag.
void GuiPrimitiveProperty::_guiCsgOptions(const GuiAccessibleState& state) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    NodeGraph& graph = editor.graph();
    const std::vector<NodeRef> selection = csgSelection(editor, true);
    if (selection.empty()) return;
    const NodeRef tree = editor.getScopeCsgTree();
    if (!tree) {
        MORVANE_FAIL("impossible: isCsgNode outside a csg tree");
        return;
    }
    // Tells onClose() that the panel is still in use. It is set after the early returns, so when
    // the selection goes away an open transaction gets closed there.
    m_drawn = true;
    const auto column = zgui::gui().add(Col{.spacing = kSpacing});
    zgui::gui().add(Spacer{});
    zgui::gui().add(Detail{.label = "Label.CsgTreeOptions"});

    mono_value<Op> op;
    mono_value<NodeType> type;
    mono_value<CsgBlendType> blend;
    std::array<mono_value<float>, std::size(kDistances)> distances;
    mono_value<float> shell;
    // A linked member combines as its original does, for every link to it, so that is where its settings are.
    std::vector<NodeRef> members;
    for (const NodeRef node : selection)
        members.push_back(graph.checkNormalNode(node));
    for (const NodeRef node : members) {
        const CsgParams params = graph.getCsgParams(node);
        op.add(params.op);
        type.add(graph.type(node));
        blend.add(params.blendType);
        for (size_t row = 0; row < distances.size(); ++row)
            distances[row].add(params.*kDistances[row].field);
        shell.add(params.shellThickness);
    }
    // Reads each member's parameters afresh and changes one field, so settings that the members do
    // not share survive. An original selected through two links is in the list twice, which does
    // no more than assign the same value again.
    const auto writeAll = [&](auto&& change) {
        for (const NodeRef node : members) {
            CsgParams params = graph.getCsgParams(node);
            change(params);
            graph.setCsgParams(node, params);
        }
    };

    // Handled before the distances are drawn: `op` is updated too, so the rows below already
    // belong to the new operation. If the transaction cannot open, `op` keeps its old value and
    // matches the graph.
    if (const std::optional<Op> picked = _guiAddCsgOpPicker(op, type)) {
        if (auto group = EditorXaGroup::open(editor, "Change CSG Op", TransactionFlag::Spammy)) {
            group->checkpoint();
            writeAll([&](CsgParams& params) { params.op = *picked; });
            op.set(*picked);
        }
    }

    // The blend type, the distances that the operation uses, and the range that they span.
    int32_t exponent = graph.getExpMaxBlendRadius(tree);
    // The longest length on the sliders: an exponent of 3 gives 8 units of the tree.
    const float most = std::exp2(float(exponent));
    // Lengths are shown and typed in the scene's units, as the sizes of the primitive section are.
    const float sceneScale = treeSceneScale(editor, tree);
    // Has to come before the range fields are drawn, as they format and parse through this shared
    // object.
    log2Length().setSceneScale(sceneScale);
    const BlendFlags blendFlags = _guiCsgBlendOptions(op, blend, distances, exponent, most, sceneScale);
    bool exponentChanged = blendFlags.exponentChanged;
    const bool blendChanged = blendFlags.blendChanged;
    const std::array<SliderFlags, std::size(kDistances)>& distanceFlags = blendFlags.distances;

    // A shell needs voxels to be measured in, and a mixed group has no surface of its own to hollow.
    const std::optional<float> resolution = voxelsPerUnit(graph, tree);
    // Asks the graph again and not `op`, which may hold no single value; this also sees an
    // operation written a moment ago. One mixed member is enough to disable the shell.
    const bool anyMixed =
        std::ranges::any_of(members, [&](NodeRef node) { return graph.getCsgParams(node).op == Op::Mixed; });
    const bool shellEnabled = !anyMixed && resolution.has_value();
    // At 50 voxels per unit the least shell is 2 / 50 = 0.04. Without a resolution it is 0, and
    // the two tests against it below change nothing.
    const float leastShell = resolution ? kLeastShellVoxels / *resolution : 0;
    // Changes just the value shown; the stored thickness stays until the user moves the slider.
    if (shell.isSingle() && shell.value < leastShell) shell.value = 0;
    const ShellFlags shellFlags = _guiShellThickness(shellEnabled, shell, most, sceneScale, exponent);
    exponentChanged |= shellFlags.exponentChanged;

    // An exponent outside -8 to 10 is dropped. Only the range is written here; lengths that exceed
    // a smaller range are not shortened by this step.
    if (exponentChanged && exponent >= kLeastBlendExponent && exponent <= kMostBlendExponent) {
        if (auto group = EditorXaGroup::open(editor, "Change CSG Exp Max Blend Radius", TransactionFlag::Spammy)) {
            group->checkpoint();
            graph.setExpMaxBlendRadius(tree, exponent);
        }
    }
    if (blendChanged) {
        if (auto group = EditorXaGroup::open(editor, "Change CSG blend type", TransactionFlag::Spammy)) {
            group->checkpoint();
            writeAll([&](CsgParams& params) { params.blendType = blend.value; });
        }
    }
    // Gathered here and acted on after all the writes: a typed value changes and finishes in one
    // frame, and closing the transaction first would leave its write without one.
    bool finished = false;
    for (size_t index = 0; index < std::size(kDistances); ++index) {
        finished |= distanceFlags[index].finished;
        if (!distanceFlags[index].changed) continue;
        // Opens the transaction on the first change of a drag and reuses it in later frames, so
        // the whole drag is one transaction.
        if (!openParameterGroup(editor, "Change CSG parameters")) {
            MORVANE_FAIL("Cannot update without exg");
            continue;
        }
        m_parameterGroup->checkpoint();
        writeAll([&](CsgParams& params) { params.*kDistances[index].field = distances[index].value; });
    }
    if (shellFlags.changed) {
        if (openParameterGroup(editor, "Change shell thickness")) {
            m_parameterGroup->checkpoint();
            // Applies the least thickness to what is stored: with a least shell of 0.04, a slider
            // at 0.03 stores 0 and one at 0.05 stores 0.05.
            const float thickness = shell.value < leastShell ? 0 : shell.value;
            writeAll([&](CsgParams& params) { params.shellThickness = thickness; });
        } else {
            MORVANE_FAIL("Cannot update without exg");
        }
    }
    if (finished || shellFlags.finished) m_parameterGroup.reset();

    // Takes `selection` and not `members`: a link has its own place among its siblings, and its
    // original may stand elsewhere.
    if (const ReorderCommand command = _guiCsgTreeOrder(graph, selection); command != ReorderCommand::None)
        if (auto group = EditorXaGroup::open(editor, "Reorder Selected (gui)")) editor.reorder(*group, command);
}

} // namespace zq
