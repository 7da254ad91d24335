/*
 * Draws the materials panel, either as a list of the scene's materials or as the properties of the
 * selected one, and turns the user's input into edits of the shared material list. An edit opens
 * an EditorXaGroup, takes a checkpoint and then looks the entry up again in the list that
 * makeWritable returns, because entries read for drawing are const. Clicks, names and role changes
 * use a group that lasts for one call, while sliders and colour pickers share m_dragGroup, which
 * stays open across frames until the drag ends. Deleting and renaming are only noted by the menu:
 * the delete is carried out at the end of gui, the rename when the name is next drawn. onFrameEnd
 * has to run after gui in each frame, since it closes a drag whose controls are no longer drawn.
 */
#include "editor/panels/materials/GuiMaterialList.h"

#include "editor/editing/Editor.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/panels/materials/MaterialButton.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kHeaderPaddingH = 8, kHeaderPaddingV = 6;
constexpr float kListSpacing = 4, kListPadding = 16, kListMaxHeight = 720, kListEnd = 12;
constexpr float kDetailPaddingH = 16, kDetailPaddingV = 12, kSwatchSpacing = 16, kNameSpacing = 4;
constexpr float kPropertiesPadding = 12, kPropertiesSpacing = 8;
constexpr float kMenuPadding = 8, kHeaderInset = 4, kBackPadding = 2;
constexpr float kLeastIor = 1.0f, kMostIor = 2.5f;

// Null when the state carries no rendering system. Callers hand the result to makeMaterialButton
// without checking it.
MaterialSphereRenderer* spheresOf(const GuiAccessibleState& state) {
    return state.rendering ? state.rendering->materialSphereRenderer.get() : nullptr;
}

/// The material's position among the used slots, as documents and exports number it.
int32_t shownNumber(const MaterialList& materials, MaterialHandle handle) {
    // Free slots below the handle are subtracted, so gaps left by removed materials don't show.
    // With slot 0 used, slot 1 free and slot 2 used, the material in slot 2 gets 2 - 1 = 1. The
    // count starts at zero.
    int32_t free = 0;
    for (size_t index = 0; index < handle.index(); ++index)
        free += materials.slots()[index].free ? 1 : 0;
    return int32_t(handle.index()) - free;
}

bool hasSelection(const Editor& editor) {
    return editor.feedback().selectedChildCount > 0;
}

} // namespace

/// A colour of the material and the step that an edit of it makes.
struct GuiMaterialColorPickerInfo {
    // The member pointers let one button and one popover serve both the base and the emissive
    // colour. `cache` picks the panel's own picker state for the colour, and `field` picks the
    // linear colour in the material's entry.
    LocId label;
    AppColorPicker picker;
    const char* transaction;
    GuiMaterialList::ColorCache GuiMaterialList::* cache;
    color3 MaterialList::Entry::* field;
    // While the material's vertex colour role equals this one, the painted colours stand in for
    // the field, and the row shows a text instead of a swatch.
    VertexColorRole paintedRole;
};

// What sets one slider apart from another. The default range of 0 to 1 suits roughness and
// metallic, so only the index of refraction gives its own bounds, format and tooltip.
struct GuiMaterialList::FloatRow {
    LocId label;
    const char* transaction;
    float min = 0, max = 1;
    const FormatFloat* formatter = nullptr;
    std::optional<Tooltip> tooltip;
};

namespace {

const FormatFloatWithUnit kIorFormat{zgui::Unit::None, NumberStyle{.maxDecimals = 3}};

} // namespace

// A panel can be destroyed in the middle of a drag, so the group is ended here too.
GuiMaterialList::~GuiMaterialList() {
    closeDragGroup();
}

void GuiMaterialList::onFrameEnd(const GuiAccessibleState&) {
    // The exchange stands first so that the flag is cleared in each frame, whether or not a drag
    // is open. With the operands swapped, a frame without a drag would leave the flag set, and a
    // later frame that doesn't draw the details would pass as one that did.
    if (!std::exchange(m_detailDrawn, false) && m_dragGroup) {
        MORVANE_FAIL("GuiMaterialList long-lived transaction wasn't closed!");
        closeDragGroup();
    }
}

