/*
 * Draws the shape and colour section for the selected primitives and writes the user's edits back
 * to the node graph. A frame gathers the records of the selection, lets the controls change those
 * copies, and applies the result once the layout is closed; the colour picker writes its own
 * changes while it is drawn. A drag keeps its transaction open over many frames, in one member for
 * shape parameters and another for colour. Drawing sets a flag that onClose() takes and clears,
 * and a call that finds it unset closes whatever is still open.
 */
#include "editor/panels/primitives/GuiPrimitiveProperty.h"

#include <algorithm>
#include <cmath>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/editing/Editor.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/panels/primitives/ShapeParameters.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PoseValidation.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kSectionSpacing = 12, kRowSpacing = 8, kGridColumns = 3;
/// Shown for colours that the selected primitives do not share.
constexpr uint32_t kMixedColor = 0xFFC0C0C0;
// Alpha is the top byte. Setting it on the colours read and written keeps a difference in alpha
// alone from making them count as different.
constexpr uint32_t kOpaque = 0xFF000000;

using enum PrimClass;
/// The classes that the picker offers; curves and stamps are made by their tools.
constexpr size_t kOfferedClasses = 9;

/// Classes whose footprint is round or regular keep their first two half extents equal.
bool tiesHalfExtents(PrimClass type) {
    switch (type) {
        case Ngon:
        case Capsule:
        case Ovoid:
        case Gouge:
        case Spline:
        case Stamp:
        case ParametricStamp: return true;
        default: return false;
    }
}

// The larger of the two wins and the third is left alone: half extents of 2, 5, 1 become 5, 5, 1.
void tieHalfExtents(PrimitiveEdit& record) {
    if (!tiesHalfExtents(record.type)) return;
    const float larger = std::max(record.params.halfExtent.x, record.params.halfExtent.y);
    record.params.halfExtent.x = record.params.halfExtent.y = larger;
}

/// Writes the record into the node unless it holds it already.
void writeRecord(NodeGraph& graph, NodeRef node, const PrimitiveEdit& edit) {
    // Starts from the stored record, so the fields that the panel does not edit are kept.
    PrimitiveParams record = graph.getPrimitive(node);
    if (record.type == edit.type && record.params == edit.params) return;
    record.type = edit.type;
    record.params = edit.params;
    graph.setPrimitive(node, record);
}

/// The tree's volume is made again from nothing, at the tree's new scale, by the next evaluation of its primitives.
void clearTreeVolume(Editor& editor, XaGroupRef group, NodeRef tree) {
    const FormAPI form = editor.getFormAPI(group, tree);
    // A private copy of the form, which no longer remembers an evaluation: the next one evaluates the whole tree.
    FormBigDataEntry* entry = form.writableEntry();
    if (!entry || !entry->layer) return;
    const cow<SculptState>& current = entry->layer->publishedState();
    if (!current) return;
    form.setState(current->makeEmpty(current->resolution));
}

