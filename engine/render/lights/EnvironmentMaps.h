#pragma once

#include "engine/resource/ResRef.h"

namespace morvane {

class ComputeCommandContext;
class RenderDevice;
class Texture;
struct RenderFrameInfo;

/// The images that ship with the program.
Path defaultIrradianceMap();
Path defaultSpecularMap();

/// Requests the two maps that `frame.studioLighting` names, unless the frame holds them. The shipped pair stands in
/// while it names none, and for a pair of which one has failed to load.
void requestEnvironmentMaps(RenderFrameInfo& frame);

/// False for a cube map, and while nothing is loaded.
bool isLatLongMap(const ResRef<Texture>& map);

/// Binds a frame's environment for data/shaders/render/Environment.inl.
class EnvironmentBinding {
public:
    explicit EnvironmentBinding(const RenderDevice& device);

    void bind(ComputeCommandContext& context, const RenderFrameInfo& frame) const;

private:
    struct Slots {
        int cube;
        int latLong;

        void bind(ComputeCommandContext& context, const ResRef<Texture>& map) const;
    };

    Slots m_specular;
    Slots m_irradiance;
};

} // namespace morvane