void GuiMaterialList::gui(const GuiAccessibleState& state) {
    if (!state.editor || !state.editor->hasDocument()) return;
    // Sliders and fields stretch, so the panel keeps the width of its header.
    const auto panel = zgui::gui().add(Col{.spacing = 0, .zone = {.width = supportPanelWidth(SupportMenu::Material)}});
    // The handle is looked up again in each frame because the material can disappear while its
    // details are shown. It is then dropped, and the list is drawn in the same frame.
    if (m_selected && state.editor->graph().materials().find(m_selected)) {
        m_detailDrawn = true;
        _guiDetail(state, m_selected);
    } else {
        m_selected = {};
        _guiTopLevel(state);
    }
    // Deleting waits until the drawing is done. The menu that asks for it is drawn in the middle
    // of the list or the details, and code further down still uses the handle, in _guiDetail even
    // without a null check.
    applyPendingDelete(*state.editor);
}

void GuiMaterialList::select(MaterialHandle handle) {
    m_selected = handle;
    // Both pickers must take their colour afresh from the newly selected material. Otherwise a
    // picker could go on with the hue and the starting colour of the previous one.
    m_diffuseCache.valid = m_emissiveCache.valid = false;
}

void GuiMaterialList::_guiTopLevel(const GuiAccessibleState& state) {
    Editor& editor = *state.editor;
    {
        const auto header = zgui::gui().add(
            Row{.alignH = Align::Justify, .zone = {.padding = Insets::symmetric(kHeaderPaddingH, kHeaderPaddingV)}});
        {
            const auto title = zgui::gui().add(Row{.spacing = 0});
            zgui::gui().add(Spacer{.size = kHeaderInset});
            zgui::gui().add(Detail{.label = "Label.AllMaterials"});
        }
        const auto end = zgui::gui().add(Row{.alignH = Align::End, .hugH = true});
        if (zgui::gui().add(
                ActionButton{.icon = SvgIcon::Plus,
                             .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Action.AddMaterial"}}})) {
            // When no group can be opened the press has no effect. The new material is added
            // before the list below is read, so it gets its row in this same frame.
            if (auto group = EditorXaGroup::open(editor, "Add material")) {
                group->checkpoint();
                MaterialList::makeWritable(editor.graph().sharedMaterials()).addDefaultMaterial();
            }
        }
    }
    zgui::gui().add(Divider{});
    const auto list = zgui::gui().add(
        Col{.spacing = kListSpacing,
            .zone = {.maxDims = {kInfinity, kListMaxHeight}, .padding = Insets::symmetric(kListPadding, 0)}});
    const MaterialList& materials = editor.graph().materials();
    for (size_t index = 0; index < materials.slots().size(); ++index) {
        // A slot that yields an empty handle gets no row. The row's id is the slot index and not
        // the shown number, so a row keeps its identity when a slot above it is freed.
        const MaterialHandle handle = materials.getHandle(index);
        if (!handle) continue;
        // A press on the row around its controls is only noted.
        const auto row = zgui::gui().add(Row{.alignH = Align::Justify, .hittable = true, .zone = {.id = index}});
        if (row.triggered) logInfo("Row triggered.");
        {
            const auto start = zgui::gui().add(Row{});
            CustomButton swatch = makeMaterialButton(materials, handle, spheresOf(state));
            swatch.zone.size = Size::Large;
            swatch.setTooltip(
                Tooltip{.title = LocId::format("Label.MaterialIdDisplayShort_i", shownNumber(materials, handle))});
            // Selecting takes effect in the next frame, when gui chooses between list and details
            // again. The remaining rows are still drawn in this one.
            if (zgui::gui().add(swatch)) select(handle);
            guiName(editor, handle, Size::Small);
        }
        zgui::gui().add(ActionButton{.icon = SvgIcon::MoreHorizontal,
                                     .quiet = true,
                                     .zone = {.size = Size::Small,
                                              .popover = Popover{.content = [&] { guiMenu(state, handle, true); },
                                                                 .placement = Placement::BelowStart,
                                                                 .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                                 .padding = Insets::all(kMenuPadding)}}});
    }
    zgui::gui().add(Spacer{.size = kListEnd});
}

// Expects a handle that is in the material list, which gui checks just before the call. The handle
// is a copy, so pressing the back button clears m_selected while the rest of this frame still
// draws the same material; the list follows in the next frame.
void GuiMaterialList::_guiDetail(const GuiAccessibleState& state, MaterialHandle handle) {
    Editor& editor = *state.editor;
    {
        const auto back =
            zgui::gui().add(Row{.alignH = Align::Justify, .zone = {.padding = Insets::all(kBackPadding)}});
        if (zgui::gui().add(
                Option{.icon = SvgIcon::ArrowLeft, .label = "Label.AllMaterials", .zone = {.size = Size::Medium}}))
            m_selected = {};
    }
    zgui::gui().add(Divider{});
    {
        const auto header = zgui::gui().add(
            Row{.alignH = Align::Justify, .zone = {.padding = Insets::symmetric(kDetailPaddingH, kDetailPaddingV)}});
        {
            const auto start = zgui::gui().add(Row{.spacing = kSwatchSpacing});
            CustomButton swatch = makeMaterialButton(editor.graph().materials(), handle, spheresOf(state));
            swatch.zone.size = Size::XLarge;
            zgui::gui().add(swatch);
            const auto names = zgui::gui().add(Col{.spacing = kNameSpacing});
            guiName(editor, handle, Size::Medium);
            zgui::gui().add(Body{.label = "Label.MaterialBRDF.UsdPreviewSurface",
                                 .color = StateTokens::all(ColorToken::neutral_subdued_content_default),
                                 .zone = {.size = Size::XSmall}});
        }
        zgui::gui().add(ActionButton{.icon = SvgIcon::MoreHorizontal,
                                     .quiet = true,
                                     .zone = {.size = Size::Medium,
                                              .popover = Popover{.content = [&] { guiMenu(state, handle, false); },
                                                                 .placement = Placement::BelowStart,
                                                                 .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                                 .padding = Insets::all(kMenuPadding)}}});
    }
    zgui::gui().add(Divider{});
    const auto properties =
        zgui::gui().add(Col{.spacing = kPropertiesSpacing, .zone = {.padding = Insets::all(kPropertiesPadding)}});
    guiColorRole(editor, handle);
    zgui::gui().add(Spacer{});

    static const GuiMaterialColorPickerInfo kDiffuse{"@Diffuse",
                                                     AppColorPicker::MaterialDiffuse,
                                                     "Modify material (base color)",
                                                     &GuiMaterialList::m_diffuseCache,
                                                     &MaterialList::Entry::diffuseColor,
                                                     VertexColorRole::Diffuse};
    static const GuiMaterialColorPickerInfo kEmissive{"@Emissive",
                                                      AppColorPicker::MaterialEmissive,
                                                      "Modify material (emissive color)",
                                                      &GuiMaterialList::m_emissiveCache,
                                                      &MaterialList::Entry::emissiveColor,
                                                      VertexColorRole::Emissive};
    // Read after guiColorRole, so a role picked in this frame already decides which colour can be
    // edited. With the role Diffuse, the base colour row shows only the text and the emissive row
    // keeps its swatch.
    const VertexColorRole role = editor.graph().materials().find(handle)->vertexColorRole;
    _guiAddColorPickerButton(editor, handle, kDiffuse, role != kDiffuse.paintedRole);
    _guiAddColorPickerButton(editor, handle, kEmissive, role != kEmissive.paintedRole);

    static const FloatRow kRoughness{"@Roughness", "Modify material (roughness)"};
    static const FloatRow kMetallic{"@Metallic", "Modify material (metallic)"};
    static const FloatRow kIor{"@IOR",      "Modify material (ior)",
                               kLeastIor,   kMostIor,
                               &kIorFormat, Tooltip{.title = "Setting.MaterialPbrIOR.Tooltip"}};
    guiSlider(editor, handle, &MaterialList::Entry::roughness, kRoughness);
    guiSlider(editor, handle, &MaterialList::Entry::metallic, kMetallic);
    guiSlider(editor, handle, &MaterialList::Entry::ior, kIor);
}

// Shared by the rows of the list and the header of the details. `inList` adds the entries that
// lead to the properties and start a rename; in the details the properties are already open, and
// the name is edited by a double press.
void GuiMaterialList::guiMenu(const GuiAccessibleState& state, MaterialHandle handle, bool inList) {
    Editor& editor = *state.editor;
    const auto menu = zgui::gui().add(Col{.spacing = 0});
    if (zgui::gui().add(Option{.icon = SvgIcon::Material,
                               .label = "Action.ApplyToSelection",
                               .closePopup = true,
                               .zone = {.enabled = hasSelection(editor)}})) {
        // No checkpoint is taken here, unlike in the other edits: the open group is handed to the
        // editor along with the handle.
        if (auto group = EditorXaGroup::open(editor, "Apply material")) editor.setMaterialOnSelection(*group, handle);
    }
    if (inList) {
        if (zgui::gui().add(
                Option{.icon = SvgIcon::PropertiesOpen, .label = "Action.EditProperties", .closePopup = true}))
            select(handle);
        // The row's name has already been drawn when its menu runs, so the rename begins in the
        // next frame, when guiName meets this handle.
        if (zgui::gui().add(Option{.icon = SvgIcon::Rename, .label = "Action.Rename", .closePopup = true}) &&
            editor.graph().materials().find(handle))
            m_renameTarget = handle;
    }
    // Nodes that use a deleted material need another one to take its place, so Delete is disabled
    // when the list offers no replacement.
    const bool replaceable = static_cast<bool>(editor.graph().materials().findReplacement(handle));
    if (zgui::gui().add(Option{
            .icon = SvgIcon::Delete, .label = "Action.Delete", .closePopup = true, .zone = {.enabled = replaceable}}))
        m_pendingDelete = handle;
}

void GuiMaterialList::guiName(Editor& editor, MaterialHandle handle, Size size) {
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    if (!entry) return;
    // Left empty, it makes no request of the field. The rename target is cleared as soon as it is
    // used, so editing is requested in one frame only and not again after the user has finished.
    std::optional<bool> focus;
    if (m_renameTarget == handle) {
        m_renameTarget.reset();
        focus = true;
    }
    const TextInputResult name = zgui::gui().add(TextInput{.text = entry->name,
                                                           .style = TextInput::Style::Plain,
                                                           .editAction = TextInput::EditAction::DoublePress,
                                                           .editRequest = focus,
                                                           .stretchy = true,
                                                           .quiet = true,
                                                           .zone = {.size = size}});
    if (name.closed) commitName(editor, handle, name.text);
}

void GuiMaterialList::commitName(Editor& editor, MaterialHandle handle, const std::string& text) {
    // An empty name would leave the material without a label in the list.
    if (text.empty()) return;
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    // Closing the field without a change must not make a step, so the text is compared with the
    // stored name before a group is opened.
    if (!entry || text == entry->name.text()) return;
    auto group = EditorXaGroup::open(editor, "Modify material (name)", TransactionFlag::Spammy);
    if (!group) return;
    group->checkpoint();
    if (MaterialList::Entry* writable = MaterialList::makeWritable(editor.graph().sharedMaterials()).find(handle))
        writable->name = LocId::format("Zq.Name_s", text);
}

// Tells whether a drag group is open after the call, not whether this call opened it. If one is
// already open it is kept, and `name` and `flags` are ignored. If the editor refuses a group the
// result is false, and callers then write nothing.
bool GuiMaterialList::openDragGroup(Editor& editor, const char* name, TransactionFlags flags) {
    if (!m_dragGroup && editor.canOpenXaGroup(flags.has(TransactionFlag::Exclusive)))
        m_dragGroup = EditorXaGroup::open(editor, name, flags);
    return m_dragGroup.has_value();
}

void GuiMaterialList::guiSlider(Editor& editor, MaterialHandle handle, FloatField field, const FloatRow& row) {
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    if (!entry) return;
    // The slider works on a copy. If no group can be opened the moved value is dropped, and the
    // next frame shows the stored one again.
    float value = entry->*field;
    const ZoneFlags flags = zgui::gui().add(Slider{.label = row.label,
                                                   .value = &value,
                                                   .min = row.min,
                                                   .max = row.max,
                                                   .formatter = row.formatter,
                                                   .zone = {.tooltip = row.tooltip}});
    // The first changed value of a drag opens the group, and the following ones write into the
    // same group, so dragging roughness from 0.2 to 0.6 over many frames makes one step. The
    // sliders that aren't being touched report neither a release nor a trigger, so they leave a
    // group opened by another control alone.
    if (flags.triggered && value != entry->*field &&
        openDragGroup(editor, row.transaction, TransactionFlag::Spammy | TransactionFlag::Exclusive)) {
        m_dragGroup->checkpoint();
        if (MaterialList::Entry* writable = MaterialList::makeWritable(editor.graph().sharedMaterials()).find(handle))
            writable->*field = value;
    }
    // A typed value is written and ends in the same frame.
    if (m_dragGroup && !flags.held && (flags.released || flags.triggered)) closeDragGroup();
}

void GuiMaterialList::_guiAddColorPickerButton(Editor& editor, MaterialHandle handle,
                                               const GuiMaterialColorPickerInfo& row, bool enabled) {
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    if (!entry) return;
    // Materials store linear colours, while the swatch and the picker work in sRGB.
    const color3 srgb = linearToSrgb(entry->*row.field);
    const auto line = zgui::gui().add(Row{.alignH = Align::Justify, .zone = {.id = ZoneGui::idOf()}});
    zgui::gui().add(Body{.label = row.label, .zone = {.size = Size::Small}});
    if (!enabled) {
        zgui::gui().add(Body{.label = "Export.Options.VertexColor", .zone = {.size = Size::Small}});
        return;
    }
    // The popover's content runs inside the add call below, and only while the popover is open.
    // The flag therefore tells, right after the call, whether the picker was shown in this frame.
    bool drawn = false;
    zgui::gui().add(ColorSwatch{.color = swatchColor(srgb),
                                .zone = {.size = Size::Small,
                                         .popover = Popover{.content =
                                                                [&] {
                                                                    drawn = true;
                                                                    guiColorPopover(editor, handle, row);
                                                                },
                                                            .placement = Placement::Left,
                                                            .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                            .padding = {}}}});
    if (drawn) return;
    (this->*row.cache).valid = false;
    // The picker closed under a held drag, by Esc or a dialog that opened over it: the release will never reach it.
    if (m_dragPicker == &(this->*row.cache)) closeDragGroup();
}

void GuiMaterialList::guiColorPopover(Editor& editor, MaterialHandle handle, const GuiMaterialColorPickerInfo& row) {
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    if (!entry) return;
    // The cache remembers the linear colour that the picker's HSV value stands for. As long as it
    // matches the material, the HSV value is kept from frame to frame instead of being worked out
    // again from the stored colour.
    ColorCache& cache = this->*row.cache;
    hsvcolor& hsv = appColorPicker(row.picker);
    const color3 linear = entry->*row.field;
    // Undo, or another panel, may have changed the colour since the picker took its hue from it.
    if (!cache.valid || cache.linear != linear) {
        cache = {.linear = linear, .valid = true};
        // The starting colour is reset together with the current one, so the picker gets a
        // matching pair whenever it opens or the colour changes from elsewhere.
        hsv = m_pickerStart = rgbToHsv(linearToSrgb(linear));
    }
    const HsvPickerFlags flags = guiHsvColorPicker(hsv, m_pickerStart);
    // The drag's step starts with the press, so that its release always finds it; a press that moves nothing leaves
    // the step empty.
    if ((flags.held || flags.changed) && !m_dragGroup &&
        openDragGroup(editor, row.transaction, TransactionFlag::Exclusive))
        m_dragPicker = &cache;
    // The group may belong to a slider or to the other picker. Only the picker that opened it may
    // write, or its change would end up in a step with another name.
    if (flags.changed && m_dragGroup && m_dragPicker == &cache) {
        m_dragGroup->checkpoint();
        const color3 picked = srgbToLinear(hsvToRgb(hsv));
        if (MaterialList::Entry* writable = MaterialList::makeWritable(editor.graph().sharedMaterials()).find(handle))
            writable->*row.field = picked;
        // Keeps the check above from taking this edit for a foreign change in the next frame.
        // Without it the HSV value would be derived again from RGB, which loses the hue of greys:
        // dragging the brightness down to black and up again would come back without the chosen
        // hue.
        cache.linear = picked;
    }
    if (!flags.released || flags.held) return;
    if (!m_dragGroup)
        MORVANE_FAIL("Material colour picker: ignoring released before pressed (should never happen)");
    else
        closeDragGroup();
}

void GuiMaterialList::guiColorRole(Editor& editor, MaterialHandle handle) {
    // The picker's index is cast straight to VertexColorRole and back, so the labels must stand in
    // the order of the enum's values. Picking the second label gives index 1, which is written as
    // the role with value 1.
    static const LocString kRoles[] = {"Setting.MaterialVertexColorRole.None", "@Diffuse", "@Emissive"};
    const MaterialList::Entry* entry = editor.graph().materials().find(handle);
    if (!entry) return;
    auto role = static_cast<int32_t>(entry->vertexColorRole);
    if (!zgui::gui().add(Picker{.label = "Setting.MaterialUsePaintColor",
                                .value = &role,
                                .labels = kRoles,
                                .justify = true,
                                .labelStyle = Picker::LabelStyle::Side,
                                .zone = {.size = Size::Medium}}))
        return;
    // An index outside the labels, or the role the material already has, ends here before a group
    // is opened, so neither leaves an empty step.
    if (role < 0 || role >= int32_t(std::size(kRoles)) || role == static_cast<int32_t>(entry->vertexColorRole)) return;
    auto group = EditorXaGroup::open(editor, "Modify material (Use painted colors)");
    if (!group) return;
    group->checkpoint();
    if (MaterialList::Entry* writable = MaterialList::makeWritable(editor.graph().sharedMaterials()).find(handle))
        writable->vertexColorRole = static_cast<VertexColorRole>(role);
}

void GuiMaterialList::applyPendingDelete(Editor& editor) {
    // The request is taken out before anything can fail. A delete that can't be carried out is
    // logged once and not tried again in each frame.
    const std::optional<MaterialHandle> doomed = std::exchange(m_pendingDelete, std::nullopt);
    if (!doomed) return;
    NodeGraph& graph = editor.graph();
    const MaterialHandle replacement = graph.materials().findReplacement(*doomed);
    if (!replacement) {
        logSevere("Unexpected: cannot delete Material (no replacement)");
        return;
    }
    auto group = EditorXaGroup::open(editor, "Delete material");
    if (!group) {
        logSevere("Unexpected: cannot delete Material (no exg)");
        return;
    }
    // Cleared only once the group is open, so a refused delete leaves the details of the material
    // on screen.
    if (m_selected == *doomed) m_selected = {};
    group->checkpoint();
    // Nodes are moved to the replacement before the material is removed, so none is left with the
    // handle of a missing material. Both changes belong to the same group and so form one step.
    graph.forEachNode([&](NodeRef node) {
        if (graph.getMaterial(node) == *doomed) graph.setMaterial(node, replacement);
    });
    MaterialList::makeWritable(graph.sharedMaterials()).remove(*doomed);
}

namespace {

// Constructing this object at program start registers the panel under its menu. The panel itself
// is created only when the factory is called.
const SupportPanelRegistration registration{
    SupportMenu::Material, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiMaterialList>(); }};

} // namespace
} // namespace zq
