/*
 * Turns editor records into JSON and back for documents, recordings and presets. The writers pass
 * each float field through `finiteJson`, so that no infinity or NaN reaches a file, and store
 * enums as their integer values. The readers go field by field through the number readers of
 * JsonNumbers.h and assign as they go, so a throw half way leaves the earlier fields already
 * overwritten. Pose writing and pose reading share one array layout and must change together.
 */
#include "editor/files/format/RecordJson.h"

#include <cmath>

#include "editor/files/format/JsonNumbers.h"
#include "engine/core/MathJson.h"

namespace zq {
namespace {

using Json = nlohmann::json;

// One past `Avoid`, which holds as a bound only while `Avoid` has the highest value. An operation
// added after it would be written but refused on reading until this names the new last one; the
// blend types follow the same rule.
constexpr int32_t kCsgOperationCount = int32_t(CsgOperation::Avoid) + 1;
constexpr int32_t kCsgBlendTypeCount = int32_t(CsgBlendType::Chamfer) + 1;

// JSON has no infinity or NaN, and nlohmann writes them as null, hence the replacement before
// widening.
Json finiteJson(float value) {
    return double(finiteForFile(value));
}

Json finiteJson(Vec3 vector) {
    return Json::array({finiteJson(vector.x), finiteJson(vector.y), finiteJson(vector.z)});
}

/// Keeps `value` when the key is absent.
void readOptionalFloat(const Json& json, const char* key, float& value) {
    // Only a missing key counts as absent. A key that is there with null still goes to
    // `readFloat`.
    if (const auto found = json.find(key); found != json.end()) value = readFloat(*found);
}

} // namespace

void to_json(Json& json, const CsgParams& params) {
    // The enums go out as bare integers, so renumbering the enumerators would change the meaning
    // of files already written.
    json = {{"op", int32_t(params.op)},
            {"blendType", int32_t(params.blendType)},
            {"blendingRadius", finiteJson(params.blendingRadius)},
            {"innerBlendingRadius", finiteJson(params.innerBlendingRadius)},
            {"outerBlendingRadius", finiteJson(params.outerBlendingRadius)},
            {"depth", finiteJson(params.depth)},
            {"width", finiteJson(params.width)},
            {"shellThickness", finiteJson(params.shellThickness)}};
}

void from_json(const Json& json, CsgParams& params) {
    // Checked as an integer before the cast, so that a number past the last enumerator never
    // becomes a `CsgOperation`. A missing "op" makes `at` throw.
    const auto op = readInteger<int32_t>(json.at("op"));
    if (op < 0 || op >= kCsgOperationCount) throw BadJsonValue("unknown CSG operation");
    params.op = CsgOperation(op);
    const auto blendType = json.contains("blendType") ? readInteger<int32_t>(json.at("blendType")) : 0;
    if (blendType < 0 || blendType >= kCsgBlendTypeCount) throw BadJsonValue("unknown blend type");
    params.blendType = CsgBlendType(blendType);
    params.blendingRadius = readFloat(json.at("blendingRadius"));
    params.innerBlendingRadius = readFloat(json.at("innerBlendingRadius"));
    // When the key is absent the result depends on what the caller passed in: a fresh record keeps
    // its default, a reused one the value of the record read before.
    readOptionalFloat(json, "outerBlendingRadius", params.outerBlendingRadius);
    params.depth = readFloat(json.at("depth"));
    params.width = readFloat(json.at("width"));
    readOptionalFloat(json, "shellThickness", params.shellThickness);
}

void to_json(Json& json, const ShapeParams& params) {
    json = {{"halfExtent", finiteJson(params.halfExtent)},
            {"taper", finiteJson(params.taper)},
            {"round", finiteJson(params.round)},
            {"fillet", finiteJson(params.fillet)},
            {"chamfer", finiteJson(params.chamfer)},
            {"thickness", finiteJson(params.thickness)},
            {"sideCount", params.sideCount},
            {"pinch", finiteJson(params.pinch)},
            {"shear", finiteJson(params.shear)},
            {"radius", finiteJson(params.radius)},
            {"endpoint", finitePoseJson(params.endpoint)}};
}

void from_json(const Json& json, ShapeParams& params) {
    params.halfExtent = readVec3(json.at("halfExtent"));
    params.taper = readFloat(json.at("taper"));
    params.round = readFloat(json.at("round"));
    params.fillet = readFloat(json.at("fillet"));
    params.chamfer = readFloat(json.at("chamfer"));
    params.thickness = readFloat(json.at("thickness"));
    params.sideCount = readInteger<uint32_t>(json.at("sideCount"));
    params.pinch = readFloat(json.at("pinch"));
    params.radius = readFloat(json.at("radius"));
    // The order decides which name wins: with "triangleSide" 0.2 and "shear" 0.5 the second read
    // replaces 0.2 by 0.5. With only the older name 0.2 stays, and with neither the field is
    // untouched.
    readOptionalFloat(json, "triangleSide", params.shear);
    readOptionalFloat(json, "shear", params.shear);
    params.endpoint = readPose(json.at("endpoint"));
}

void to_json(Json& json, const PrimitiveParams& primitive) {
    json = {{"type", int32_t(primitive.type)}, {"params", primitive.params}};
}

void from_json(const Json& json, PrimitiveParams& primitive) {
    const auto type = readKindCode<int32_t>(json.at("type"));
    // The bound is inclusive, unlike those of the CSG enums: `kNoPrimClass` itself is a value that
    // may be read.
    if (type < 0 || type > int32_t(kNoPrimClass)) throw BadJsonValue("unknown primitive class");
    primitive.type = PrimClass(type);
    // Reads into the parameters already there instead of making new ones, so an absent "shear"
    // keeps what `primitive` held.
    from_json(json.at("params"), primitive.params);
}

void to_json(Json& json, const CameraConfig& camera) {
    json = {{"camType", int32_t(camera.camType)},
            {"fov", finiteJson(camera.fov)},
            {"aspect", finiteJson(camera.aspect)},
            {"focusDistance", finiteJson(camera.focusDistance)},
            {"focusBlur", finiteJson(camera.focusBlur)}};
}

void from_json(const Json& json, CameraConfig& camera) {
    camera.camType = CameraType(readInteger<int32_t>(json.at("camType")));
    camera.fov = readFloat(json.at("fov"));
    camera.aspect = readFloat(json.at("aspect"));
    camera.focusDistance = readFloat(json.at("focusDistance"));
    camera.focusBlur = readFloat(json.at("focusBlur"));
}

Json jsonFromFloat(float value) {
    return double(value);
}

Json jsonFromVec3(Vec3 vector) {
    Json json;
    to_json(json, vector);
    return json;
}

Json jsonFromPose(const Pose& pose) {
    Json json;
    to_json(json, pose);
    return json;
}

Vec3 readVec3(const Json& json) {
    // `at` throws when the array is too short or is no array. Further elements are ignored: [1, 2,
    // 3, 4] reads as 1, 2, 3.
    return {readFloat(json.at(0)), readFloat(json.at(1)), readFloat(json.at(2))};
}

Json finitePoseJson(const Pose& pose) {
    const Quat& rotation = pose.rotation;
    // Position, then rotation with w first, then scale: `readPose` picks its values by these
    // indices.
    return Json::array(
        {finiteJson(pose.position),
         Json::array({finiteJson(rotation.w), finiteJson(rotation.x), finiteJson(rotation.y), finiteJson(rotation.z)}),
         finiteJson(pose.scale)});
}

Pose readPose(const Json& json) {
    const Json& rotation = json.at(1);
    const Vec3 position = readVec3(json.at(0));
    const Pose pose{Quat(readFloat(rotation.at(0)), readFloat(rotation.at(1)), readFloat(rotation.at(2)),
                         readFloat(rotation.at(3))),
                    position, readFloat(json.at(2))};
    // Neither places anything: every inverse of such a pose is infinite. A negative scale is a mirror, as Flip makes.
    if (!(std::abs(pose.scale) > 0) || !std::isfinite(pose.scale)) throw BadJsonValue("pose of no size");
    // Written as a negated `>` so that NaN is refused as well, since every comparison with NaN is
    // false. Unit length is not demanded, only a squared length above zero.
    if (!(dot(pose.rotation, pose.rotation) > 0)) throw BadJsonValue("pose of no rotation");
    return pose;
}

} // namespace zq
