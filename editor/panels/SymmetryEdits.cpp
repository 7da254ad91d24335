/*
 * Carries out clicks on the mirror, radial and kaleidoscope toggles by writing two flags and a
 * count through member pointers, so that the same functions serve layers and nodes. Kaleidoscope
 * has no flag of its own: it is mirror and radial both on. Each function opens one named group and
 * makes all its edits in it, or edits nothing when no group opens.
 */
#include "editor/panels/SymmetryEdits.h"

namespace zq {

// The initialisers are positional. The mirror and radial setters have the same type, so swapping
// them would still compile.
const SymmetryEdits kBrushSymmetryEdits{&Editor::setLayerMirrorOnSelection,
                                        &Editor::setLayerRadialOnSelection,
                                        &Editor::setLayerRadialCountOnSelection,
                                        "ClearSymmetries",
                                        "SetMirrorSymmetry",
                                        "SetRadialSymmetry",
                                        "SetKaleidoSymmetry",
                                        "SetKaliedoSymmetry"};
const SymmetryEdits kRepetitionEdits{&Editor::setMirrorOnSelection,
                                     &Editor::setRadialOnSelection,
                                     &Editor::setRadialCountOnSelection,
                                     "ClearRepetitions",
                                     "SetMirrorRepetition",
                                     "SetRadialRepetition",
                                     "SetKaleidoRepetition",
                                     "SetKaliedoRepetition"};

// With both flags on, kaleidoscope is in force, so the click keeps mirror and clears radial; with
// mirror alone on, it clears both.
void clickMirrorMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn) {
    const bool mirrorOnly = mirrorOn && !radialOn;
    if (auto group = EditorXaGroup::open(editor, edits.mirrorName)) {
        (editor.*edits.mirror)(*group, !mirrorOnly);
        (editor.*edits.radial)(*group, false);
    }
}

// The mirror flag is cleared either way, which is how a click leaves kaleidoscope for plain
// radial.
void clickRadialMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn, int32_t count) {
    const bool radialOnly = radialOn && !mirrorOn;
    if (auto group = EditorXaGroup::open(editor, edits.radialName)) {
        (editor.*edits.radial)(*group, !radialOnly);
        // Turning the mode off leaves the stored count as it was.
        if (!radialOnly) (editor.*edits.count)(*group, count);
        (editor.*edits.mirror)(*group, false);
    }
}

// With only one flag on, the click sets both; only when both are already on does it clear them.
void clickKaleidoscopeMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn, int32_t count) {
    const bool both = mirrorOn && radialOn;
    if (auto group = EditorXaGroup::open(editor, edits.kaleidoscopeName)) {
        (editor.*edits.radial)(*group, !both);
        (editor.*edits.mirror)(*group, !both);
        if (!both) (editor.*edits.count)(*group, count);
    }
}

// Changes the count alone and leaves both flags untouched.
void setSymmetryCount(Editor& editor, const SymmetryEdits& edits, int32_t count) {
    if (auto group = EditorXaGroup::open(editor, edits.countName)) (editor.*edits.count)(*group, count);
}

void clearSymmetryModes(Editor& editor, const SymmetryEdits& edits) {
    if (auto group = EditorXaGroup::open(editor, edits.clearName)) {
        (editor.*edits.mirror)(*group, false);
        (editor.*edits.radial)(*group, false);
    }
}

} // namespace zq
