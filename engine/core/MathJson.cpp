#include "engine/core/MathJson.h"

#include <nlohmann/json.hpp>

namespace morvane {

void to_json(nlohmann::json& json, const Vec3& vector) {
    json = {vector.x, vector.y, vector.z};
}

void from_json(const nlohmann::json& json, Vec3& vector) {
    vector = {json.at(0).get<float>(), json.at(1).get<float>(), json.at(2).get<float>()};
}

void to_json(nlohmann::json& json, const Vec4& vector) {
    json = {vector.x, vector.y, vector.z, vector.w};
}

void from_json(const nlohmann::json& json, Vec4& vector) {
    vector = {json.at(0).get<float>(), json.at(1).get<float>(), json.at(2).get<float>(), json.at(3).get<float>()};
}

void to_json(nlohmann::json& json, const Quat& rotation) {
    json = Vec4(rotation.w, rotation.x, rotation.y, rotation.z);
}

void from_json(const nlohmann::json& json, Quat& rotation) {
    const auto stored = json.get<Vec4>();
    rotation = {stored[0], stored[1], stored[2], stored[3]};
}

void to_json(nlohmann::json& json, const Pose& pose) {
    json = nlohmann::json::array({pose.position, pose.rotation, pose.scale});
}

void from_json(const nlohmann::json& json, Pose& pose) {
    const auto position = json.at(0).get<Vec3>();
    pose = {json.at(1).get<Quat>(), position, json.at(2).get<float>()};
}

void to_json(nlohmann::json& json, const Aabb3f& box) {
    json = {{"min", box.min}, {"max", box.max}};
}

void from_json(const nlohmann::json& json, Aabb3f& box) {
    box = {json.at("min").get<Vec3>(), json.at("max").get<Vec3>()};
}

} // namespace morvane
