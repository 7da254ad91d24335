#pragma once

#include <memory>
#include <mutex>

#include "engine/core/async/Future.h"
#include "engine/gpu/Texture.h"
#include "sculpt/ops/deform/HeightProjector.h"

namespace morvane {

class ComputeProgram;
class RenderDevice;

/// Projects a brush alpha onto region meshes with a compute pass, and waits for the values on the calling thread. The
/// layers of one dab may call it from several threads at once: their passes take turns.
class SculptHeightProjector final : public SurfaceDeformation::HeightProjector {
public:
    /// `height` is sampled through its first channel, repeating.
    SculptHeightProjector(RenderDevice& device, std::shared_ptr<const Texture> height);

    /// Empty when the technique is missing: the dab then has no alpha.
    std::vector<std::vector<float>> project(std::span<const SurfaceDeformation::HeightProjection> projections,
                                            std::span<const ColoredVertex> vertices,
                                            std::span<const Vec3> normals) override;

private:
    std::mutex m_mutex;
    RenderDevice& m_device;
    std::shared_ptr<const Texture> m_height;
    Future<const ComputeProgram*> m_request;
    const ComputeProgram* m_program = nullptr;
    bool m_resolved = false;
    int m_sourceSlot = -1;
    int m_destinationSlot = -1;
    int m_heightSlot = -1;
};

} // namespace morvane
