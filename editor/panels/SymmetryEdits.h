#pragma once

#include <cstdint>

#include "editor/editing/Editor.h"

namespace zq {

/// How the symmetry toggles edit: the mirror and radial flags and the radial count of layers (brush symmetry) or of
/// nodes (repetition), each click one undo step under its own name.
struct SymmetryEdits {
    void (Editor::*mirror)(XaGroupRef, bool);
    void (Editor::*radial)(XaGroupRef, bool);
    void (Editor::*count)(XaGroupRef, int32_t);
    const char* clearName;
    const char* mirrorName;
    const char* radialName;
    const char* kaleidoscopeName;
    const char* countName;
};

extern const SymmetryEdits kBrushSymmetryEdits;
extern const SymmetryEdits kRepetitionEdits;

/// The three modes are exclusive: a click on the mode in force turns it off, a click on another switches to it.
/// `mirrorOn` and `radialOn` are what the selection has now; `count` is written where radial copies are turned on.
void clickMirrorMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn);
void clickRadialMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn, int32_t count);
void clickKaleidoscopeMode(Editor& editor, const SymmetryEdits& edits, bool mirrorOn, bool radialOn, int32_t count);
/// Where radial copies are on.
void setSymmetryCount(Editor& editor, const SymmetryEdits& edits, int32_t count);
/// Turns both flags off.
void clearSymmetryModes(Editor& editor, const SymmetryEdits& edits);

} // namespace zq