/// A primitive alone in its tree keeps its own size when the user resizes it: the tree is scaled instead, so that
/// the primitive keeps as many voxels across as it had. `edit` comes back with the stored size.
void rescaleSolePrimitive(Editor& editor, XaGroupRef group, NodeRef node, PrimitiveEdit& edit) {
    NodeGraph& graph = editor.graph();
    // The early returns from here on leave `edit` as the user made it, and the caller then stores
    // it as an ordinary change of size.
    const NodeRef tree = graph.parent(node);
    if (!graph.contains(tree) || graph.type(tree) != NodeType::DynamicCsgTree) return;
    // Being both the first and the last child means that the node has no siblings. With siblings,
    // scaling the tree would resize them too.
    if (graph.firstChild(tree) != node || graph.getLastChild(tree) != node) return;
    // Compares with the size still in the graph, so this function has to run before the new record
    // is written.
    const Vec3 stored = graph.getPrimitive(node).params.halfExtent;
    if (edit.params.halfExtent == stored) return;
    const float before = maxComponent(abs(stored)), after = maxComponent(abs(edit.params.halfExtent));
    // A zero size on either side would make the ratio or its inverse infinite.
    if (before == 0 || after == 0) return;
    // The two scale together about one place, which the primitive's own pose would otherwise move away from.
    const Pose treePose = graph.getLocalPose(tree);
    if (graph.getLocalPose(node) != treePose) {
        logInfo("Aborting because poses are diff");
        return;
    }
    // With a stored size of 1, 1, 1 and an edit to 2, 1, 1, the ratio is 0.5: the edit becomes 1,
    // 0.5, 0.5 and the poses are scaled by 2. The largest half extent is thus back at its stored
    // value, while a change of proportions remains in the record.
    const float ratio = before / after;
    edit.params.halfExtent *= ratio;
    const Pose scaled = sanitizePose(treePose * Pose::fromScale(1 / ratio));
    graph.setLocalPose(tree, scaled);
    // The node gets the very same pose as the tree, which keeps them equal for the test above at
    // the next resize.
    graph.setLocalPose(node, scaled);
    clearTreeVolume(editor, group, tree);
}

uint32_t packOpaque(const hsvcolor& hsv) {
    return swatchColor(hsvToRgb(hsv)) | kOpaque;
}

} // namespace

// The colour transaction closes first, whatever order the members are declared in.
GuiPrimitiveProperty::~GuiPrimitiveProperty() {
    m_colorGroup.reset();
    m_parameterGroup.reset();
}

std::vector<NodeRef> GuiPrimitiveProperty::selectedPrimitives(const Editor& editor) {
    std::vector<NodeRef> found;
    if (!editor.hasDocument()) return found;
    const NodeGraph& graph = editor.graph();
    // A CSG tree selected within the layer is edited through its primitives; from outside, the layer is not edited
    // here at all.
    editor.walkSelectedSubtrees([&](NodeRef node) {
        // A link is judged by the type of its original, but the link itself goes into the list.
        // The returned value tells the walk whether to go on into the node's children.
        const NodeType type = graph.type(graph.checkNormalNode(node));
        if (type == NodeType::Primitive) found.push_back(node);
        return type == NodeType::Group || type == NodeType::DynamicCsgTree;
    });
    return found;
}

// Reuses an open transaction, in which case `name` is ignored and the first name stays. A false
// result means that none is open and the caller must not write.
bool GuiPrimitiveProperty::openParameterGroup(Editor& editor, const char* name) {
    if (!m_parameterGroup && editor.canOpenXaGroup(true))
        m_parameterGroup = EditorXaGroup::open(editor, name, TransactionFlag::Spammy | TransactionFlag::Exclusive);
    return m_parameterGroup.has_value();
}

void GuiPrimitiveProperty::onClose() {
    // Takes the flag and clears it, so a section has to be drawn again before the next call for
    // the transactions to stay open.
    if (!std::exchange(m_drawn, false)) {
        if (m_parameterGroup || m_colorGroup)
            MORVANE_FAIL("GuiPrimitiveProperty long-lived transaction wasn't closed!");
        m_parameterGroup.reset();
        m_colorGroup.reset();
        m_rememberedColor.reset();
    }
}

