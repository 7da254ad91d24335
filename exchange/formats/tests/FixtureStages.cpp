/*
 * Builds in-memory USD stages for the tests from plain mesh arrays, so that the expected sizes and
 * materials are known in advance. The mesh builders fill a MeshData without touching a stage;
 * defineMesh then authors it as a prim, and defineMaterial and bind give it a look. Geometry and
 * paint meet in the primvar name displayColor, which defineMesh writes and a painted material
 * reads. fixtureScene combines these steps and states its world box and volume as constants, so a
 * change to its geometry must change them too.
 */
#include "exchange/formats/tests/FixtureStages.h"

#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"

namespace formats::testing {
namespace {

// The parse result is dereferenced directly, so the text has to be a type name that the parser
// knows.
usd::ValueTypeName typeNamed(const char* text) {
    return *usd::ValueTypeName::parse(text);
}

} // namespace

// The bits of a point's index pick its corner: bit 0 takes x from max, bit 1 takes y and bit 2
// takes z, so point 5 (binary 101) is (max x, min y, max z). The face table relies on this
// numbering. Each component of min must be below that of max, or the stored normals no longer
// point outward.
MeshData boxMesh(usd::Vec3f min, usd::Vec3f max) {
    MeshData mesh;
    for (int i = 0; i < 8; ++i)
        mesh.points.push_back({{(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]}});
    // Counter-clockwise seen from outside.
    const std::int32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Runs parallel to the faces, so the two tables must be reordered together. Face 4, {0, 4, 6,
    // 2}, holds the points with bit 0 clear, which is the min x side, hence (-1, 0, 0).
    const usd::Vec3f normals[6] = {{{0, 0, -1}}, {{0, 0, 1}}, {{0, -1, 0}}, {{0, 1, 0}}, {{-1, 0, 0}}, {{1, 0, 0}}};
    const usd::Vec2f uvs[4] = {{{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}};
    // The corner arrays grow in step with the indices: 6 * 4 = 24 entries over 8 points, which is
    // what the faceVarying interpolation in defineMesh requires.
    for (int f = 0; f < 6; ++f) {
        mesh.counts.push_back(4);
        for (int k = 0; k < 4; ++k) {
            mesh.indices.push_back(faces[f][k]);
            mesh.cornerNormals.push_back(normals[f]);
            mesh.cornerUvs.push_back(uvs[k]);
        }
    }
    // One colour per point, by the same index bits: point 5 gets (0.9, 0.2, 0.7). All eight
    // differ, so points that swap colours can be told apart.
    for (int i = 0; i < 8; ++i)
        mesh.vertexColors.push_back({{(i & 1) ? 0.9f : 0.1f, (i & 2) ? 0.8f : 0.2f, (i & 4) ? 0.7f : 0.3f}});
    return mesh;
}

MeshData octahedronMesh() {
    MeshData mesh;
    mesh.points = {{{1, 0, 0}}, {{-1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}, {{0, 0, 1}}, {{0, 0, -1}}};
    // The first triple, 0 2 4, joins +x, +y and +z and faces (1, 1, 1), away from the origin. The
    // 24 indices make up the eight counts of 3 below; normals, UVs and colours stay empty, so
    // defineMesh authors none.
    mesh.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    mesh.counts.assign(8, 3);
    return mesh;
}

std::shared_ptr<usd::Stage> emptyStage(double metersPerUnit, char upAxis) {
    auto stage = usd::Stage::createInMemory();
    usd::setStageMetersPerUnit(*stage, metersPerUnit);
    usd::setStageUpAxis(*stage, usd::Token(std::string(1, upAxis)));
    return stage;
}

usd::Prim defineMesh(usd::Stage& stage, const std::string& path, const MeshData& data) {
    const usd::ScenePath scenePath(path);
    // Walks from the nearest parent up to the root and fills only the gaps. A parent that is
    // already there keeps its type, as the class prim /Prototypes/PaintedBox does in fixtureScene.
    for (usd::ScenePath parent = scenePath.parent(); !parent.isAbsoluteRoot(); parent = parent.parent())
        if (!stage.primAt(parent).valid()) stage.definePrim(parent, usd::Token("Xform"));
    usd::Mesh mesh = usd::Mesh::define(stage, scenePath);
    (void)mesh.createPoints()->set(usd::Value::array(data.points));
    (void)mesh.createFaceVertexCounts()->set(usd::Value::array(data.counts));
    (void)mesh.createFaceVertexIndices()->set(usd::Value::array(data.indices));
    usd::PrimvarsApi primvars(mesh.prim());
    if (!data.cornerNormals.empty()) {
        (void)mesh.createNormals()->set(usd::Value::array(data.cornerNormals));
        (void)mesh.setNormalsInterpolation(usd::Token("faceVarying"));
    }
    if (!data.vertexColors.empty())
        (void)primvars.createPrimvar("displayColor", typeNamed("color3f[]"), usd::Token("vertex"))
            ->set(usd::Value::array(data.vertexColors));
    if (!data.cornerUvs.empty())
        (void)primvars.createPrimvar("st", typeNamed("texCoord2f[]"), usd::Token("faceVarying"))
            ->set(usd::Value::array(data.cornerUvs));
    return mesh.prim();
}

void setTransform(const usd::Prim& prim, const usd::Matrix4d& matrix) {
    auto op = usd::Xformable(prim).addTransformOp();
    (void)op->set(matrix);
}

usd::Prim defineMaterial(usd::Stage& stage, const std::string& path, usd::Vec3f diffuse, bool painted,
                         const std::string& paintedInput, usd::Vec3f emissive) {
    usd::Material material = usd::Material::define(stage, usd::ScenePath(path));
    usd::Shader surface = usd::Shader::define(stage, material.prim().path().appendChild("PreviewSurface"));
    (void)surface.setShaderId(usd::Token("UsdPreviewSurface"));
    auto diffuseInput = surface.createInput("diffuseColor", typeNamed("color3f"));
    (void)diffuseInput->set(diffuse);
    auto emissiveInput = surface.createInput("emissiveColor", typeNamed("color3f"));
    (void)emissiveInput->set(emissive);
    (void)surface.createInput("roughness", typeNamed("float"))->set(0.4f);
    // The connection goes on top of the plain value set above, which stays authored on the input.
    // Any paintedInput other than "emissiveColor" selects the diffuse input.
    if (painted) {
        usd::Shader reader = usd::Shader::define(stage, material.prim().path().appendChild("paintedColor"));
        (void)reader.setShaderId(usd::Token("UsdPrimvarReader_float3"));
        (void)reader.createInput("varname", typeNamed("string"))->set(std::string("displayColor"));
        (void)usd::connectToSource(paintedInput == "emissiveColor" ? *emissiveInput : *diffuseInput,
                                   *reader.createOutput("result", typeNamed("color3f")));
    }
    (void)usd::connectToSource(*material.createSurfaceOutput(), *surface.createOutput("surface", typeNamed("token")));
    return material.prim();
}

void bind(const usd::Prim& material, const usd::Prim& prim) {
    usd::MaterialBinding binding(prim);
    (void)binding.apply();
    (void)binding.bind(usd::Material(material));
}

Fixture fixtureScene(char upAxis) {
    Fixture fixture;
    fixture.stage = emptyStage(0.01, upAxis);
    usd::Stage& stage = *fixture.stage;
    const usd::Prim plain = defineMaterial(stage, "/Root/Materials/Plain", {{0.2f, 0.4f, 0.8f}}, false);

    // The shared mesh lives in a class, which is not drawn itself; each instance references it. Its material lives
    // inside it, as the binding's target must for the reference to carry it.
    stage.createClassPrim(usd::ScenePath("/Prototypes/PaintedBox"));
    const usd::Prim painted = defineMaterial(stage, "/Prototypes/PaintedBox/Painted", {{1, 1, 1}}, true);
    const usd::Prim box = defineMesh(stage, "/Prototypes/PaintedBox/Box", boxMesh({{0, 0, 0}}, {{10, 10, 10}}));
    bind(painted, box);
    stage.definePrim(usd::ScenePath("/Root"), usd::Token("Xform"));
    const usd::Prim group = stage.definePrim(usd::ScenePath("/Root/Group"), usd::Token("Xform"));
    setTransform(group, usd::translationMatrix({{0, 0, 5}}));
    for (const auto& [name, x] : {std::pair{"InstanceA", 0.0}, std::pair{"InstanceB", 20.0}}) {
        const usd::Prim instance =
            stage.definePrim(usd::ScenePath(std::string("/Root/Group/") + name), usd::Token("Xform"));
        (void)instance.addReference(usd::Reference{.primPath = usd::ScenePath("/Prototypes/PaintedBox")});
        (void)instance.setInstanceable(true);
        setTransform(instance, usd::translationMatrix({{x, 0, 0}}));
    }

    // 10 by 20 by 30 units, used twice below. Without vertex colours these boxes have no
    // displayColor, unlike the painted ones.
    MeshData quads = boxMesh({{40, 0, 0}}, {{50, 20, 30}});
    quads.vertexColors.clear();
    bind(plain, defineMesh(stage, "/Root/Remeshed", quads));
    const usd::Prim mirror = stage.definePrim(usd::ScenePath("/Root/Mirror"), usd::Token("Xform"));
    // Negating x gives the matrix a negative determinant: the copy spans x -50 to -40, and its
    // faces turn inside out unless the winding is reversed with it.
    setTransform(mirror, usd::scaleMatrix({{-1, 1, 1}}));
    bind(plain, defineMesh(stage, "/Root/Mirror/Remeshed", quads));

    // The mirrored box sets min x and the plain one sets the maximum. The instances lie inside:
    // their cubes span z 5 to 15 through the group's offset, and x 0 to 10 and 20 to 30.
    fixture.worldMin = {{-50, 0, 0}};
    fixture.worldMax = {{50, 20, 30}};
    // Two painted cubes of 10 * 10 * 10 = 1000 and two boxes of 10 * 20 * 30 = 6000, 14000 cubic
    // units in all.
    fixture.volume = 2 * 1000.0 + 2 * 6000.0;
    return fixture;
}

} // namespace formats::testing
