/*
 * Converts sculpt recordings to JSON text and back, and writes and reads them as files. A document
 * holds the scene's path and a list of commands, each with the name of its kind and an object of
 * its fields. The `payload` overloads write the fields and the `read` overloads take them back
 * under the same keys, so the two must change together. Reading checks numbers, enumerations and
 * shapes and throws at the first bad value. The file functions turn such exceptions into a
 * `Result`, while `recordingText` and `parseRecording` let them through.
 */
#include "editor/editing/recording/RecordingFile.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "engine/core/File.h"
#include "engine/core/MathJson.h"
#include "engine/core/PendingFile.h"
#include "sculpt/ops/SdShapeJson.h"
#include "sculpt/ops/csg/CsgTreeJson.h"

namespace zq {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kExtension = ".zqrec";
constexpr std::string_view kUntitledName = "sculptrec";

// The position of a name is the index of its alternative in `SculptCommand`, so both lists must
// keep the same order. A missing name would still compile and leave an empty string at the end.
// The names are stored in files, so changing one makes earlier recordings lose that kind.
constexpr std::array<std::string_view, std::variant_size_v<SculptCommand>> kKindNames = {
    "Union", "Subtract", "Intersect",          "UpdateSurface",           "Copy", "Paint", "Smooth",
    "Warp",  "CsgTree",  "SurfaceDeformation", "UpdateSurfaceDerivedData"};

/// The default command of each kind, by its index.
template <size_t... kinds>
std::optional<SculptCommand> defaultCommand(size_t kind, std::index_sequence<kinds...>) {
    // `std::in_place_index` needs a constant, so the fold compares `kind` with each index and
    // constructs at the one that matches: 3 gives a default `UpdateSurface`. An index past the
    // last leaves the result empty.
    std::optional<SculptCommand> command;
    ((kind == kinds ? void(command.emplace(std::in_place_index<kinds>)) : void()), ...);
    return command;
}

// Writing

Json nodeJson(NodeRef node) {
    // nlohmann takes a list of pairs that begin with a string as an object, and its default object
    // sorts the keys, so the order of the pairs here does not matter.
    return {{"g", node.generation}, {"i", node.index}};
}

Json colorJson(const color3& color) {
    return jsonFromVec3({color.r, color.g, color.b});
}

Json shapeJson(const SdShape& shape) {
    Json json;
    to_json(json, shape);
    return json;
}

// Serves union, subtract and intersect alike; what tells them apart in the file is the kind name
// that `recordingText` adds. The plane's fourth number and the point on the axis are written as
// zeros, and the matching `read` refuses other values.
Json payload(const BooleanCommand& command) {
    const BrushSymmetry& sym = command.sym;
    return {{"col", colorJson(command.col)},
            {"id", nodeJson(command.id)},
            {"path",
             {{"currSpaceFromOrigin", jsonFromPose(command.path.currSpaceFromOrigin)},
              {"prevSpaceFromOrigin", jsonFromPose(command.path.prevSpaceFromOrigin)},
              {"spacing", command.path.spacing}}},
            {"prim", shapeJson(command.prim)},
            // The mirror plane and the radial axis pass through the layer's origin.
            {"sym",
             {{"enablePlanarSymmetry", sym.mirror},
              {"enableRadialSymmetry", sym.radial},
              {"radialAxis", jsonFromVec3(sym.radialAxis)},
              {"radialCount", sym.radialCount},
              {"radialPointOnAxis", jsonFromVec3({})},
              {"symmetryPlane", Json::array({jsonFromFloat(sym.mirrorNormal.x), jsonFromFloat(sym.mirrorNormal.y),
                                             jsonFromFloat(sym.mirrorNormal.z), jsonFromFloat(0)})}}}};
}

Json payload(const UpdateSurfaceCmd& command) {
    return {{"id", nodeJson(command.id)}};
}

Json payload(const UpdateSurfaceDerivedDataCmd& command) {
    return {{"id", nodeJson(command.id)}};
}

// Has no `id`, unlike the other commands. `originalCopyId` is the node that the recorded run got
// from the copy, and playback needs it to redirect later commands.
Json payload(const CopyCmd& command) {
    return {{"copyId", command.copyId},
            {"originalCopyId", nodeJson(command.originalCopyId)},
            {"sourceNi", nodeJson(command.sourceNi)}};
}

Json placedShapeJson(const PlacedShape& shape) {
    return {{"sdfunction", shapeJson(shape.sdfunction)}, {"spaceFromOrigin", jsonFromPose(shape.spaceFromOrigin)}};
}

Json payload(const PaintCmd& command) {
    return {{"col_srgb", colorJson(command.colSrgb)},
            {"hardness", jsonFromFloat(command.hardness)},
            {"id", nodeJson(command.id)},
            {"prim", placedShapeJson(command.prim)},
            {"rate", jsonFromFloat(command.rate)}};
}

Json payload(const SmoothCmd& command) {
    return {{"applyType", static_cast<int32_t>(command.applyType)},
            {"direction", static_cast<int32_t>(command.direction)},
            {"id", nodeJson(command.id)},
            {"position", jsonFromVec3(command.position)},
            {"radius", jsonFromFloat(command.radius)},
            {"speedScalar", jsonFromFloat(command.speedScalar)},
            {"strength", jsonFromFloat(command.strength)}};
}

// The keys differ from the member names, so `readMoveToolState` has to be kept in step by hand. A
// deformer is stored as its start and end pose, in list order.
Json moveToolStateJson(const MoveToolState& state) {
    Json deformers = Json::array();
    for (const CoMoveToolStateDeformer& deformer : state.Deformers)
        deformers.push_back({{"end", jsonFromPose(deformer.endPose)}, {"start", jsonFromPose(deformer.startPose)}});
    return {{"activeLayerOnly", state.ToolActiveLayerOnly},
            {"deformers", std::move(deformers)},
            {"falloffCurve", state.ToolFalloffCurve},
            {"integratorMaxError", jsonFromFloat(state.ToolIntegratorMaxError)},
            {"kelvinletCompressibility", jsonFromFloat(state.ToolKelvinletCompressibility)},
            {"kelvinletStiffness", jsonFromFloat(state.ToolKelvinletStiffness)},
            {"moveTool", state.ToolMoveTool},
            {"pinchTool", state.ToolPinchTool},
            {"pinchToolMode", state.ToolPinchToolMode},
            {"shape", static_cast<int32_t>(state.ToolShape)},
            {"toolApplying", state.ToolApplying},
            {"toolFalloff", jsonFromFloat(state.ToolFalloff)},
            {"toolInnerOuterRadius",
             Json::array({jsonFromFloat(state.ToolInnerOuterRadius.x), jsonFromFloat(state.ToolInnerOuterRadius.y)})},
            {"toolNumPoses", state.ToolNumPoses},
            {"toolStrength", jsonFromFloat(state.ToolStrength)},
            {"useKelvinlets", state.ToolUseKelvinlets}};
}

Json payload(const WarpCmd& command) {
    return {{"id", nodeJson(command.id)},
            {"sceneFromInstance", jsonFromPose(command.sceneFromInstance)},
            {"state", moveToolStateJson(command.state)}};
}

Json payload(const CsgTreeCmd& command) {
    // `CsgTree` brings its own conversion, so the layout of the tree is not decided here.
    Json tree;
    CsgTree::toJson(tree, command.csgtree);
    return {{"csgtree", std::move(tree)}, {"id", nodeJson(command.id)}};
}

/// Which of the tool-specific parts a deformation carries, by the modes that read them.
int descTagOf(SurfaceDeformation::DeformationMode mode) {
    using enum SurfaceDeformation::DeformationMode;
    // Crease gives 2, for instance, and the three flatten modes share 3. The numbers are stored as
    // `descTag` and select the part in `readDeformation`, so they must not be reassigned. With no
    // default case, compilers can warn about a mode that was not added.
    switch (mode) {
        case Smooth: return 0;
        case Morvane:
        case Inflate:
        case Buildup: return 1;
        case Crease: return 2;
        case Flatten:
        case FlattenBelow:
        case FlattenAbove: return 3;
    }
    // Reached for a value that is none of the named modes. The tag -1 then makes the writer add no
    // part and the reader keep the defaults.
    return -1;
}

// The average plane sits in a shared slot that may be missing or still empty, and both cases are
// written as a default plane. `readDeformation` makes a slot and fills it with whatever plane is
// stored.
Json deformationJson(const SurfaceDeformation::Desc& desc) {
    Json poses = Json::array();
    for (const Pose& pose : desc.deformerPoses)
        poses.push_back(jsonFromPose(pose));
    // A dab that needs the plane does nothing without one; a plane of zeros stands for none.
    const SurfaceDeformation::AveragePlane plane =
        (desc.averagePlane ? desc.averagePlane->get() : std::nullopt).value_or(SurfaceDeformation::AveragePlane{});
    const int tag = descTagOf(desc.deformationMode);
    Json json = {{"anchorDeformerOnClosestPoint", desc.anchorDeformerOnClosestPoint},
                 {"areaRadius", jsonFromFloat(desc.areaRadius)},
                 {"averagePlane",
                  {{"closestPointOnSurface", jsonFromVec3(plane.closestPointOnSurface)},
                   {"cursorPose", jsonFromPose(plane.cursorPose)},
                   {"normal", jsonFromVec3(plane.normal)},
                   {"origin", jsonFromVec3(plane.origin)}}},
                 {"colorIntensity", jsonFromFloat(desc.colorIntensity)},
                 {"colorSrgb", colorJson(desc.colorSrgb)},
                 {"deformationMode", static_cast<int32_t>(desc.deformationMode)},
                 {"deformerPoses", std::move(poses)},
                 {"descTag", tag},
                 {"falloffCurve", desc.falloffCurve},
                 {"innerRadius", jsonFromFloat(desc.innerRadius)},
                 {"normalRadius", jsonFromFloat(desc.normalRadius)},
                 {"outerRadius", jsonFromFloat(desc.outerRadius)},
                 {"shape", static_cast<int32_t>(desc.shape)},
                 {"strength", jsonFromFloat(desc.strength)}};
    // At most one of the four parts is written, under a key of its own. A reader that followed a
    // different tag would look for a key that is not there and throw.
    if (tag == 0)
        json["smoothDesc"] = {{"effect", static_cast<int32_t>(desc.smoothDesc.effect)},
                              {"numLaplacianIterations", desc.smoothDesc.numLaplacianIterations}};
    if (tag == 1)
        json["buildupDesc"] = {{"additive", desc.buildupDesc.additive},
                               {"displacementHeight", jsonFromFloat(desc.buildupDesc.displacementHeight)},
                               {"heightScale", jsonFromFloat(desc.buildupDesc.heightScale)}};
    if (tag == 2)
        json["creaseDesc"] = {{"additive", desc.creaseDesc.additive},
                              {"heightScale", jsonFromFloat(desc.creaseDesc.heightScale)}};
    if (tag == 3) json["flattenDesc"] = {{"heightScale", jsonFromFloat(desc.flattenDesc.heightScale)}};
    return json;
}

Json payload(const SurfaceDeformationCmd& command) {
    return {{"desc", deformationJson(command.desc)},
            {"id", nodeJson(command.id)},
            {"sceneFromInstance", jsonFromPose(command.sceneFromInstance)}};
}

// Reading

float finiteFloat(const Json& json) {
    // One infinite or NaN value would spread through whatever is computed from it, so it is
    // stopped here, before it gets into a command.
    const float value = readFloat(json);
    if (!std::isfinite(value)) throw BadJsonValue("number not finite");
    return value;
}

// `at` throws when there are fewer than three elements, while further ones are ignored. The reader
// of the symmetry plane relies on that, as its array has four.
Vec3 finiteVec3(const Json& json) {
    return {finiteFloat(json.at(0)), finiteFloat(json.at(1)), finiteFloat(json.at(2))};
}

color3 readColor(const Json& json) {
    const Vec3 value = finiteVec3(json);
    return {value.x, value.y, value.z};
}

Pose finitePose(const Json& json) {
    // Tested after the conversion, so the check applies to the position, rotation and scale that
    // the command will really hold.
    const Pose pose = readPose(json);
    const float components[] = {pose.position.x, pose.position.y, pose.position.z, pose.rotation.w,
                                pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.scale};
    for (const float component : components)
        if (!std::isfinite(component)) throw BadJsonValue("pose not finite");
    return pose;
}

NodeRef readNode(const Json& json) {
    // `NodeRef` takes the index first and then the generation. Whether the node exists is not
    // checked here; playback looks it up in the graph.
    return {readInteger<uint32_t>(json.at("i")), readInteger<uint32_t>(json.at("g"))};
}

/// An enumeration stored as its index, of which there are `count`.
template <class Enum>
Enum readEnum(const Json& json, int32_t count) {
    // With a count of 3, the values 0, 1 and 2 pass, while -1 and 3 throw. The test is made on the
    // integer, before the cast could produce a value without an enumerator. It also serves plain
    // integers that are used as an index, such as the falloff curve.
    const auto value = readInteger<int32_t>(json);
    if (value < 0 || value >= count) throw BadJsonValue("enumeration out of range");
    return static_cast<Enum>(value);
}

// The indices up to `HollowNgon` have gaps at 8 and 14, so a plain upper limit would not do. The
// two stamp kinds are accepted by name.
bool isRecordedShapeKind(uint32_t kind) {
    constexpr uint32_t kMissing[] = {8, 14};
    const bool primitive =
        kind <= uint32_t(SdFuncType::HollowNgon) && std::ranges::find(kMissing, kind) == std::end(kMissing);
    return primitive || kind == uint32_t(SdFuncType::Stamp) || kind == uint32_t(SdFuncType::ParametricStamp);
}

SdShape readShape(const Json& json) {
    // The kind is checked as a number before it is cast, so that no shape is built with a function
    // type that the program does not have.
    const auto kind = readInteger<uint32_t>(json.at("func"));
    if (!isRecordedShapeKind(kind)) throw BadJsonValue("unknown shape");
    SdParams params{};
    const Json& values = json.at("params");
    if (!values.is_array()) throw BadJsonValue("params must be an array");
    // A stored list may be shorter or longer than the parameter array. With three values the first
    // three parameters are set and the rest stay zero; surplus values are ignored without being
    // checked.
    for (size_t index = 0; index < std::min(values.size(), params.size()); ++index)
        params[index] = finiteFloat(values[index]);
    const Json& bound = json.at("bound");
    return {static_cast<SdFuncType>(kind), params, {finiteVec3(bound.at("min")), finiteVec3(bound.at("max"))}};
}

PlacedShape readPlacedShape(const Json& json) {
    return {.sdfunction = readShape(json.at("sdfunction")), .spaceFromOrigin = finitePose(json.at("spaceFromOrigin"))};
}

const Json& arrayAt(const Json& json, const char* key) {
    // Without this test a loop over the value would accept other types: nlohmann runs once over a
    // number and through the members of an object.
    const Json& value = json.at(key);
    if (!value.is_array()) throw BadJsonValue(fmt::format("{} must be an array", key));
    return value;
}

// Fills the part that union, subtract and intersect have in common; the caller has already chosen
// the alternative by its kind name.
void read(const Json& json, BooleanCommand& command) {
    command.col = readColor(json.at("col"));
    command.id = readNode(json.at("id"));
    const Json& path = json.at("path");
    command.path = {.spacing = readInteger<int32_t>(path.at("spacing")),
                    .prevSpaceFromOrigin = finitePose(path.at("prevSpaceFromOrigin")),
                    .currSpaceFromOrigin = finitePose(path.at("currSpaceFromOrigin"))};
    command.prim = readShape(json.at("prim"));
    const Json& sym = json.at("sym");
    // Four numbers: the normal and then the offset. [0, 1, 0, 0] is accepted and gives the normal
    // (0, 1, 0), while [0, 1, 0, 0.5] is refused because `BrushSymmetry` has no place for the
    // offset.
    const Json& plane = sym.at("symmetryPlane");
    // This program mirrors and turns about planes and axes through the layer's origin only.
    if (finiteFloat(plane.at(3)) != 0 || finiteVec3(sym.at("radialPointOnAxis")) != Vec3())
        throw BadJsonValue("symmetry away from the origin");
    command.sym = {.mirror = readBool(sym.at("enablePlanarSymmetry")),
                   .mirrorNormal = finiteVec3(plane),
                   .radial = readBool(sym.at("enableRadialSymmetry")),
                   .radialAxis = finiteVec3(sym.at("radialAxis")),
                   .radialCount = readInteger<int32_t>(sym.at("radialCount"))};
}

void read(const Json& json, UpdateSurfaceCmd& command) {
    command.id = readNode(json.at("id"));
}

void read(const Json& json, UpdateSurfaceDerivedDataCmd& command) {
    command.id = readNode(json.at("id"));
}

// All three values are needed to repeat a copy: the source to duplicate, the id to pass on, and
// the recorded result that later commands refer to.
void read(const Json& json, CopyCmd& command) {
    command.copyId = readInteger<int32_t>(json.at("copyId"));
    command.originalCopyId = readNode(json.at("originalCopyId"));
    command.sourceNi = readNode(json.at("sourceNi"));
}

void read(const Json& json, PaintCmd& command) {
    command.colSrgb = readColor(json.at("col_srgb"));
    command.hardness = finiteFloat(json.at("hardness"));
    command.id = readNode(json.at("id"));
    command.prim = readPlacedShape(json.at("prim"));
    command.rate = finiteFloat(json.at("rate"));
}

void read(const Json& json, SmoothCmd& command) {
    // The last argument is the number of accepted values, so apply types 0 and 1 and directions 0
    // to 2 pass. A value added to either enumeration is refused until its count here is raised.
    command.applyType = readEnum<SmoothUtils::ApplyType>(json.at("applyType"), 2);
    command.direction = readEnum<SmoothUtils::Direction>(json.at("direction"), 3);
    command.id = readNode(json.at("id"));
    command.position = finiteVec3(json.at("position"));
    command.radius = finiteFloat(json.at("radius"));
    command.speedScalar = finiteFloat(json.at("speedScalar"));
    command.strength = finiteFloat(json.at("strength"));
}

// Used for warps and for surface deformations, which both store a `SurfaceDeformation::Shape`. It
// has to grow with that enumeration.
constexpr int32_t kShapeCount = 4;

MoveToolState readMoveToolState(const Json& json) {
    MoveToolState state;
    state.ToolActiveLayerOnly = readBool(json.at("activeLayerOnly"));
    const Json& deformers = arrayAt(json, "deformers");
    // A list that is too long is refused as a whole and not cut short, since a warp with some
    // deformers left out would be a different edit. A list of exactly `kMaxDeformers` passes.
    if (deformers.size() > size_t{MoveToolState::kMaxDeformers}) throw BadJsonValue("too many deformers");
    for (const Json& deformer : deformers)
        state.Deformers.push_back(
            {.startPose = finitePose(deformer.at("start")), .endPose = finitePose(deformer.at("end"))});
    state.ToolFalloffCurve = readEnum<int32_t>(json.at("falloffCurve"), kFalloffCurveCount);
    state.ToolIntegratorMaxError = finiteFloat(json.at("integratorMaxError"));
    state.ToolKelvinletCompressibility = finiteFloat(json.at("kelvinletCompressibility"));
    state.ToolKelvinletStiffness = finiteFloat(json.at("kelvinletStiffness"));
    state.ToolMoveTool = readBool(json.at("moveTool"));
    state.ToolPinchTool = readBool(json.at("pinchTool"));
    state.ToolPinchToolMode = readInteger<int32_t>(json.at("pinchToolMode"));
    state.ToolShape = readEnum<SurfaceDeformation::Shape>(json.at("shape"), kShapeCount);
    state.ToolApplying = readBool(json.at("toolApplying"));
    state.ToolFalloff = finiteFloat(json.at("toolFalloff"));
    const Json& radii = json.at("toolInnerOuterRadius");
    // Stored as [inner, outer], in the order of x and y in which `moveToolStateJson` writes them.
    state.ToolInnerOuterRadius = {finiteFloat(radii.at(0)), finiteFloat(radii.at(1))};
    state.ToolNumPoses = readInteger<int32_t>(json.at("toolNumPoses"));
    state.ToolStrength = finiteFloat(json.at("toolStrength"));
    state.ToolUseKelvinlets = readBool(json.at("useKelvinlets"));
    return state;
}

void read(const Json& json, WarpCmd& command) {
    command.id = readNode(json.at("id"));
    command.sceneFromInstance = finitePose(json.at("sceneFromInstance"));
    command.state = readMoveToolState(json.at("state"));
}

void read(const Json& json, CsgTreeCmd& command) {
    // Goes through the JSON conversion of `CsgTree`, the counterpart of the `toJson` call in
    // `payload`.
    json.at("csgtree").get_to(command.csgtree);
    command.id = readNode(json.at("id"));
}

// Covers the eight modes that `descTagOf` lists. A new mode needs this count raised and a tag
// chosen there, or its recordings can be written but not read.
constexpr int32_t kDeformationModeCount = 8;
constexpr int32_t kSmoothEffectCount = 3;

SurfaceDeformation::Desc readDeformation(const Json& json) {
    SurfaceDeformation::Desc desc;
    desc.anchorDeformerOnClosestPoint = readBool(json.at("anchorDeformerOnClosestPoint"));
    desc.areaRadius = finiteFloat(json.at("areaRadius"));
    const Json& plane = json.at("averagePlane");
    // The slot is made even when the recorded deformation had no plane; such a plane then comes
    // back as the default one that was written for it.
    auto slot = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    slot->set(SurfaceDeformation::AveragePlane{.cursorPose = finitePose(plane.at("cursorPose")),
                                               .closestPointOnSurface = finiteVec3(plane.at("closestPointOnSurface")),
                                               .origin = finiteVec3(plane.at("origin")),
                                               .normal = finiteVec3(plane.at("normal"))});
    desc.averagePlane = std::move(slot);
    desc.colorIntensity = finiteFloat(json.at("colorIntensity"));
    desc.colorSrgb = readColor(json.at("colorSrgb"));
    desc.deformationMode =
        readEnum<SurfaceDeformation::DeformationMode>(json.at("deformationMode"), kDeformationModeCount);
    for (const Json& pose : arrayAt(json, "deformerPoses"))
        desc.deformerPoses.push_back(finitePose(pose));
    desc.falloffCurve = readEnum<int32_t>(json.at("falloffCurve"), kFalloffCurveCount);
    desc.innerRadius = finiteFloat(json.at("innerRadius"));
    desc.normalRadius = finiteFloat(json.at("normalRadius"));
    desc.outerRadius = finiteFloat(json.at("outerRadius"));
    desc.shape = readEnum<SurfaceDeformation::Shape>(json.at("shape"), kShapeCount);
    desc.strength = finiteFloat(json.at("strength"));
    // The tag decides which part is read, not `deformationMode`, and the two are not compared. The
    // other three parts keep their defaults.
    switch (readInteger<int32_t>(json.at("descTag"))) {
        case 0: {
            const Json& part = json.at("smoothDesc");
            desc.smoothDesc = {
                .numLaplacianIterations = readInteger<int32_t>(part.at("numLaplacianIterations")),
                .effect = readEnum<SurfaceDeformation::SmoothEffect>(part.at("effect"), kSmoothEffectCount)};
            break;
        }
        case 1: {
            const Json& part = json.at("buildupDesc");
            desc.buildupDesc = {.additive = readBool(part.at("additive")),
                                .heightScale = finiteFloat(part.at("heightScale")),
                                .displacementHeight = finiteFloat(part.at("displacementHeight"))};
            break;
        }
        case 2: {
            const Json& part = json.at("creaseDesc");
            desc.creaseDesc = {.additive = readBool(part.at("additive")),
                               .heightScale = finiteFloat(part.at("heightScale"))};
            break;
        }
        case 3: desc.flattenDesc = {.heightScale = finiteFloat(json.at("flattenDesc").at("heightScale"))}; break;
        // A tag outside 0 to 3, such as the -1 for an unnamed mode, is no error: the general
        // fields are kept and no part is read.
        default: break;
    }
    return desc;
}

void read(const Json& json, SurfaceDeformationCmd& command) {
    command.desc = readDeformation(json.at("desc"));
    command.id = readNode(json.at("id"));
    command.sceneFromInstance = finitePose(json.at("sceneFromInstance"));
}

// Takes the kind first, since it decides which `read` overload can interpret `impl`. A known kind
// with a missing or bad field throws, which ends the reading of the whole recording.
SculptCommand readCommand(const Json& json) {
    const Json& kind = json.at("varianttype");
    if (!kind.is_string()) throw BadJsonValue("varianttype must be a string");
    std::optional<SculptCommand> command = commandFromKindName(kind.get_ref<const std::string&>());
    // A kind of a later program is kept as a command that names no node, which playback refuses.
    if (!command) return SculptCommand();
    // Fills the default command in place. `impl` is first touched here, so an unknown kind is
    // passed over above whatever its fields look like.
    std::visit([&](auto& alternative) { read(json.at("impl"), alternative); }, *command);
    return *std::move(command);
}

} // namespace

