#pragma once

#include <optional>

#include "editor/document/graph/NodeType.h"
#include "editor/document/records/CsgParams.h"
#include "editor/document/records/Primitive.h"
#include "editor/document/records/Repetition.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

/// How a row of the outliner shows its node's selection.
enum class RowSelection {
    /// Not selected, or outside the scope.
    None,
    /// A selected child of the scope.
    AtScope,
    /// Selected with a group of the scope that holds it.
    BelowScope,
};

/// The colours of a row follow its selection, and whether its node is the one that the pointer points out.
struct RowTone {
    RowSelection selection = RowSelection::None;
    bool hit = false;
};

/// None when the row has no background of its own.
zgui::ColorToken rowBackground(RowTone tone);
/// Of the repetition badge and the visibility mark.
zgui::ColorToken rowGlyphColor(RowTone tone);
/// Of the name and the kind's icon: cutting operations are red, intersections purple.
zgui::ColorToken csgOperationColor(CsgOperation op, RowTone tone);
/// The colour of a hidden node or one outside the scope: two steps down its ramp.
zgui::ColorToken dimmedColor(zgui::ColorToken token);

/// None for a kind that has no icon. A primitive is shown by its class.
std::optional<SvgIcon> nodeKindIcon(NodeType type, PrimClass primClass);
/// Whether a row of this kind opens with a chevron in place of its icon.
bool hasChevron(NodeType type);
/// Primitives show no badge for a union, which is what they all do.
SvgIcon csgOperationBadge(CsgOperation op, bool primitive);
SvgIcon repetitionBadge(const Repetition& repetition);

} // namespace zq
