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

    std::optional<Question> question() const;
    /// Answers the current question or, with `remember`, all that are left.
    void answer(MaterialAction action);
    /// Puts the next question in the scene's modal layer, with a button for each answer. It stands for as long as this
    /// is called each frame. Main thread.
    void gui();

    bool isDecided() const override { return !nextUndecided(); }
    MaterialHandle resolve(NodeGraph& graph, MaterialHandle clipboardHandle,
                           const MaterialList::Entry& clipboardMaterial) override;

    /// The dialog's check box.
    bool remember = false;

private:
    const MaterialDecision* nextUndecided() const;

    cow<MaterialList> m_targetMaterials;
    std::vector<MaterialDecision> m_decisions;
};

} // namespace zq
