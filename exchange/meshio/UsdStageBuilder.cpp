/*
 * Assembles an export stage in memory and answers requests to put meshes, referenced scenes,
 * groups, instances and materials on it. The constructor has to come first in any export: it
 * settles the axis convention, defines the root Xform that carries the unit and axis conversion,
 * and defines the Scope that materials fall back to. Later calls hand in a parent prim and get
 * back the prim they made, which the caller passes on as a parent, as the target of an instance or
 * to the material binding. Names run through one shared table, keyed by parent path, so that
 * siblings requested through different methods do not merge into one prim.
 */
#include "exchange/meshio/UsdStageBuilder.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/version/BuildInfo.h"
#include "exchange/options/UniqueNames.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Xformable.h"
#include "libs/veltrix/usd/UsdMeshWriter.h"

namespace meshio {

namespace {

const usd::Token xformType{"Xform"};
const usd::Token scopeType{"Scope"};
// Used twice by the constructor, to define the Scope and to reserve its name among the root's
// children; the two must stay the same token.
const usd::Token materialScopeName{"material"};

const usd::ValueTypeName float3Type{usd::ValueKind::Vec3f, usd::Role::None, false};
const usd::ValueTypeName floatType{usd::ValueKind::Float, usd::Role::None, false};
const usd::ValueTypeName stringType{usd::ValueKind::String, usd::Role::None, false};
const usd::ValueTypeName color3fType{usd::ValueKind::Vec3f, usd::Role::Color, false};
const usd::ValueTypeName tokenType{usd::ValueKind::Token, usd::Role::None, false};

/// A name as the stage shows it. A crate file cannot store a NUL, which a name read from a damaged document may hold:
/// it shows as the replacement character in every encoding, as bytes that are not UTF-8 do.
std::string displayNameOf(std::string_view name) {
    return usd::crateStorableText(name);
}

// Yields the key for the table of used names. An invalid parent gives the empty path, under which
// the constructor also enters the root's name, so a prototype made at the stage root cannot take
// the name of the root itself.
usd::ScenePath parentPathOf(const usd::Prim& parent) {
    return parent.valid() ? parent.path() : usd::ScenePath();
}

// Encodes each channel on its own, or passes the colour through when the export stays linear.
// Linear 0.5 comes out as about 0.735.
std::array<float, 3> encoded(const morvane::Vec3& colour, bool srgb) {
    std::array<float, 3> result{colour.x, colour.y, colour.z};
    if (srgb)
        for (float& channel : result)
            channel = encodeSrgb(channel);
    return result;
}

usd::Value vec3Value(const std::array<float, 3>& values) {
    return usd::Vec3f{{values[0], values[1], values[2]}};
}

/// The root's conversion from the application's metres and Z up to the file's unit and axis.
usd::Matrix4d rootMatrix(double metersPerUnit, bool yUp) {
    // Lengths are in metres, so the scale is the inverse of the unit's size: with 0.01 metres per
    // unit, s is 100 and one metre becomes 100 units.
    const double s = 1.0 / metersPerUnit;
    usd::Matrix4d matrix = usd::Matrix4d::identity();
    if (!yUp) {
        for (int k = 0; k < 3; ++k)
            matrix[k][k] = s;
        return matrix;
    }
    // USD multiplies row vectors from the left, so each row says where one source axis goes: X
    // stays, Y goes to -Z and Z goes to Y. With s = 100 the point (1, 2, 3) becomes (100, 300,
    // -200). The minus sign keeps this a rotation; without it the geometry would be mirrored.
    matrix[0] = {s, 0, 0, 0};
    matrix[1] = {0, 0, -s, 0};
    matrix[2] = {0, s, 0, 0};
    return matrix;
}

// Picks the formats whose stage gets up-axis metadata. For the others the axis conversion shows
// only in the root's matrix.
bool writesUpAxis(FileFormat format) {
    return format == FileFormat::fbx || format == FileFormat::usd || format == FileFormat::usda ||
           format == FileFormat::usdz || format == FileFormat::usdc;
}

/// Whether the prim keeps what it is when an Xform references it: an Xform, or a prim without a type.
bool standsUnderAnXform(const usd::Prim& prim) {
    // A type that cannot be read counts as unsuitable, which sends the scene down the route of a
    // separate typeless child, where the referenced type is kept whatever it is.
    const auto type = prim.typeName();
    return type && (type->view().empty() || *type == xformType);
}

// Overwrites the colour in place and leaves the rest of the mesh alone. The mesh must already have
// the attribute, which createMesh checks before it calls.
void repaint(ExportMesh& mesh, const std::array<float, 3>& colour) {
    const veltrix::AttributeId id = mesh.get_attribute_id("displayColor");
    // Generic because it serves both the indexed attribute's value table and a plain attribute.
    // The values lie flat, row after row: with 4 channels and 8 values the rows start at 0 and 4,
    // entries 0-2 and 4-6 are painted, and the fourth channel at 3 and 7 keeps its value. The
    // bound on row + channels stops before an incomplete last row.
    auto paint = [&](auto& attribute) {
        const size_t channels = attribute.get_num_channels();
        auto values = attribute.ref_all();
        for (size_t row = 0; row + channels <= values.size(); row += channels)
            for (size_t c = 0; c < std::min<size_t>(3, channels); ++c)
                values[row + c] = colour[c];
    };
    // Has to precede the typed access below, which asks for the attribute as float.
    if (!mesh.is_attribute_type<float>(id)) {
        morvane::logSevere("Attribute displayColor holds no float values; its colours stay");
        return;
    }
    // For an indexed attribute it is enough to paint the shared values; the indices stay as they
    // are and now all lead to the same colour.
    if (mesh.is_attribute_indexed(id))
        paint(mesh.ref_indexed_attribute<float>(id).values());
    else
        paint(mesh.ref_attribute<float>(id));
}

} // namespace

// The linear segment near zero also takes negative input, so pow never sees a negative base.
// Nothing is clamped: a channel above 1 stays above 1, as an emissive colour may need.
float encodeSrgb(float linear) {
    if (linear < 0.0031308f) return 12.92f * linear;
    return 1.055f * std::pow(linear, 0.41666666f) - 0.055f;
}

// The name is made valid before it is made unique, because different names can turn into the same
// identifier: "a b" and "a-b" both become a_b, and the second is then numbered. The other order
// would let them collide.
std::string uniquePrimName(std::string_view name, std::unordered_set<std::string>& used) {
    return uniquifyName(usd::makeValidIdentifier(name), used);
}

// Each call uses up a name, so call it once per prim and keep the token; a second call with the
// same arguments returns a numbered one. The set for a parent comes into being on its first use.
usd::Token uniqueChildName(std::string_view name, const usd::ScenePath& parent, UsedChildNames& used) {
    return usd::Token(uniquePrimName(name, used[parent.text()]));
}

// Must agree with parentPathOf on what an invalid parent means: the prim lands at the stage root,
// while its name is recorded under the empty path.
usd::ScenePath childPath(usd::Token name, const usd::Prim& parent) {
    return (parent.valid() ? parent.path() : usd::ScenePath::absoluteRoot()).appendChild(name);
}

// Copies element by element without transposing, as both sides are read row by row: values[row * 4
// + column], so the translation sits at indices 12 to 14. The floats widen to double.
usd::Matrix4d poseMatrix(const morvane::Pose& pose) {
    const morvane::Mat4 matrix = pose.toMatrix();
    usd::Matrix4d result;
    const float* values = matrix.data();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result[row][column] = values[row * 4 + column];
    return result;
}

// An export without a chosen unit is written in metres.
double exportMetersPerUnit(const ExportOptions& options) {
    return metersPerUnit(options.unit.value_or(Unit::Meters), 1.0);
}

void setCustomLayerData(usd::Stage& stage, const ExportOptions& options) {
    if (!options.customLayerData || options.customLayerData->empty()) return;
    // Starts from what the layer already holds, so that other keys survive; a key that is also in
    // the options takes the options' value.
    usd::Dictionary data = stage.rootLayer()->customLayerData();
    if (options.customLayerData)
        for (const auto& [key, value] : *options.customLayerData) {
            // Whatever is not text is taken as a float list; std::get would throw for another
            // alternative, so a new kind of metadata value needs a branch of its own here.
            if (const auto* text = std::get_if<std::string>(&value))
                data[key] = usd::Value(*text);
            else
                data[key] = usd::Value::array(std::get<std::vector<float>>(value));
        }
    stage.rootLayer()->setCustomLayerData(std::move(data));
}

// An identity pose returns before anything is touched, so the prim's existing ops stay in force.
// Otherwise the order is rebuilt as the pose followed by the earlier ops: [rotate, scale] becomes
// [transform, rotate, scale]. USD applies the last op to the points first, so the pose acts on the
// already transformed prim.
void setXformFromPose(const morvane::Pose& pose, const usd::Prim& prim) {
    if (pose == morvane::Pose::identity()) return;
    usd::Xformable xformable(prim);
    // Read before the order is cleared, since afterwards the earlier ops could no longer be
    // listed. On a prim with a reference, an order written here is stronger than the referenced
    // one and would hide its ops if they were not carried over.
    auto remembered = xformable.orderedOps();
    if (!xformable.clearOrder()) {
        morvane::logSevere("Cannot clear the transform ops of {}", prim.path().text());
        return;
    }
    auto op = xformable.addTransformOp();
    if (!op) {
        morvane::logSevere("Cannot add a transform op to {}: {}", prim.path().text(), op.error());
        return;
    }
    (void)op->set(poseMatrix(pose));
    // The pose's op goes first, and an earlier op of the same name is not listed a second time.
    std::vector<usd::XformOp> order = {*op};
    if (remembered)
        for (const usd::XformOp& old : *remembered)
            if (old.opName() != op->opName()) order.push_back(old);
    (void)xformable.setOrder(order);
}

// The forced axis conventions are written into the builder's own copy of the options, so the
// caller's options do not change, and they must be settled before the switch that reads them. An
// unset file format counts as usd.
UsdStageBuilder::UsdStageBuilder(std::string_view rootName, const ExportOptions& exportOptions)
    : options(exportOptions) {
    const FileFormat format = options.fileFormat.value_or(FileFormat::usd);
    if (format == FileFormat::glb || format == FileFormat::gltf || format == FileFormat::obj)
        options.axisConvention = AxisConvention::ForceYUp_XRight_mZForward;
    else if (format == FileFormat::stl)
        options.axisConvention = AxisConvention::ForceZUp_XRight_YForward;

    // Entered under the empty path, the key for prims at the stage root, so that later prims made
    // there get a different name.
    const usd::Token rootToken = uniqueChildName(rootName, usd::ScenePath(), usedChildNames);
    stage = usd::Stage::createInMemory();
    const double metres = exportMetersPerUnit(options);
    usd::setStageMetersPerUnit(*stage, metres);
    bool yUp = false;
    switch (options.axisConvention.value_or(AxisConvention::Auto)) {
        case AxisConvention::Auto:
        case AxisConvention::ForceZUp_XRight_YForward:
            if (writesUpAxis(format)) usd::setStageUpAxis(*stage, usd::Token("Z"));
            break;
        case AxisConvention::ForceYUp_XRight_mZForward:
            yUp = true;
            if (writesUpAxis(format)) usd::setStageUpAxis(*stage, usd::Token("Y"));
            break;
        // Only a set option can get here, because an unset one reads as Auto, so the dereference
        // holds. The stage then gets no up axis and the matrix keeps Z up.
        default: morvane::logWarning("Unsupported axis convention {}", *options.axisConvention); break;
    }
    const morvane::BuildInfo& build = morvane::BuildInfo::current();
    stage->setMetadata(usd::fieldNames().documentation, std::string("Created with Orvel Castrelle 3D Formwell - ") +
                                                            build.semanticVersion + (build.isBeta ? "(Beta)" : ""));

    usd::Prim root = stage->definePrim(usd::ScenePath::absoluteRoot().appendChild(rootToken), xformType);
    (void)root.setDisplayName(displayNameOf(rootName));
    // References to this stage that name no prim resolve to the default prim, and createGroup
    // falls back to it when it is given no valid parent.
    stage->setDefaultPrim(root);
    (void)root.setKind(usd::Token("assembly"));
    morvane::logInfo("Created usd root and default prim at: {}", root.path().text());
    setCustomLayerData(*stage, options);
    materialScope = stage->definePrim(root.path().appendChild(materialScopeName), scopeType);
    // A scene node of that name becomes a group of its own beside the Scope, not one with it.
    usedChildNames[root.path().text()].insert(materialScopeName.str());

    // A single op on the root converts everything beneath it, so meshes, groups and poses are
    // written in metres with Z up and must not be converted themselves. Prototypes at the stage
    // root lie outside it and are converted once, through the instances placed under the root.
    auto op = usd::Xformable(root).addTransformOp();
    if (op) (void)op->set(rootMatrix(metres, yUp));
}

// The Xform is defined first and the Mesh inside it, so that a transform, a material binding or a
// reference can address the pair as one prim. Callers must check the result for validity before
// they use it as a parent or target.
usd::Prim UsdStageBuilder::createMesh(const ExportMesh& mesh, std::string_view name, const usd::Prim& parent,
                                      PrimRole role, std::optional<std::array<float, 3>> overrideColor,
                                      std::string_view placementName) {
    const std::string_view shownName = placementName.empty() ? name : placementName;
    const usd::Token xformName = uniqueChildName(shownName, parentPathOf(parent), usedChildNames);
    const usd::ScenePath xformPath = childPath(xformName, parent);
    morvane::logInfo("Creating mesh at: {}", xformPath.text());
    usd::Prim xform = stage->definePrim(xformPath, xformType);
    if (!xform.valid()) {
        morvane::logSevere("Error while exporting one of the meshes: {}", xformName.str());
        return {};
    }
    (void)xform.setDisplayName(displayNameOf(shownName));
    // The Xform's path is new, so no sibling has claimed a name there yet and the Mesh gets the
    // plain identifier.
    const usd::Token meshName = uniqueChildName(name, xformPath, usedChildNames);
    usd::Mesh usdMesh = usd::Mesh::define(*stage, xformPath.appendChild(meshName));
    (void)usdMesh.prim().setDisplayName(displayNameOf(name));

    bool written = false;
    if (overrideColor && options.colorFormat.value_or(ColorFormat::None) != ColorFormat::None) {
        // Painted on a copy because the caller's mesh is const and may be written again with
        // another material's colour. When the attribute is absent, the error is logged and the
        // mesh is still written, without the override.
        ExportMesh copy = mesh;
        if (copy.has_attribute("displayColor"))
            repaint(copy, *overrideColor);
        else
            morvane::logSevere(
                "Attribute {} not found, but was expected because requested export colorFormat is not "
                "meshio::ColorFormat::None and we requested an override using the material color",
                "displayColor");
        written = veltrix::usd::veltrix_to_usd(copy, usdMesh);
    } else {
        written = veltrix::usd::veltrix_to_usd(mesh, usdMesh);
    }
    if (!written) {
        morvane::logSevere("Error while converting veltrix mesh to usd mesh: {}", xformName.str());
        return {};
    }
    // Comes last because composition leaves out what lies below an inactive prim; the Mesh has to
    // be defined and filled before that.
    if (role == PrimRole::Prototype) (void)xform.setActive(false);
    return xform;
}

// No geometry is copied: the stage only refers to the scene's root layer by its identifier, so
// that identifier must still lead to the layer when the references are composed or flattened.
usd::Prim UsdStageBuilder::exportScene(const usd::Stage& scene, std::string_view name, const usd::Prim& parent,
                                       PrimRole role, std::string_view placementName) {
    const std::string identifier = scene.rootLayer()->identifier();
    const std::string_view shownName = placementName.empty() ? name : placementName;
    const usd::Token token = uniqueChildName(shownName, parentPathOf(parent), usedChildNames);
    const usd::ScenePath path = childPath(token, parent);
    morvane::logInfo("Exporting scene at: {}; {}", path.text(), identifier);
    // The scene's layer as it stands in memory, with the edits made to it for this export.
    stage->useLayer(scene.rootLayer());
    usd::Prim xform = stage->definePrim(path, xformType);
    (void)xform.setDisplayName(displayNameOf(shownName));
    // The root prims of one scene have distinct names and the Xform above them is new, so the
    // names are used as they are. The child is defined without a type, which lets the referenced
    // prim's type show.
    const auto referenceInChild = [&](const usd::Prim& root) {
        usd::Prim child = stage->definePrim(path.appendChild(root.name()));
        (void)child.addReference(usd::Reference{.assetPath = identifier, .primPath = root.path()});
    };
    // A reference without a prim path means the layer's default prim. Where there is none, each
    // root prim has to be referenced by its own path.
    if (!scene.hasDefaultPrim()) {
        for (const usd::Prim& root : *scene.pseudoRoot().children())
            referenceInChild(root);
    } else if (standsUnderAnXform(scene.defaultPrim())) {
        (void)xform.addReference(usd::Reference{.assetPath = identifier});
    } else {
        // The Xform's own type is stronger than the referenced prim's: a Mesh referenced by it would come out as an
        // Xform holding points, which no reader takes for a mesh. A typeless child keeps the prim's type.
        referenceInChild(scene.defaultPrim());
    }
    if (role == PrimRole::Prototype) (void)xform.setActive(false);
    return xform;
}

// The name is looked up under the parent actually used, after the fallback, so a group without a
// valid parent is still unique among the children it joins.
usd::Prim UsdStageBuilder::createGroup(std::string_view name, const morvane::Pose& pose, const usd::Prim& parent) {
    usd::Prim under = parent;
    if (!under.valid()) under = stage->defaultPrim().valid() ? stage->defaultPrim() : stage->pseudoRoot();
    const usd::Token token = uniqueChildName(name, under.path(), usedChildNames);
    usd::Prim group = stage->definePrim(under.path().appendChild(token), xformType);
    (void)group.setDisplayName(displayNameOf(name));
    morvane::logInfo("creating group {}", group.path().text());
    setXformFromPose(pose, group);
    return group;
}

// The reference has no asset path, so it points within this stage. The prototype's inactive state
// would come through that reference, so the instance states its own active opinion, which is
// stronger; without it the instance would vanish along with its prototype. The parent must be
// valid, as its path is used directly.
usd::Prim UsdStageBuilder::addMeshInstance(const usd::Prim& target, const morvane::Pose& pose, std::string_view name,
                                           const usd::Prim& parent) {
    const usd::Token token = uniqueChildName(name, parent.path(), usedChildNames);
    const usd::ScenePath path = parent.path().appendChild(token);
    morvane::logInfo("Adding mesh instance: {}, target: {}", path.text(), target.path().text());
    usd::Prim instance = stage->definePrim(path, xformType);
    (void)instance.setDisplayName(displayNameOf(name));
    (void)instance.setInstanceable(true);
    (void)instance.addReference(usd::Reference{.primPath = target.path()});
    (void)instance.setActive(true);
    // Set after the reference is added, so that ops which the prototype brings in are seen and
    // kept behind the pose.
    setXformFromPose(pose, instance);
    return instance;
}

// Builds a surface shader with constant inputs, adds a primvar reader if a colour comes from the
// mesh, and connects the shader to the material's surface output. The returned colour and flag
// tell the caller whether meshes with this material should be repainted through createMesh.
ExportedMaterial UsdStageBuilder::exportMaterial(const ExportMaterial& material, const usd::Prim& parent) {
    const usd::Prim& under = parent.valid() ? parent : materialScope;
    const usd::Token token = uniqueChildName(material.name, parentPathOf(under), usedChildNames);
    ExportedMaterial result;
    result.material = usd::Material::define(*stage, childPath(token, under));
    (void)result.material.prim().setDisplayName(displayNameOf(material.name));

    usd::Shader surface = usd::Shader::define(*stage, result.material.prim().path().appendChild("PreviewSurface"));
    (void)surface.setShaderId(usd::Token("UsdPreviewSurface"));
    // Applies to diffuse and emissive alike. The override colour is taken from the encoded
    // diffuse, so repainted meshes match the shader's input.
    const bool srgb = options.colorEncoding.value_or(ColorEncoding::Linear) == ColorEncoding::SRGB;
    const std::array<float, 3> diffuse = encoded(material.diffuse, srgb);
    const std::array<float, 3> emissive = encoded(material.emissive, srgb);
    auto diffuseInput = surface.createInput("diffuseColor", float3Type);
    if (diffuseInput) (void)diffuseInput->set(vec3Value(diffuse));
    auto emissiveInput = surface.createInput("emissiveColor", float3Type);
    if (emissiveInput) (void)emissiveInput->set(vec3Value(emissive));
    for (const auto& [input, value] : {std::pair{"metallic", material.metallic},
                                       std::pair{"roughness", material.roughness}, std::pair{"ior", material.ior}})
        if (auto created = surface.createInput(input, floatType)) (void)created->set(value);

    const PaintedColour painted = material.paintedColour;
    if (painted != PaintedColour::None) {
        // Reads the same displayColor that repaint writes. Once an input is connected, the
        // connection takes precedence over the constant set on it above.
        usd::Shader reader = usd::Shader::define(*stage, result.material.prim().path().appendChild("paintedColor"));
        (void)reader.setShaderId(usd::Token("UsdPrimvarReader_float3"));
        if (auto varname = reader.createInput("varname", stringType)) (void)varname->set(std::string("displayColor"));
        auto output = reader.createOutput("result", color3fType);
        // A role that names neither input keeps its reader, fed by nothing.
        auto* target = painted == PaintedColour::Diffuse    ? &diffuseInput
                       : painted == PaintedColour::Emissive ? &emissiveInput
                                                            : nullptr;
        // Three checks are needed: the reader's output was created, a target was chosen, and that
        // input itself was created.
        if (output && target && *target) (void)usd::connectToSource(**target, *output);
    }
    // Without this link the shader would exist below the material but have no effect on what is
    // bound to it.
    auto surfaceOutput = surface.createOutput("surface", tokenType);
    auto materialOutput = result.material.createSurfaceOutput();
    if (surfaceOutput && materialOutput) (void)usd::connectToSource(*materialOutput, *surfaceOutput);
    result.overrideColor = diffuse;
    // A material with a painted colour takes it from the mesh, so overwriting displayColor would
    // destroy the very colours it reads.
    result.hasOverrideColor = painted == PaintedColour::None;
    return result;
}

bool bindMaterial(const usd::Material& material, const usd::Prim& prim) {
    if (!material.prim().valid()) {
        morvane::logSevere("Attempting to bind an invalid material");
        return false;
    }
    if (!prim.valid()) {
        morvane::logSevere("Attempting to bind a material to an invalid prim");
        return false;
    }
    usd::MaterialBinding binding(prim);
    // The binding schema is applied before the relationship is written; if applying fails, the
    // bind is not attempted.
    if (!binding.apply() || !binding.bind(material)) {
        morvane::logSevere("Error while assigning material to usd mesh: {}", prim.path().text());
        return false;
    }
    return true;
}

} // namespace meshio
