#pragma once

#include "editor/document/records/CameraConfig.h"
#include "editor/document/records/CsgParams.h"
#include "editor/document/records/Primitive.h"

#include <nlohmann/json_fwd.hpp>

// The JSON forms of the records that documents, recordings and presets share. Floats are written widened to double,
// and a non-finite one as the nearest finite value. Readers overwrite the fields they read, take any JSON number for a
// number, refuse values out of range, and throw.

namespace zq {

void to_json(nlohmann::json& json, const CsgParams& params);
/// "blendType" is Smooth when absent; "outerBlendingRadius" and "shellThickness" keep their values when absent.
void from_json(const nlohmann::json& json, CsgParams& params);

void to_json(nlohmann::json& json, const ShapeParams& params);
/// "shear" is also read under its older name "triangleSide", and wins when both are there.
void from_json(const nlohmann::json& json, ShapeParams& params);

/// {"params", "type"}
void to_json(nlohmann::json& json, const PrimitiveParams& primitive);
void from_json(const nlohmann::json& json, PrimitiveParams& primitive);

void to_json(nlohmann::json& json, const CameraConfig& camera);
void from_json(const nlohmann::json& json, CameraConfig& camera);

/// A float as a JSON number, widened to double so that it reads back exactly; unlike the records above, an infinity is
/// not replaced.
nlohmann::json jsonFromFloat(float value);
/// [x, y, z], widened as `jsonFromFloat` widens.
nlohmann::json jsonFromVec3(Vec3 vector);
/// [[px, py, pz], [qw, qx, qy, qz], s], the components widened as they are.
nlohmann::json jsonFromPose(const Pose& pose);
/// Elements 0, 1 and 2 of an array, each a number as the readers above take it.
Vec3 readVec3(const nlohmann::json& json);

/// A pose with finite components, for a file.
nlohmann::json finitePoseJson(const Pose& pose);
/// A pose as `from_json` reads it, with numbers checked as above.
Pose readPose(const nlohmann::json& json);

} // namespace zq
