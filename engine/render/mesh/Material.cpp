/*
 * Describes materials to reflection, registers their resource type and turns a DefaultMaterial
 * into shader input. The constructors look up the device's slots once; a draw then asks
 * permutationFlags for shader branches and calls bindTextures and bindUniforms, which use those
 * slots. Materials come from a file through loadMaterialFile or from code through makeMaterialRef,
 * and other code refers to them through a ResRef.
 */
#include "engine/render/mesh/Material.h"

#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/VertexTypeSystem.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/ReflectedResource.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResRefCodec.h"

namespace morvane {

MORVANE_REFLECT(Material, "Material") {
    using Self = Material;
    // Material has pure virtual methods, so it cannot be instantiated; a concrete kind such as
    // DefaultMaterial has to be.
    type.noFactory();
    type.value("Shader", &Self::shader);
    type.value("Transparent", &Self::transparent);
    type.value("Additive", &Self::additive);
    type.value("Unlit", &Self::unlit);
    type.value("Effect", &Self::effect);
    type.value("Depth", &Self::depth);
    type.value("AlphaTest", &Self::alphaTest);
}

MORVANE_REFLECT(DefaultMaterial, "DefaultMaterial") {
    using Self = DefaultMaterial;
    type.value("TextureTiling", &Self::textureTiling);
    type.value("DiffuseColor", &Self::diffuseColor);
    type.value("EmissiveColor", &Self::emissiveColor);
    type.value("Roughness", &Self::roughness);
    type.value("Metallic", &Self::metallic);
    type.value("DiffuseTexture", &Self::diffuseTexture);
    type.value("DiffuseCpuTexture", &Self::diffuseCpuTexture);
    type.value("ControlTexture", &Self::controlTexture);
    type.value("NormalTexture", &Self::normalTexture);
    type.value("PrismelIndex", &Self::prismelIndex);
}

namespace {

const DependsOn<DefaultMaterial, RenderDeviceSystem> dependsOn;
const Uses<DefaultMaterial, VertexTypeSystem> uses;

constexpr std::string_view kDiffuseTextureMaterialName = "DiffuseTextureMaterial";

using MaterialManager = RTTIResourceManager<Material, kCurrentArchiveVersion>;

/// A damaged file gives no material, and the submeshes that name it are not drawn.
std::unique_ptr<Material> loadMaterialFile(const Path& path, const Cancellable& cancellable) {
    std::unique_ptr<Material> material = MaterialManager::load(path, cancellable);
    // A cancelled load gives null as well, which says nothing about the file, so it is not
    // reported as damage.
    if (!material && !cancellable.isCancelled()) logWarning("The material {} is damaged", path.toString());
    return material;
}

const ResourceTypeRegistration registration{[](ResMan& resources) {
    resources.registerResourceType<Material>(
        {.name = "Material", .async = false, .manager = std::make_shared<MaterialManager>()}, {".material"},
        loadMaterialFile);
}};

// The result is never null: an empty reference, or one whose texture is not there yet, gives the
// fallback, which is asked for anew at each bind.
const Texture* loadedOr(const ResRef<Texture>& texture, const Texture& fallback) {
    const Texture* loaded = texture.get();
    return loaded ? loaded : &fallback;
}

} // namespace

DefaultMaterial::DefaultMaterial() {
    lookUpSlots();
}

DefaultMaterial::DefaultMaterial(const DefaultMaterialParams& params)
    : textureTiling(params.textureTiling),
      diffuseColor(params.diffuseColor),
      emissiveColor(params.emissiveColor),
      roughness(params.roughness),
      metallic(params.metallic),
      diffuseTexture(params.diffuseTexture),
      diffuseCpuTexture(params.diffuseCpuTexture),
      controlTexture(params.controlTexture),
      normalTexture(params.normalTexture),
      prismelIndex(params.prismelIndex) {
    // These fields belong to the base class, which a derived class's initialiser list cannot name,
    // so they are assigned in the body.
    transparent = params.transparent;
    additive = params.additive;
    unlit = params.unlit;
    alphaTest = params.alphaTest;
    effect = params.effect;
    depth = params.depth;
    doubleSided = params.doubleSided;
    lookUpSlots();
}

void DefaultMaterial::lookUpSlots() {
    // Without a device the slots stay at -1, so a material can still be built and its values read.
    // Only the constructors call this, so a material that is to be bound must be built once the
    // device exists.
    if (!gRenderDevice) return;
    m_diffuseSlot = gRenderDevice->textureSlot("diffuse");
    m_controlSlot = gRenderDevice->textureSlot("control");
    m_normalSlot = gRenderDevice->textureSlot("normal");
    m_uniformSlot = gRenderDevice->uniformBufferSlot("Uniform_MeshMaterial");
}

void DefaultMaterial::bindTextures(ComputeCommandContext& context) const {
    const RenderDevice& device = context.device();
    context.bindTexture(m_diffuseSlot, loadedOr(diffuseTexture, device.defaultWhiteTexture()));
    context.bindTexture(m_controlSlot, loadedOr(controlTexture, device.defaultWhiteTexture()));
    // The normal map falls back to black, the other two to white. permutationFlags tests the same
    // reference, so while the fallback is bound the normal map's branch is off.
    context.bindTexture(m_normalSlot, loadedOr(normalTexture, device.defaultBlackTexture()));
}

BranchMask DefaultMaterial::permutationFlags() const {
    // Depends on whether the texture is loaded now, not on whether one is named, so the answer can
    // change between frames as the map arrives.
    return !isUnlit() && normalTexture.get() ? branchMask(ShaderBranch::NormalMap) : 0;
}

MeshMaterialUniforms DefaultMaterial::uniforms() const {
    // The flags go over as 0 or 1, since the block holds 32-bit integers where the material holds
    // bools. The unused words are not named here and keep their defaults; they hold the later
    // fields at their offsets.
    return {.diffuseColor = diffuseColor,
            .emissiveColor = emissiveColor,
            .textureTiling = textureTiling,
            .additive = isAdditive(),
            .alphaTest = isAlphaTest(),
            .prismelIndex = prismelIndex,
            .roughness = roughness,
            .metallic = metallic};
}

void DefaultMaterial::bindUniforms(ComputeCommandContext& context) const {
    context.setUniforms(m_uniformSlot, uniforms());
}

ResRef<Material> whiteMaterial() {
    return ResRef<Material>("materials/white");
}

std::unique_ptr<DefaultMaterial> makeTexturedDefaultMaterial(const ResRef<Texture>& texture,
                                                             const ResRef<CpuTexture>& cpuTexture) {
    return std::make_unique<DefaultMaterial>(
        DefaultMaterialParams{.diffuseTexture = texture, .diffuseCpuTexture = cpuTexture});
}

ResRef<Material> makeMaterialRef(std::unique_ptr<DefaultMaterial> material, std::string_view name) {
    ResMan* resources = ResMan::instance();
    if (!resources) {
        logWarning("No resource manager to hold the material {}: its surfaces are drawn white", name);
        // The material is destroyed on return, because the caller has already given up its
        // ownership.
        return {};
    }
    // Converted to the base type first, because resources of this kind are registered as Material.
    return resources->adopt<Material>(std::unique_ptr<Material>(std::move(material)), name);
}

ResRef<Material> makeDiffuseTextureMaterial(const Path& image) {
    ResMan* resources = ResMan::instance();
    // Both references are made from the same path: one for drawing, one for reading the pixels on
    // the CPU. Without a manager both are empty, and makeMaterialRef then warns and returns an
    // empty reference.
    const ResRef<Texture> texture = resources ? resources->getRef<Texture>(image) : ResRef<Texture>();
    const ResRef<CpuTexture> cpuTexture = resources ? resources->getRef<CpuTexture>(image) : ResRef<CpuTexture>();
    return makeMaterialRef(makeTexturedDefaultMaterial(texture, cpuTexture), kDiffuseTextureMaterialName);
}

} // namespace morvane
