/*
 * Turns a USD material into an engine material and tells the mesh which primvar holds its vertex
 * colours. The conversion looks in the cache first, then follows the surface output to its shader
 * and reads the inputs over a set of start values. For the diffuse colour it tries a texture, then
 * a primvar reader, then a constant, and stops at the first that is found. Inputs that cannot be
 * read leave the start values in place, so a bad texture costs a warning and not the material. The
 * cache and the primvar name belong to the caller and are updated as materials are converted.
 */
#include "exchange/meshio/UsdMaterialImport.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/gpu/Texture.h"
#include "engine/image/DdsFile.h"
#include "engine/image/ImageFile.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/UsdStageExport.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/Package.h"

namespace meshio {

using morvane::DefaultMaterial;
using morvane::DefaultMaterialParams;
using morvane::Material;
using morvane::ResRef;

namespace {

/// The parameters that a preview-surface material starts from before its inputs are read.
DefaultMaterialParams importStartParams(bool doubleSided) {
    DefaultMaterialParams params;
    params.doubleSided = doubleSided;
    params.diffuseColor = {1, 1, 1, 0};
    params.emissiveColor = {0, 0, 0, 1};
    params.roughness = 0.87f;
    params.metallic = 0;
    return params;
}

// The sRGB transfer curve undone for one channel: 0.5 becomes about 0.214, while 0.04 takes the
// linear part and becomes about 0.0031. Negative values take the linear part too, so pow never
// gets a negative base here.
float decodeSrgb(float c) {
    return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

/// The value authored on the attribute itself, whatever it is connected to.
std::optional<usd::Value> authoredValue(const usd::Attribute& attribute) {
    // An invalid attribute, a failed read and an empty value all come out as no value, so callers
    // have one case to test.
    if (!attribute.valid()) return std::nullopt;
    auto value = attribute.get();
    if (!value || value->kind() == usd::ValueKind::Empty) return std::nullopt;
    return *value;
}

// Only a value held as Vec3f counts; nothing is converted from other types.
std::optional<usd::Vec3f> colorOf(const std::optional<usd::Value>& value) {
    const usd::Vec3f* color = value ? value->get<usd::Vec3f>() : nullptr;
    if (!color) return std::nullopt;
    return *color;
}

/// A colour of the file as the material holds it: linear, and opaque in its fourth value.
morvane::color4 materialColor(const usd::Vec3f& read, const ImportOptions& options) {
    // Works on a copy, so the caller can still log the colour as the file gives it. With sRGB
    // expected, (0.5, 0, 1) becomes about (0.214, 0, 1, 1); with any other encoding the three
    // channels pass unchanged.
    usd::Vec3f linear = read;
    if (options.expectedColorEncoding == ColorEncoding::SRGB)
        for (float& c : linear.v)
            c = decodeSrgb(c);
    return {linear[0], linear[1], linear[2], 1};
}

/// Only a constant of the input itself: a number that comes through a connection is not read.
std::optional<float> readFloat(const usd::Attribute& input) {
    // A double is narrowed to float; a value of any other type counts as none, and the caller then
    // keeps its start value.
    auto value = authoredValue(input);
    const float* number = value ? value->get<float>() : nullptr;
    if (number) return *number;
    const double* wide = value ? value->get<double>() : nullptr;
    if (wide) return static_cast<float>(*wide);
    return std::nullopt;
}

bool isReadableInput(const usd::Attribute& input) {
    return input.valid() && usd::isShadingInput(input);
}

/// Whether the texture loaders, which go by the extension, can decode the bytes of a packaged image.
bool decodesAsTexture(std::string_view extension, std::span<const std::byte> bytes) {
    // Expects the extension without its dot, in any case. An unknown or empty extension falls
    // through to the general image decoder.
    const std::string lower = morvane::toLower(extension);
    if (lower == "exr" || lower == "hdr") return morvane::decodeFloatImage(bytes).ok();
    if (lower == "dds") return !morvane::decodeDds(bytes).empty();
    return !morvane::decodeImage(bytes).empty();
}

// Sets both texture references from the same path, or neither. Every failure returns early with
// the parameters untouched.
void loadDiffuseTexture(const std::string& resolved, std::string_view indent, DefaultMaterialParams& params) {
    // A plain file splits into itself and no member.
    const usd::PackagePath split = usd::splitPackagePath(resolved);
    if (!split.member.empty()) {
        // A package member is not a file of its own, so its bytes are read, checked and registered
        // in memory under a path that the resource manager can take.
        const usd::Bytes bytes = readUsdAsset(resolved);
        if (bytes.empty()) {
            morvane::logWarning("{}Error reading texture size: {}.", indent, resolved);
            return;
        }
        std::string extension = std::filesystem::path(split.member).extension().string();
        // The path library keeps the leading dot, which the decoder check does not expect:
        // "wood.PNG" gives ".PNG" and then "PNG".
        if (!extension.empty()) extension.erase(0, 1);
        // The decoded image is thrown away; decoding here only keeps undecodable bytes from being
        // registered.
        if (!decodesAsTexture(extension, bytes.span())) {
            morvane::logWarning("{}Error reading texture content: {}.", indent, resolved);
            return;
        }
        const morvane::Path memory =
            morvane::InMemoryFile::registerAsset(extension, std::vector<std::byte>(bytes.begin(), bytes.end()));
        if (morvane::ResMan* resources = morvane::ResMan::instance()) {
            params.diffuseTexture = resources->getRef<morvane::Texture>(memory);
            params.diffuseCpuTexture = resources->getRef<morvane::CpuTexture>(memory);
        }
        return;
    }
    const morvane::Path file(morvane::PathRoot::RawExternal, resolved);
    // The resolver hands out regular files only, so a FIFO or a device never reaches the loaders.
    if (!usd::resolveAssetPath(resolved, "").empty()) {
        if (morvane::ResMan* resources = morvane::ResMan::instance()) {
            params.diffuseTexture = resources->getRef<morvane::Texture>(file);
            params.diffuseCpuTexture = resources->getRef<morvane::CpuTexture>(file);
        }
        return;
    }
    morvane::logWarning("{}Texture not found: {}", indent, file);
}

} // namespace

ResRef<Material> whiteDefaultMaterial() {
    DefaultMaterialParams params = importStartParams(false);
    return morvane::makeMaterialRef(std::make_unique<DefaultMaterial>(params), "whiteDefaultMaterial");
}

std::optional<usd::Value> readInputValue(const usd::Attribute& input) {
    auto source = usd::connectedSource(input);
    usd::Attribute attribute = input;
    // With a connected source, the input's own constant is not used as a fallback: a source
    // without the named input, or with no value on it, gives none.
    if (source && *source) {
        const usd::ConnectedSource& connected = **source;
        attribute = connected.source.attribute("inputs:" + connected.sourceName.str());
    }
    return authoredValue(attribute);
}

std::string texturePathOfInput(const usd::Attribute& input) {
    auto source = usd::connectedSource(input);
    // The node's shader id is not checked; what counts is that its "file" input holds an asset
    // path.
    if (!source || !*source) return {};
    // The file may itself come from an input of the material, as shared texture nodes are written.
    const std::optional<usd::Value> value = readInputValue((*source)->source.attribute("inputs:file"));
    const usd::AssetPath* asset = value ? value->get<usd::AssetPath>() : nullptr;
    if (!asset) return {};
    if (asset->resolved.empty()) {
        morvane::logWarning("Could not resolve texture path: {}", asset->authored);
        // An empty result sends the diffuse colour on to the primvar reader and then the constant.
        return {};
    }
    return asset->resolved;
}

std::string primvarNameOfInput(const usd::Attribute& input) {
    auto source = usd::connectedSource(input);
    if (!source || !*source) return {};
    const usd::Shader reader((*source)->source);
    auto id = reader.shaderId();
    if (!id || id->view() != "UsdPrimvarReader_float3") return {};
    // Stays in force when "varname" is missing, has no value or holds something other than a
    // string.
    std::string name = "displayColor";
    const usd::Attribute varname = reader.input("varname");
    if (isReadableInput(varname))
        if (auto value = readInputValue(varname))
            if (const std::string* text = value->get<std::string>()) name = *text;
    return name;
}

ResRef<Material> materialFromUsdShade(const usd::Material& material, std::string_view indent, bool doubleSided,
                                      const ResRef<Material>& inherited, MaterialCache& cache,
                                      const ImportOptions& options, std::string& colorPrimvar) {
    if (!material.valid()) return inherited;
    // Sidedness is part of the key because it is stored in the material: "/Looks/Red" makes
    // separate entries ending in 0 and 1. The colour encoding is not, so one cache must serve only
    // one set of options.
    const std::string key = material.prim().path().text() + "+doubleSided:" + (doubleSided ? "1" : "0");
    if (auto found = cache.find(key); found != cache.end()) {
        // An empty name means that no reader was found, and the caller's own name then stands.
        if (!found->second.colorPrimvar.empty()) colorPrimvar = found->second.colorPrimvar;
        return found->second.material;
    }
    ResRef<Material> result = inherited;
    // Kept apart from the caller's name so that the cache records only what this material itself
    // asks for.
    std::string readerPrimvar;

    auto connections = material.surfaceOutput().connections();
    if (connections && !connections->empty()) {
        // Only the first connection counts; a shader without an id is treated as unsupported.
        const usd::Shader shader(material.prim().stage()->primAt(connections->front().primPath()));
        auto id = shader.shaderId();
        const std::string shaderId = id ? id->str() : std::string();
        if (shaderId != "UsdPreviewSurface") {
            morvane::logWarning("{}Found unsupported shader: {}", indent, shaderId);
        } else {
            DefaultMaterialParams params = importStartParams(doubleSided);
            if (const usd::Attribute diffuse = shader.input("diffuseColor"); isReadableInput(diffuse)) {
                // A non-empty path settles the choice: if that texture then fails to load, the
                // diffuse colour stays at its white start value.
                if (const std::string texture = texturePathOfInput(diffuse); !texture.empty()) {
                    loadDiffuseTexture(texture, indent, params);
                } else if (std::string primvar = primvarNameOfInput(diffuse); !primvar.empty()) {
                    readerPrimvar = std::move(primvar);
                } else if (auto color = colorOf(readInputValue(diffuse))) {
                    params.diffuseColor = materialColor(*color, options);
                    morvane::logDebug("{}Found diffuse color on material {}: {} {} {}", indent, key, (*color)[0],
                                      (*color)[1], (*color)[2]);
                }
            }
            if (const usd::Attribute metallic = shader.input("metallic"); isReadableInput(metallic)) {
                if (auto value = readFloat(metallic)) params.metallic = *value;
                morvane::logDebug("{}Found metallic on material {}: {}", indent, key, params.metallic);
            }
            if (const usd::Attribute roughness = shader.input("roughness"); isReadableInput(roughness)) {
                if (auto value = readFloat(roughness)) params.roughness = *value;
                morvane::logDebug("{}Found roughness on material {}: {}", indent, key, params.roughness);
            }
            // Unlike diffuse, a texture is not looked for, and the constant is taken only from the
            // input itself, not through a connection.
            if (const usd::Attribute emissive = shader.input("emissiveColor"); isReadableInput(emissive)) {
                if (std::string primvar = primvarNameOfInput(emissive); !primvar.empty()) {
                    // One name serves the whole material, so the emissive reader replaces one
                    // found behind diffuse.
                    readerPrimvar = std::move(primvar);
                    params.emissiveColor = {1, 1, 1, 0};
                } else if (auto color = colorOf(authoredValue(emissive))) {
                    params.emissiveColor = materialColor(*color, options);
                    morvane::logDebug("{}Found emissive color on material {}: {} {} {}", indent, key, (*color)[0],
                                      (*color)[1], (*color)[2]);
                }
            }
            result = morvane::makeMaterialRef(std::make_unique<DefaultMaterial>(params), key);
        }
    }
    // Must come before the name is moved into the cache entry.
    if (!readerPrimvar.empty()) colorPrimvar = readerPrimvar;
    // Unsupported materials are stored as well, so their warning is logged once per key and not
    // for each mesh.
    cache[key] = CachedMaterial{.material = result, .colorPrimvar = std::move(readerPrimvar)};
    return result;
}

} // namespace meshio
