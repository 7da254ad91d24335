#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane::catalogue {

/// The prisms that a part may be made as, so that an editor can build the same primitive from its class and sizes.
enum class PrismKind { None, Box, Cylinder };

/// One primitive of a generated object, placed in the object's frame: Z up, in centimetres.
struct ShapePart {
    SdFunction shape;
    /// Places the primitive's frame in the object's.
    Pose pose;
    /// Cut out of the parts before it instead of added.
    bool subtract = false;
    /// What `shape` was made from, if it is a box or a cylinder: `SdFunction::makeCuboid` or `makeCylinder` of
    /// `halfExtent` and `features`.
    PrismKind prism = PrismKind::None;
    Vec3 halfExtent;
    PrismFeatures features;
};

/// An object of one family, as primitives and their union.
struct GeneratedShape {
    std::vector<ShapePart> parts;
    std::string family;

    /// In centimetres, negative inside; the point is in the object's Z-up frame.
    float distance(Vec3 point) const;
    /// Of the added parts, in the Z-up frame.
    Aabb3f bounds() const;
};

/// The families of the catalogue in a fixed order, each with its folder name ("chairs") and tags.
struct ShapeFamily {
    const char* name;   ///< "chair"
    const char* folder; ///< "chairs"
    std::vector<const char*> tags;
    GeneratedShape (*make)(uint32_t seed);
};
const std::vector<ShapeFamily>& shapeFamilies();

/// The stamps that ship with the program, one asset each: entry i of `make` is stamp i, standing on the ground.
const ShapeFamily& stampFamily();
/// The number of shipped stamps, and the name of stamp i as a catalogue name ("rounded_cube").
size_t stampCount();
std::string stampAssetName(size_t index);

/// Volume files are Y-up: the Z-up frame turned a quarter about X, so that the catalogue's pose of a quarter turn
/// about X back stands them upright.
Vec3 fileFromObject(Vec3 point);
Vec3 objectFromFile(Vec3 point);

/// Seeds of the catalogue's assets, of the held-out checks and of the trainer's data never meet.
inline constexpr uint32_t kCatalogueSeeds = 16;
inline constexpr uint32_t kHeldOutSeedBase = 5000;
/// The held-out seeds of each family run from `kHeldOutSeedBase` up.
inline constexpr uint32_t kHeldOutSeeds = 4;
inline constexpr uint32_t kTrainingSeedBase = 100000;

} // namespace morvane::catalogue