std::string_view commandKindName(const SculptCommand& command) {
    return kKindNames[command.index()];
}

// The inverse of `commandKindName`: the position of the name becomes the index of the alternative.
// Names are compared exactly, including case, and an unknown one gives an empty result that the
// caller must handle.
std::optional<SculptCommand> commandFromKindName(std::string_view name) {
    const auto found = std::ranges::find(kKindNames, name);
    if (found == kKindNames.end()) return std::nullopt;
    return defaultCommand(size_t(found - kKindNames.begin()),
                          std::make_index_sequence<std::variant_size_v<SculptCommand>>());
}

Path recordingFilePath(const Path& scene) {
    // A scene file with the stem "vase" leads to "vase.zqrec" in the log directory, and without a
    // scene the stem is "sculptrec".
    const std::string stem = scene.empty() ? std::string(kUntitledName) : scene.stem();
    return Path(PathRoot::LogDirectory, fmt::format("{}{}", stem, kExtension)).uniqueSibling();
}

std::string recordingText(const SculptRecording& recording) {
    Json commands = Json::array();
    for (const SculptCommand& command : recording.commands) {
        Json impl = std::visit([](const auto& alternative) { return payload(alternative); }, command);
        commands.push_back({{"impl", std::move(impl)}, {"varianttype", commandKindName(command)}});
    }
    // The scene is written as an empty string when there is none, so the key is present in either
    // case; `parseRecording` requires it.
    const Json document = {{"commands", std::move(commands)},
                           {"scene", recording.scene.empty() ? std::string() : recording.scene.toString()}};
    // An indent of -1 puts the document on one line. The strict handler throws on text that is not
    // valid UTF-8, which a scene path could contain, instead of replacing the characters;
    // `writeRecordingFile` reports that.
    return document.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Throws on malformed JSON, a missing key or a bad value, so a direct caller has to catch.
// Commands keep their places in the list, unknown kinds included, so their positions match the
// times that playback returns.
SculptRecording parseRecording(std::string_view text) {
    const Json document = Json::parse(text);
    const Json& scene = document.at("scene");
    if (!scene.is_string()) throw BadJsonValue("scene must be a string");
    SculptRecording recording;
    const std::string& scenePath = scene.get_ref<const std::string&>();
    // An empty string leaves the path empty, as it was when the recording was written without a
    // scene.
    if (!scenePath.empty()) recording.scene = Path::external(scenePath);
    for (const Json& command : arrayAt(document, "commands"))
        recording.commands.push_back(readCommand(command));
    return recording;
}

Result writeRecordingFile(const Path& path, const SculptRecording& recording) {
    std::string text;
    try {
        // The text is complete before the file is touched, so a recording that can't be converted
        // leaves an existing file as it was.
        text = recordingText(recording);
    } catch (const std::exception& error) {
        return Result::internalErrorFmt("Can't write the recording {}: {}", path, error.what());
    }
    return replaceFile(path, text);
}

ResultOf<SculptRecording> readRecordingFile(const Path& path) {
    const std::unique_ptr<File> file = path.open(OpenMode::Read);
    if (!file || !file->isOpen()) return Result::internalErrorFmt("Can't open the recording {}", path);
    // Checked before the contents are loaded, so an oversized file costs no memory. A file of
    // exactly the limit is still read.
    if (file->size() > kLargestRecordingFile)
        return Result::internalErrorFmt("The recording {} is too large: {} bytes", path, file->size());
    const std::string text = file->readAll();
    try {
        // One bad command gives an error for the whole file, with the message of the exception,
        // and no partial recording.
        return parseRecording(text);
    } catch (const std::exception& error) {
        return Result::internalErrorFmt("Can't read the recording {}: {}", path, error.what());
    }
}

} // namespace zq
