#pragma once

#include "editor/document/stores/MaterialList.h"
#include "engine/core/containers/Cow.h"

namespace zq {

class NodeGraph;
struct ClipboardEntry;

/// Decides what becomes of a pasted material that the document does not have.
class IMaterialStrategy {
public:
    virtual ~IMaterialStrategy() = default;

    /// Paste only once it is.
    virtual bool isDecided() const = 0;
    /// The document's material to use instead, or none to have a copy made.
    virtual MaterialHandle resolve(NodeGraph& graph, MaterialHandle clipboardHandle,
                                   const MaterialList::Entry& clipboardMaterial) = 0;
};

class MaterialStrategy_AlwaysCreate final : public IMaterialStrategy {
public:
    bool isDecided() const override { return true; }
    MaterialHandle resolve(NodeGraph&, MaterialHandle, const MaterialList::Entry&) override { return {}; }
};

enum class MaterialAction : int32_t { Undecided, Keep, Overwrite, Create };

/// A pasted material and the document's material that is shown under the same name.
struct MaterialDecision {
    MaterialHandle clipboard;
    MaterialHandle existing;
    MaterialAction action;
};

/// Has a question for each material that is named like one of the document's but differs from it. The caller calls
/// `gui` in every frame until the strategy is decided.
class MaterialStrategy_AskUser final : public IMaterialStrategy {
public:
    struct Question {
        LocId header;
        LocId body;
    };

    MaterialStrategy_AskUser(cow<MaterialList> targetMaterials, const ClipboardEntry& entry);

    /// The question that the dialog shows next; none once every one is answered.
    std::optional<Question> question() const;
    /// Answers the current question. With `remember` set, the next `gui` gives the same answer to all that are left.
    void answer(MaterialAction action);
    /// Puts the next question in the scene's modal layer, with a button for each answer. It stands for as long as this
    /// is called each frame. Main thread.
    void gui();

    bool isDecided() const override { return m_next >= m_decisions.size(); }
    MaterialHandle resolve(NodeGraph& graph, MaterialHandle clipboardHandle,
                           const MaterialList::Entry& clipboardMaterial) override;

    /// The dialog's check box.
    bool remember = false;

private:
    void answerAt(size_t decision, MaterialAction action);
    /// Moves `m_next` past the answered decisions.
    void skipDecided();

    cow<MaterialList> m_targetMaterials;
    /// The list that the clipboard's handles index.
    cow<MaterialList> m_clipboardMaterials;
    /// In the order of the clipboard list's used slots.
    std::vector<MaterialDecision> m_decisions;
    /// The first decision not yet known to be answered.
    size_t m_next = 0;
    MaterialAction m_rememberedAction = MaterialAction::Undecided;
    /// Set with `m_rememberedAction`: the next `gui` answers every open question with it.
    bool m_applyRemembered = false;
};

} // namespace zq
