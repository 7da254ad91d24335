/*
 * Turns the state of an outliner row into theme colours and icons, without keeping any state of
 * its own. The colour functions for rows take a RowTone and mostly look it up in small tables,
 * with the selection as the first index and the hit as the second. The icon functions map a node's
 * kind, operation or repetition to an icon, or to none when there is nothing to show.
 */
#include "editor/panels/outliner/OutlinerLook.h"

#include "editor/document/graph/NodeIcon.h"

namespace zq {
namespace {

using enum zgui::ColorToken;

/// By selection: without, and with the hit.
constexpr zgui::ColorToken kBackgrounds[3][2] = {{none, gray_400}, {gray_300, gray_400}, {gray_100, gray_400}};

/// By selection and then the hit, for the three families of operations.
constexpr zgui::ColorToken kPlainNames[3][2] = {{gray_800, gray_900}, {gray_900, gray_900}, {gray_900, gray_900}};
constexpr zgui::ColorToken kCuttingNames[3][2] = {{red_800, red_1100}, {red_900, red_1100}, {red_900, red_1100}};
constexpr zgui::ColorToken kIntersectNames[3][2] = {
    {purple_800, purple_1100}, {purple_900, purple_1100}, {purple_900, purple_1100}};

// The tables rely on the order None, AtScope, BelowScope (0, 1, 2), so reordering RowSelection
// would change colours without any error.
size_t indexOf(RowSelection selection) {
    return static_cast<size_t>(selection);
}

} // namespace

zgui::ColorToken rowBackground(RowTone tone) {
    return kBackgrounds[indexOf(tone.selection)][tone.hit];
}

zgui::ColorToken rowGlyphColor(RowTone tone) {
    return tone.selection == RowSelection::None && !tone.hit ? gray_800 : gray_900;
}

zgui::ColorToken csgOperationColor(CsgOperation op, RowTone tone) {
    switch (op) {
        case CsgOperation::Subtract:
        case CsgOperation::InsetCut:
        case CsgOperation::Groove:
        // A hit child of the scope that subtracts reads row 1, column 1: red_1100.
        case CsgOperation::Repel: return kCuttingNames[indexOf(tone.selection)][tone.hit];
        case CsgOperation::Intersect: return kIntersectNames[indexOf(tone.selection)][tone.hit];
        default: return kPlainNames[indexOf(tone.selection)][tone.hit];
    }
}

zgui::ColorToken dimmedColor(zgui::ColorToken token) {
    return zgui::shadeDown(zgui::shadeDown(token));
}

std::optional<SvgIcon> nodeKindIcon(NodeType type, PrimClass primClass) {
    const SvgIcon icon = nodeTypeIcon(type, primClass);
    if (icon == SvgIcon::None) return std::nullopt;
    return icon;
}

bool hasChevron(NodeType type) {
    return type == NodeType::Wuji || type == NodeType::Group || type == NodeType::Link ||
           type == NodeType::DynamicCsgTree;
}

// InsetCut, Groove and Repel are named in red like Subtract but get no badge here.
SvgIcon csgOperationBadge(CsgOperation op, bool primitive) {
    switch (op) {
        case CsgOperation::Union: return primitive ? SvgIcon::None : SvgIcon::BooleanUnion;
        case CsgOperation::Subtract: return SvgIcon::BooleanSubtract;
        case CsgOperation::Intersect: return SvgIcon::BooleanIntersect;
        default: return SvgIcon::None;
    }
}

SvgIcon repetitionBadge(const Repetition& repetition) {
    // The case of both has to be tested first, or a mirrored radial copy would show only the
    // radial badge.
    if (repetition.mirrorEnable && repetition.radialEnable) return SvgIcon::CopyModeKaleidoscope;
    if (repetition.radialEnable) return SvgIcon::CopyModeRadial;
    if (repetition.mirrorEnable) return SvgIcon::CopyModeMirror;
    return SvgIcon::None;
}

} // namespace zq
