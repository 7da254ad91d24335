#pragma once

#include <nlohmann/json_fwd.hpp>

#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"

// The JSON forms that documents, recordings and presets share. A reader ignores further elements, normalises nothing,
// and throws the library's exceptions.

namespace morvane {

void to_json(nlohmann::json& json, const Vec3& vector);
void from_json(const nlohmann::json& json, Vec3& vector);

void to_json(nlohmann::json& json, const Vec4& vector);
void from_json(const nlohmann::json& json, Vec4& vector);

/// [w, x, y, z]
void to_json(nlohmann::json& json, const Quat& rotation);
void from_json(const nlohmann::json& json, Quat& rotation);

/// [position, rotation, scale]
void to_json(nlohmann::json& json, const Pose& pose);
void from_json(const nlohmann::json& json, Pose& pose);

/// {"min", "max"}
void to_json(nlohmann::json& json, const Aabb3f& box);
void from_json(const nlohmann::json& json, Aabb3f& box);

} // namespace morvane