void GuiPrimitiveProperty::_guiPrimitive(const GuiAccessibleState& state) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    NodeGraph& graph = editor.graph();
    const std::vector<NodeRef> primitives = selectedPrimitives(editor);
    if (primitives.empty()) return;
    m_drawn = true;

    std::vector<PrimitiveEdit> records;
    mono_value<PrimClass> type;
    mono_value<float> worldScale;
    const float scopeScale = editor.sceneFromScope().scale;
    for (const NodeRef node : primitives) {
        const PrimitiveParams record = graph.getPrimitive(node);
        // `records` runs parallel to `primitives`; the writes below pair them by index.
        records.push_back({.type = record.type, .params = record.params});
        type.add(record.type);
        // The sign is dropped, so a mirrored primitive counts as having the same scale as one that
        // is not.
        worldScale.add(std::abs(graph.getLocalPose(node).scale * scopeScale));
    }

    std::optional<PrimClass> picked;
    bool reset = false;
    ShapeParameterEdit edit;
    {
        const auto section = zgui::gui().add(Col{.spacing = kSectionSpacing});
        {
            const auto row = zgui::gui().add(Row{.spacing = kRowSpacing});
            picked = _guiPrimitiveClass(type);
            reset = zgui::gui().add(ActionButton{
                .icon = SvgIcon::Revert,
                .zone = {.size = Size::Medium, .tooltip = Tooltip{.title = "Setting.PrimitiveRevertDefault.Tooltip"}}});
        }
        {
            const auto parameters = zgui::gui().add(Col{.spacing = kRowSpacing});
            zgui::gui().add(Detail{.label = "ShapeParams.Parameters"});
            // The controls edit `records` in place, and nothing reaches the graph until the steps
            // below. Primitives at different scales have no common scale to pass on.
            edit = guiPrimitivesParameters(records,
                                           worldScale.isSingle() ? std::optional(worldScale.value) : std::nullopt);
        }
        guiColor(editor, primitives);
    }

    if (reset) {
        if (auto group = EditorXaGroup::open(editor, "Reset primitive", TransactionFlag::Spammy)) {
            group->checkpoint();
            // Keeps each primitive's class and replaces its parameters with the defaults.
            for (const NodeRef node : primitives)
                writeRecord(graph, node, {.type = graph.getPrimitive(node).type, .params = ShapeParams{}});
        }
    }
    if (picked) {
        if (auto group = EditorXaGroup::open(editor, "Change Prim Class", TransactionFlag::Spammy)) {
            group->checkpoint();
            for (size_t index = 0; index < primitives.size(); ++index) {
                // Takes the parameters from the graph and not from `records`, so a parameter edit
                // in the same frame as a pick is dropped. The sizes carry over to the new class,
                // with the first two tied where that class needs it.
                PrimitiveEdit changed{.type = *picked, .params = graph.getPrimitive(primitives[index]).params};
                tieHalfExtents(changed);
                writeRecord(graph, primitives[index], changed);
            }
        }
    } else if (edit.changed && openParameterGroup(editor, "Primitive parameters changed")) {
        m_parameterGroup->checkpoint();
        for (size_t index = 0; index < primitives.size(); ++index) {
            // The order matters: tying can raise the largest half extent, which the rescale
            // compares with the stored one, and the rescale in turn changes the size that is then
            // written.
            tieHalfExtents(records[index]);
            if (primitives.size() == 1)
                rescaleSolePrimitive(editor, m_parameterGroup, primitives[index], records[index]);
            writeRecord(graph, primitives[index], records[index]);
        }
    }
    // Comes after the writes, so the last change of a drag still falls inside its transaction.
    if (edit.finished) m_parameterGroup.reset();
}

