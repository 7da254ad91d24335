/*
 * Settles, before a paste, what becomes of clipboard materials whose names the document already
 * uses. The constructor lists the conflicts and decides those that look identical; `gui` then asks
 * about the first open one in each frame until none is left, and the paste looks the answers up
 * through `resolve`. `m_next` carries the progress and only moves forward. Conflicts are judged
 * against the list given at construction, while an overwrite goes to the graph's list at the time
 * of the paste.
 */
#include "editor/editing/clipboard/MaterialStrategy.h"

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/notices/ConfirmDialog.h"
#include "ui/widgets/value/Toggles.h"

#include <algorithm>
#include <unordered_map>

namespace zq {
namespace {

/// All that the user sees of a material, without its place in a document.
auto appearanceOf(auto& material) {
    // The tuple holds references, so it serves both to compare two materials and to assign one to
    // the other. A field missing here would be neither compared nor overwritten.
    return std::tie(material.name, material.vertexColorRole, material.diffuseColor, material.ior, material.metallic,
                    material.roughness, material.emissiveColor);
}

} // namespace

MaterialStrategy_AskUser::MaterialStrategy_AskUser(cow<MaterialList> targetMaterials, const ClipboardEntry& entry)
    : m_targetMaterials(std::move(targetMaterials)), m_clipboardMaterials(entry.snapshot->materials) {
    std::unordered_map<std::string, MaterialHandle> byName;
    // The first handle of a name stays, so when several document materials share a name, the
    // earliest in this order is the one compared and reused.
    for (const MaterialHandle handle : m_targetMaterials->getUsedHandles())
        byName.emplace(m_targetMaterials->find(handle)->name.text(), handle);

    for (const MaterialHandle handle : m_clipboardMaterials->getUsedHandles()) {
        const MaterialList::Entry& material = *m_clipboardMaterials->find(handle);
        const auto namesake = byName.find(std::string(material.name.text()));
        // A handle that the document knows needs no replacement, and a name it does not use causes
        // no conflict, so neither gets a decision.
        if (m_targetMaterials->find(handle) || namesake == byName.end()) continue;
        // Two materials named alike with all fields equal are kept without a question; if just the
        // roughness is 0.5 in one and 0.6 in the other, the user is asked.
        const bool identical = appearanceOf(material) == appearanceOf(*m_targetMaterials->find(namesake->second));
        m_decisions.push_back({handle, namesake->second, identical ? MaterialAction::Keep : MaterialAction::Undecided});
    }
    skipDecided();
}

void MaterialStrategy_AskUser::skipDecided() {
    // For the actions Keep, Undecided, Keep, Undecided this stops at 1, and once that one is
    // answered, at 3.
    while (m_next < m_decisions.size() && m_decisions[m_next].action != MaterialAction::Undecided)
        ++m_next;
}

std::optional<MaterialStrategy_AskUser::Question> MaterialStrategy_AskUser::question() const {
    if (isDecided()) return {};
    const std::string name(m_targetMaterials->find(m_decisions[m_next].existing)->name.text());
    return Question{.header = LocId::format("Label.DupMat.Header_s", name),
                    .body = LocId::format("Label.DupMat.Body_s", name)};
}

void MaterialStrategy_AskUser::answer(MaterialAction action) {
    answerAt(m_next, action);
}

void MaterialStrategy_AskUser::answerAt(size_t decision, MaterialAction action) {
    // The range check covers an answer given when no question is left, and Undecided is refused
    // because it would settle nothing.
    if (decision >= m_decisions.size() || action == MaterialAction::Undecided) return;
    m_decisions[decision].action = action;
    if (remember) {
        m_rememberedAction = action;
        m_applyRemembered = true;
    }
    skipDecided();
}

void MaterialStrategy_AskUser::gui() {
    if (m_applyRemembered) {
        // Only open decisions take the remembered answer; materials found identical stay at Keep
        // even if the user chose Overwrite or Create.
        for (size_t decision = m_next; decision < m_decisions.size(); ++decision)
            if (m_decisions[decision].action == MaterialAction::Undecided)
                m_decisions[decision].action = m_rememberedAction;
        m_next = m_decisions.size();
    }
    skipDecided();
    const std::optional<Question> question = this->question();
    if (!question) return;
    // The question and its index are captured by value, so a click answers the question that was
    // shown even if `m_next` has moved on. The strategy itself is captured by pointer and must
    // outlive the armed dialog.
    ArbiterBlockAllDialog::instance().arm([this, question = *question, decision = m_next] {
        constexpr float kGapAboveRemember = 16;
        guiConfirmDialog(
            question.header, question.body,
            [this, decision] {
                const std::pair<LocString, MaterialAction> answers[] = {
                    {"Label.DupMat.Keep", MaterialAction::Keep},
                    {"Label.DupMat.Overwrite", MaterialAction::Overwrite},
                    {"Label.DupMat.Create", MaterialAction::Create}};
                for (const auto& [label, action] : answers) {
                    zgui::Button button = kDialogContinueButton;
                    button.label = label;
                    if (zgui::gui().add(std::move(button))) answerAt(decision, action);
                }
            },
            [this] {
                zgui::gui().add(zgui::Spacer{.size = kGapAboveRemember});
                zgui::gui().add(zgui::Checkbox{.label = "Label.DupMat.Remember", .value = &remember});
            });
    });
}

MaterialHandle MaterialStrategy_AskUser::resolve(NodeGraph& graph, MaterialHandle clipboardHandle,
                                                 const MaterialList::Entry& clipboardMaterial) {
    const auto decision = std::find_if(m_decisions.begin(), m_decisions.end(),
                                       [&](const MaterialDecision& each) { return each.clipboard == clipboardHandle; });
    // None makes the paste add a new material, both for one without a decision and for one
    // answered with Create.
    if (decision == m_decisions.end() || decision->action == MaterialAction::Create) return {};
    if (!MORVANE_VERIFY(decision->action != MaterialAction::Undecided, "Internal error: action is still undecided"))
        return {};

    // The existing material changes in place and keeps its handle, so nodes that already use it
    // take on the new look too. If the graph no longer has it, nothing is written, and the paste
    // checks the returned handle itself.
    if (decision->action == MaterialAction::Overwrite)
        if (MaterialList::Entry* existing =
                MaterialList::makeWritable(graph.sharedMaterials()).find(decision->existing))
            appearanceOf(*existing) = appearanceOf(clipboardMaterial);
    return decision->existing;
}

} // namespace zq
