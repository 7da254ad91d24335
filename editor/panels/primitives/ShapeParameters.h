#pragma once

#include <optional>
#include <span>

#include "editor/document/records/Primitive.h"

namespace morvane {
class ParametricStampFormula;
}

namespace zq {

/// A primitive's class and parameters, as the primitive panel edits them before writing them back.
struct PrimitiveEdit {
    PrimClass type = PrimClass::Ellipsoid;
    ShapeParams params;
};

struct ShapeParameterEdit {
    /// The user ended an edit: released a slider or finished typing.
    bool finished = false;
    /// A value was written into the records.
    bool changed = false;
};

/// The parameters that all the primitives' classes have, with the first one's values; an edit writes the value into
/// every record. With `worldScale`, also the full size in the scene's units, while all the primitives share it. Draws
/// nothing for a stamp. Undo belongs to the caller.
ShapeParameterEdit guiPrimitivesParameters(std::span<PrimitiveEdit> records, std::optional<float> worldScale);

/// The brush's shape parameters for its class. True when the user ended an edit.
bool guiVolumeShapeParameters(PrimClass type, ShapeParams& params);
/// The parametric stamp's own parameters, as the module names and bounds them, one slider each. A change marks the
/// formula's parameters changed, so that the stamp is made again. True when a value changed; false without a module.
bool _guiParametricStampParameters(morvane::ParametricStampFormula* formula);
/// Whether `guiVolumeShapeParameters` shows any control for the class.
bool hasVolumeShapeParameters(PrimClass type);

} // namespace zq