std::optional<PrimClass> GuiPrimitiveProperty::_guiPrimitiveClass(const mono_value<PrimClass>& type) {
    std::optional<PrimClass> picked;
    // Tests the range before the class is used to look up an icon; a mixed selection gets the
    // general icon as well.
    const bool shown = type.isSingle() && int32_t(type.value) >= 0 && int32_t(type.value) < kPrimClassCount;
    zgui::gui().add(ActionButton{
        .icon = shown ? primClassIcon(type.value) : SvgIcon::ObjectParametric,
        .label = "Label.SelectShape",
        .stretchy = true,
        .zone = {.size = Size::Medium,
                 .popover =
                     Popover{.content =
                                 [&] {
                                     const auto row = zgui::gui().add(Row{});
                                     const auto grid = zgui::gui().add(Table{.columns = int(kGridColumns)});
                                     for (size_t index = 0; index < kOfferedClasses; ++index) {
                                         // The offered classes have to be the first nine values of
                                         // PrimClass, which fill three rows of three.
                                         const auto option = PrimClass(index);
                                         if (zgui::gui().add(ActionButton{
                                                 .icon = primClassIcon(option),
                                                 .selected = type.is(option),
                                                 .quiet = true,
                                                 .closePopup = true,
                                                 .zone = {.id = index + 1,
                                                          .size = Size::XLarge,
                                                          .tooltip = Tooltip{.title = primClassDisplayName(option)}}}))
                                             picked = option;
                                     }
                                 },
                             .placement = Placement::BelowStart,
                             .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
    return picked;
}

void GuiPrimitiveProperty::guiColor(Editor& editor, const std::vector<NodeRef>& primitives) {
    NodeGraph& graph = editor.graph();
    mono_value<uint32_t> color;
    for (const NodeRef node : primitives)
        color.add(graph.getPrimitiveColor(node) | kOpaque);
    // Set by the popover's content, so after the swatch is added it tells whether the picker was
    // open in this frame.
    bool drawn = false;
    const auto row = zgui::gui().add(Row{.alignH = Align::Justify});
    zgui::gui().add(Body{.label = "Label.PrimitiveColorVignette", .zone = {.size = Size::Small}});
    hsvcolor& pickerHsv = appColorPicker(AppColorPicker::PrimitiveColor);
    const auto popover = [&] {
        drawn = true;
        const uint32_t first = graph.getPrimitiveColor(primitives.front()) | kOpaque;
        // Loads the picker when the first primitive's colour is not the one last seen or written
        // here. Converting back from the packed colour in each frame would lose what it cannot
        // hold: a grey has no hue, so the hue would jump while the user drags through grey.
        if (m_rememberedColor != first) {
            m_rememberedColor = first;
            pickerHsv = rgbToHsv(unpackColorRGBA8(first).rgb());
        }
        {
            const auto header = zgui::gui().add(Row{.alignH = Align::Justify});
            zgui::gui().add(Heading{.label = "Label.PrimitiveColorHeader", .zone = {.size = Size::XXSmall}});
            zgui::gui().add(CloseButton{.closePopup = true});
        }
        zgui::gui().add(Divider{});
        // The colour being edited beside the one that the primitives share, none while they differ.
        const HsvPickerFlags flags =
            guiHsvColorPicker(pickerHsv, packOpaque(pickerHsv), color.isSingle() ? color.value : 0);
        // Opened on the first change and kept for the rest of the drag. If no transaction can be
        // opened, the picker moves but the primitives keep their colour.
        if (flags.changed && !m_colorGroup && editor.canOpenXaGroup(true))
            m_colorGroup = EditorXaGroup::open(editor, "Change primitive color", TransactionFlag::Exclusive);
        if (flags.changed && m_colorGroup) {
            m_colorGroup->checkpoint();
            const uint32_t packed = packOpaque(pickerHsv);
            // Remembers the colour about to be written, so the next frame does not take it for a
            // change from outside and reload the picker.
            m_rememberedColor = packed;
            for (const NodeRef node : primitives)
                graph.setPrimitiveColor(node, packed);
        }
        if (flags.released && !flags.held) m_colorGroup.reset();
    };
    zgui::gui().add(ColorSwatch{.color = color.isSingle() ? color.value : kMixedColor,
                                .zone = {.size = Size::Small,
                                         .popover = Popover{.content = popover,
                                                            .placement = Placement::Left,
                                                            .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
    if (drawn) return;
    // The picker closed under a held drag, by Esc or a dialog that opened over it: the release will never reach it.
    m_colorGroup.reset();
    // Forgetting the colour makes the next opening load the picker from the first primitive again.
    m_rememberedColor.reset();
}

} // namespace zq
