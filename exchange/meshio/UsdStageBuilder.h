#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/math/Pose.h"
#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// Whether a mesh or scene Xform stands in the tree itself, or is an inactive prototype that instances reference.
enum class PrimRole : uint8_t { Placed, Prototype };

/// The child names given out under each parent path; the empty path holds those of prims made at the stage root.
using UsedChildNames = std::unordered_map<std::string, std::unordered_set<std::string>>;

/// A material as an export wrote it, with the colour that repaints the meshes that it colours.
struct ExportedMaterial {
    usd::Material material;
    /// The diffuse colour as written, so sRGB-encoded when the export encodes colours so.
    std::array<float, 3> overrideColor{};
    /// The material has no painted colour, so its meshes take `overrideColor`.
    bool hasOverrideColor = false;
};

/// `name` as a valid identifier, made unique among `used` (Mesh, Mesh_0, Mesh_1, ...), and entered there.
std::string uniquePrimName(std::string_view name, std::unordered_set<std::string>& used);
usd::Token uniqueChildName(std::string_view name, const usd::ScenePath& parent, UsedChildNames& used);
/// The parent's path with the name appended, or the name at the stage root when the parent is not valid.
usd::ScenePath childPath(usd::Token name, const usd::Prim& parent);
/// The pose as a USD matrix: the pose's matrix with its translation in the last row.
usd::Matrix4d poseMatrix(const morvane::Pose& pose);
/// Writes the options' text and float-list metadata as the root layer's custom layer data.
void setCustomLayerData(usd::Stage& stage, const ExportOptions& options);
/// Puts a transform op holding the pose in front of the prim's ops; an identity pose writes nothing.
void setXformFromPose(const morvane::Pose& pose, const usd::Prim& prim);
/// The metres per unit of an export unit.
double exportMetersPerUnit(const ExportOptions& options);

/// Builds one export stage in memory: the root Xform with the unit and axis conversion and the stage metadata, the
/// "material" Scope, and on request meshes, scene references, groups and instances under unique valid names. Lives
/// for one export, on one thread.
class UsdStageBuilder {
public:
    UsdStageBuilder(std::string_view rootName, const ExportOptions& options);

    /// An Xform with the mesh as its Mesh child; an invalid prim when it could not be written. With an override colour
    /// and a colour format other than None, the mesh's "displayColor" takes that colour. A prototype is inactive. The
    /// Xform is named `placementName` when one is given, as an instance is, and `name` otherwise; the Mesh child is
    /// always named `name`.
    usd::Prim createMesh(const ExportMesh& mesh, std::string_view name, const usd::Prim& parent, PrimRole role,
                         std::optional<std::array<float, 3>> overrideColor = std::nullopt,
                         std::string_view placementName = {});
    /// An Xform, named like `createMesh`'s, that references the scene's root layer: its default prim when that is an
    /// Xform or typeless, else a child named after the default prim that references it, or a child for each of its
    /// root prims when it has no default prim. A prototype is inactive.
    usd::Prim exportScene(const usd::Stage& scene, std::string_view name, const usd::Prim& parent, PrimRole role,
                          std::string_view placementName = {});
    usd::Prim createGroup(std::string_view name, const morvane::Pose& pose, const usd::Prim& parent);
    /// An instanceable, active Xform that references the prototype.
    usd::Prim addMeshInstance(const usd::Prim& target, const morvane::Pose& pose, std::string_view name,
                              const usd::Prim& parent);
    /// A preview-surface material under `parent`, or under the material Scope when `parent` is not valid.
    ExportedMaterial exportMaterial(const ExportMaterial& material, const usd::Prim& parent);

    std::shared_ptr<usd::Stage> stage;
    UsedChildNames usedChildNames;
    ExportOptions options;
    usd::Prim materialScope;
};

/// Binds the material to the prim for all purposes; false, with a log line, when either is invalid or binding fails.
bool bindMaterial(const usd::Material& material, const usd::Prim& prim);

/// The IEC 61966-2-1 encoding of a linear channel, in single precision.
float encodeSrgb(float linear);

} // namespace meshio
