#pragma once

#include "editor/document/instances/InstanceCache.h"

namespace zq {

/// What a control shows for a set of values: nothing, their common value, or that they differ.
template <class T>
struct TriState {
    enum class State : uint8_t { Empty, Uniform, Mixed };

    /// The first one seen.
    T value{};
    State state = State::Empty;

    bool isEmpty() const { return state == State::Empty; }
    bool isUniform() const { return state == State::Uniform; }
    bool isMixed() const { return state == State::Mixed; }

    void add(T next) {
        if (isEmpty()) {
            value = next;
            state = State::Uniform;
        } else if (next != value) {
            state = State::Mixed;
        }
    }
};

struct RepetitionTriStates {
    TriState<bool> mirrorEnable;
    TriState<bool> radialEnable;
    TriState<int32_t> radialCount;
    TriState<int32_t> mirrorAxis;
    TriState<int32_t> radialAxis;
};

/// A summary of scope, selection and document for menus, panels and commands. "Children" are those of the scope.
struct EditorFeedback {
    /// The start of a summary, which holds the flags that any record has, the largest count and the last axes.
    static constexpr Repetition kEmptySummary{.radialCount = 2};

    int32_t mirrorLockedChildren = 0;
    int32_t mirrorUnlockedChildren = 0;
    int32_t radialLockedChildren = 0;
    int32_t radialUnlockedChildren = 0;
    /// By their repetitions.
    int32_t mirrorChildren = 0;
    int32_t radialChildren = 0;
    int32_t selectedChildCount = 0;
    bool anyCopyIndex = false;

    // Of the hovered children.
    int32_t hoveredMirrorLocked = 0;
    int32_t hoveredRadialLocked = 0;
    bool hoveredSymmetryMirror = false;
    bool hoveredSymmetryRadial = false;

    // Of the focused children.
    int32_t focusedMirrorLocked = 0;
    int32_t focusedRadialLocked = 0;
    int32_t focusedMirror = 0;
    int32_t focusedRadial = 0;

    // Of the selected children.
    int32_t selectedMirrorLocked = 0;
    int32_t selectedMirrorUnlocked = 0;
    int32_t selectedRadialLocked = 0;
    int32_t selectedRadialUnlocked = 0;
    bool selectedSymmetryMirror = false;
    bool selectedSymmetryRadial = false;
    Repetition selectedRepetition = kEmptySummary;
    RepetitionTriStates selectedRepetitionTri;
    int32_t selectedGroupCount = 0;
    int32_t selectedLinkCount = 0;

    /// Of the chosen layers at or below the scope: the selected ones or, with nothing selected, all of them.
    LayerSymmetry layerSymmetry = kEmptySummary;
    RepetitionTriStates layerSymmetryTri;
    /// Of the selected layers at or below the scope alone; with nothing selected it is the empty summary.
    LayerSymmetry selectedLayerSymmetry = kEmptySummary;
    RepetitionTriStates selectedLayerSymmetryTri;

    /// Hidden ones do not count.
    int32_t selectedInstances = 0;
    // Of those, the ones in scope. A CSG tree without primitives counts as a layer.
    int32_t selectedInstanceCount = 0;
    int32_t selectedLayerCount = 0;
    int32_t selectedModelInstances = 0;
    int32_t selectedMultiItemCount = 0;
    /// Selected or not.
    int32_t booleanInstances = 0;

    // At or below the scope.
    bool anyFocused = false;
    bool anyHovered = false;

    NodeRef scope;
    bool documentTitled = false;
    /// The identity when nothing is hit.
    Pose hitPose;
    /// Since the update before.
    bool selectionChanged = false;

    bool anySelected() const { return selectedInstances > 0; }

    /// Fills all that follows from the graph and its up-to-date cache.
    static EditorFeedback summarize(const NodeGraph& graph, const InstanceCache& cache, NodeRef scope);
};

} // namespace zq
