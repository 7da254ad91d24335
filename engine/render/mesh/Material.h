#pragma once

#include <string>

#include "engine/gpu/program/ProgramOptions.h"
#include "engine/math/Color.h"
#include "engine/math/Vec.h"
#include "engine/reflect/RTTIObject.h"
#include "engine/resource/ResRef.h"
#include "engine/shader/ShaderBranch.h"

namespace morvane {

class ComputeCommandContext;
class CpuTexture;
class Texture;

/// How the submeshes that use it are drawn. Materials are resources of the type "Material", read from ".material"
/// files or built in code; any thread may build one, the main thread binds them.
class Material : public RTTIObject {
    MORVANE_RTTI_OBJECT(Material, RTTIObject);

    /// Additive materials count as transparent, unless they are effects.
    bool isTransparent() const { return transparent || (additive && !effect); }
    bool isAdditive() const { return additive; }
    bool isUnlit() const { return unlit; }
    bool isAlphaTest() const { return alphaTest; }
    bool isEffect() const { return effect; }
    bool isDepth() const { return depth; }
    bool isDoubleSided() const { return doubleSided; }
    /// The technique that draws it.
    std::string shaderName() const { return shader.empty() ? "Mesh" : shader; }

    virtual void bindTextures(ComputeCommandContext& context) const = 0;
    /// The branches that the material's own textures call for.
    virtual BranchMask permutationFlags() const = 0;
    virtual void bindUniforms(ComputeCommandContext& context) const = 0;
    /// What the material adds to the defines that select its technique's program: nothing, unless a kind of material
    /// asks for more.
    virtual void addDefines(ProgramDefines& defines) const {}

    bool transparent = false;
    bool additive = false;
    bool unlit = false;
    bool alphaTest = false;
    bool effect = false;
    /// Writes depth.
    bool depth = true;
    /// Only code sets it: files do not store it.
    bool doubleSided = false;
    /// Empty for "Mesh".
    std::string shader;
};

/// The block "Uniform_MeshMaterial"; data/shaders/render/Mesh.glfx is its twin.
struct MeshMaterialUniforms {
    color4 diffuseColor;
    color4 emissiveColor;
    Vec2 textureTiling;
    Vec2 unused0;
    uint32_t additive = 0;
    uint32_t unused1 = 0;
    uint32_t alphaTest = 0;
    uint32_t unused2 = 0;
    int32_t prismelIndex = 0;
    float roughness = 0;
    float metallic = 0;
    uint32_t unused3 = 0;
};
static_assert(sizeof(MeshMaterialUniforms) == 80);

struct DefaultMaterialParams {
    bool transparent = false;
    bool additive = false;
    bool unlit = false;
    bool alphaTest = false;
    bool effect = false;
    bool depth = true;
    bool doubleSided = false;
    /// Both are linear.
    color4 diffuseColor = {1, 1, 1, 1};
    color4 emissiveColor = {0, 0, 0, 1};
    float roughness = 0.87f;
    float metallic = 0;
    Vec2 textureTiling = {1, 1};
    ResRef<Texture> diffuseTexture;
    ResRef<CpuTexture> diffuseCpuTexture;
    ResRef<Texture> controlTexture;
    ResRef<Texture> normalTexture;
    int32_t prismelIndex = 0;
};

/// The material of every mesh: colours, surface values and three textures, which stay loaded while it lives.
class DefaultMaterial : public Material {
    MORVANE_RTTI_OBJECT(DefaultMaterial, Material);

    DefaultMaterial();
    explicit DefaultMaterial(const DefaultMaterialParams& params);

    void bindTextures(ComputeCommandContext& context) const override;
    /// The normal map's branch, for a lit material that has one.
    BranchMask permutationFlags() const override;
    void bindUniforms(ComputeCommandContext& context) const override;
    MeshMaterialUniforms uniforms() const;

    Vec2 textureTiling = {1, 1};
    color4 diffuseColor = {1, 1, 1, 1};
    color4 emissiveColor = {0, 0, 0, 1};
    float roughness = 0.87f;
    float metallic = 0;
    RefCountedResRef<Texture> diffuseTexture;
    /// The same image in memory, for converting meshes to volumes. It is never bound.
    RefCountedResRef<CpuTexture> diffuseCpuTexture;
    RefCountedResRef<Texture> controlTexture;
    RefCountedResRef<Texture> normalTexture;
    int32_t prismelIndex = 0;

private:
    void lookUpSlots();

    int m_diffuseSlot = -1;
    int m_controlSlot = -1;
    int m_normalSlot = -1;
    int m_uniformSlot = -1;
};

/// The material that ships as "materials/white".
ResRef<Material> whiteMaterial();

std::unique_ptr<DefaultMaterial> makeTexturedDefaultMaterial(const ResRef<Texture>& texture,
                                                             const ResRef<CpuTexture>& cpuTexture);
/// Hands the material to the resource manager, under a name that only memory knows. Empty, with a warning, when there
/// is no resource manager.
ResRef<Material> makeMaterialRef(std::unique_ptr<DefaultMaterial> material, std::string_view name);
/// A white material that shows an image, under the name "DiffuseTextureMaterial".
ResRef<Material> makeDiffuseTextureMaterial(const Path& image);

} // namespace morvane
