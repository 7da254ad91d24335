/*
 * Holds the table of built-in stamp shapes and hands it out as a view.
 */
#include "sculpt/stamps/ShippedStamps.h"

namespace morvane {

std::span<const ShippedStamp> shippedStamps() {
    // Static, so the table is built on the first call and the returned span stays valid after the
    // function returns; a local array would leave it dangling.
    static const ShippedStamp stamps[] = {
        {"Sphere", SdFunction::makeSphere(1)},
        {"Rounded Cube", SdFunction::makeCuboid(Vec3(1), {.round = 0.25f, .fillet = 0.25f})},
        {"Cylinder", SdFunction::makeCylinder(Vec3(1))},
        {"Cone", SdFunction::makeCylinder(Vec3(1), {.taper = 0.95f})},
        {"Tube", SdFunction::makeCylinder(Vec3(1), {.thickness = 0.3f})},
        {"Torus", SdFunction::makeTorus(Vec2(1), 0.35f)},
        {"Capsule", SdFunction::makeCapsule(0.6f, 0.45f, 0.3f)},
        {"Hexagonal Prism", SdFunction::makeNgonPrism(0.5f, 1, 6)},
        {"Wedge", SdFunction::makeTrianglePrism(Vec3(1, 1, 0.5f), 0.5f)},
    };
    return stamps;
}

} // namespace morvane
