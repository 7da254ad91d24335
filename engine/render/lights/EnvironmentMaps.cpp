/*
 * Chooses a frame's irradiance and specular maps and hands them to the shaders.
 * requestEnvironmentMaps writes two references into the frame and EnvironmentBinding reads them
 * from there, so the request has to run before the bind. The type of the loaded texture, not its
 * path, decides whether a map goes out as a cube or as a flat image.
 */
#include "engine/render/lights/EnvironmentMaps.h"

#include "engine/gpu/RenderDevice.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/resource/ResMan.h"

namespace morvane {
namespace {

bool isMapOfType(const ResRef<Texture>& map, TextureType type) {
    const Texture* texture = map.get();
    return texture && texture->type() == type;
}

// Hands back the held reference while its path still matches, so an unchanged frame asks the
// resource manager for nothing. Without a manager the result is an empty reference.
ResRef<Texture> mapAt(const Path& path, const ResRef<Texture>& held) {
    if (!held.empty() && held.path() == path) return held;
    ResMan* resources = ResMan::instance();
    return resources ? resources->getRef<Texture>(path) : ResRef<Texture>();
}

} // namespace

Path defaultIrradianceMap() {
    return defaultIblDirectory() / "Studio 06_irradiance.DDS";
}

Path defaultSpecularMap() {
    return defaultIblDirectory() / "Studio 06_specular.DDS";
}

void requestEnvironmentMaps(RenderFrameInfo& frame) {
    const auto request = [&frame](const Path& irradiance, const Path& specular) {
        frame.irradianceEnvironment = mapAt(irradiance, frame.irradianceEnvironment);
        frame.specularEnvironment = mapAt(specular, frame.specularEnvironment);
        const auto isUsable = [](const ResRef<Texture>& map) { return !map.empty() && !map.hasFailed(); };
        return isUsable(frame.irradianceEnvironment) && isUsable(frame.specularEnvironment);
    };
    const Path& irradiance = frame.studioLighting.irradianceCubemap;
    const Path& specular = frame.studioLighting.specularCubemap;
    const bool named = irradiance.isValid() && specular.isValid();
    // The pair is replaced as a whole: if either named map is empty or has failed, the second
    // request overwrites both.
    if (!named || !request(irradiance, specular)) request(defaultIrradianceMap(), defaultSpecularMap());
}

bool isLatLongMap(const ResRef<Texture>& map) {
    return isMapOfType(map, TextureType::k2d);
}

EnvironmentBinding::EnvironmentBinding(const RenderDevice& device)
    : m_specular{device.textureSlot("ibl_specular"), device.textureSlot("ibl_specularLatLong")},
      m_irradiance{device.textureSlot("ibl_irradiance"), device.textureSlot("ibl_irradianceLatLong")} {}

void EnvironmentBinding::bind(ComputeCommandContext& context, const RenderFrameInfo& frame) const {
    m_specular.bind(context, frame.specularEnvironment);
    m_irradiance.bind(context, frame.irradianceEnvironment);
}

void EnvironmentBinding::Slots::bind(ComputeCommandContext& context, const ResRef<Texture>& map) const {
    const RenderDevice& device = context.device();
    // Both slots are filled on each call. The one that does not match the map's type gets a
    // default texture, and while no texture is loaded both do.
    context.bindTexture(cube, isMapOfType(map, TextureType::kCubeMap) ? map.get() : &device.defaultCubeTexture());
    context.bindTexture(latLong, isLatLongMap(map) ? map.get() : &device.defaultBlackTexture());
}

} // namespace morvane
