/*
 * Looks up the icon and the localized name of a primitive class in one constant table, through a
 * shared lookup that reports values outside it.
 */
#include "editor/document/records/PrimitiveDisplay.h"

#include "engine/core/Assert.h"

namespace zq {
namespace {

struct Display {
    const char* nameId = nullptr;
    SvgIcon icon = SvgIcon::None;
};

// Indexed by the value of `PrimClass`, so the rows must keep the order of that enum.
constexpr Display kDisplays[kPrimClassCount] = {
    {"Literal.ShapeEllipsoid", SvgIcon::ShapeSphere},
    {"Literal.ShapeCuboid", SvgIcon::ShapeCube},
    {"Literal.ShapeCylinder", SvgIcon::ShapeCylinder},
    {"Literal.ShapePrism", SvgIcon::ShapeWedge},
    {"Literal.ShapeNgon", SvgIcon::ShapeNgon},
    {"Literal.ShapeCapsule", SvgIcon::ShapeCapsule},
    {"Literal.ShapeEgg", SvgIcon::ShapeEgg},
    {"Literal.ShapeGouge", SvgIcon::ShapeGouge},
    {"Literal.ShapeTorus", SvgIcon::ShapeTorus},
    {"Literal.ShapeSpline", SvgIcon::ShapeMuscle},
    {"Literal.ShapeSweptSphere", SvgIcon::ShapeContinuousSphere},
    {"Literal.ShapeStamp", SvgIcon::ToolStamp},
    {"Literal.ShapeParametricStamp", SvgIcon::ToolStamp},
};

Display displayOf(PrimClass type) {
    // The cast turns a negative value into a huge one, so one comparison covers both ends.
    // `kNoPrimClass` equals the row count, 13, and so is reported too.
    if (size_t(type) < std::size(kDisplays)) return kDisplays[size_t(type)];
    reportInvalidEnumValue(type);
    return {};
}

} // namespace

SvgIcon primClassIcon(PrimClass type) {
    return displayOf(type).icon;
}

LocId primClassDisplayName(PrimClass type) {
    return displayOf(type).nameId;
}

} // namespace zq
