/*
 * Evaluates height projections for a set of vertices on the GPU and returns one list of values per
 * projection, in the order given. Each projection gets its own buffers and dispatch, but all share
 * one command context, one submission and one wait. The source buffer holds a header followed by
 * the vertices. The results are written to a second buffer and copied to a third, which the CPU
 * reads once the fence has passed.
 */
#include "sculpt/render/SculptHeightProjector.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {
namespace {

using SurfaceDeformation::HeightProjection;

constexpr const char* kProjectionTechnique = "SurfaceTextureProjection";
constexpr uint32_t kVerticesPerGroup = 64;

/// A vertex as the program reads it, after the header.
struct ProjectedVertex {
    // The two vectors lie without a gap, 24 bytes per record; the buffer's size and the writes in
    // `project` both count on that.
    Vec3 position;
    Vec3 normal;
};
static_assert(sizeof(ProjectedVertex) == 24);

/// The values of one projection on the GPU, and where they are copied for the CPU.
struct ProjectionBuffers {
    Buffer source;
    Buffer destination;
    Buffer readBack;
};

} // namespace

// The technique is only requested here. Its result is taken by the first call of `project`, which
// also handles a missing one.
SculptHeightProjector::SculptHeightProjector(RenderDevice& device, std::shared_ptr<const Texture> height)
    : m_device(device),
      m_height(std::move(height)),
      m_request(device.programRegistry().loadComputeTechnique(kProjectionTechnique)),
      m_sourceSlot(device.storageBufferSlot("b_srcSurfaceTextureProjection")),
      m_destinationSlot(device.storageBufferSlot("b_dstSurfaceTextureProjection")),
      m_heightSlot(device.textureSlot("height")) {}

std::vector<std::vector<float>> SculptHeightProjector::project(std::span<const HeightProjection> projections,
                                                               std::span<const ColoredVertex> vertices,
                                                               std::span<const Vec3> normals) {
    // Held until the function returns, the wait for the GPU included. It also guards `m_resolved`
    // and `m_program`.
    const std::lock_guard lock(m_mutex);
    // Only the first call takes the program from the future. Later calls reuse `m_program` even
    // when it is null, so a missing technique is logged once.
    if (!std::exchange(m_resolved, true)) {
        m_program = m_request.get();
        if (!m_program) logSevere("The technique {} is missing: brush alphas are not applied", kProjectionTechnique);
    }
    // Past this line `count` is at least 1, which the group count below needs: 0 - 1 would wrap
    // around.
    if (!m_program || !m_height || vertices.empty() || projections.empty()) return {};

    const size_t count = vertices.size();
    const uint64_t sourceBytes = sizeof(HeightProjection) + count * sizeof(ProjectedVertex);
    const uint64_t valueBytes = count * sizeof(float);
    // Rounds up, so that a partly filled last group still runs: 64 vertices take one group, 65
    // take two.
    const auto groups = uint32_t((count - 1) / kVerticesPerGroup + 1);

    auto context = m_device.beginComputeContext("surface texture projection");
    std::vector<ProjectionBuffers> buffers;
    // Keeps the elements in place during the loop, as the context is handed pointers to their
    // buffers.
    buffers.reserve(projections.size());
    for (const HeightProjection& projection : projections) {
        ProjectionBuffers& pass = buffers.emplace_back(ProjectionBuffers{
            .source = Buffer(
                m_device, {.kind = BufferKind::ShaderStorage, .size = sourceBytes, .flags = BufferFlags::HostVisible}),
            .destination = Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = valueBytes}),
            .readBack = Buffer(m_device,
                               {.kind = BufferKind::ShaderStorage, .size = valueBytes, .flags = BufferFlags::ReadBack}),
        });
        // One failed allocation gives up the whole call: nothing is submitted and the caller gets
        // no values for any projection.
        if (pass.source.empty() || pass.destination.empty() || pass.readBack.empty()) return {};

        HeightProjection header = projection;
        // Set on a copy, whatever the caller had there, so that the header agrees with the records
        // written after it.
        header.vertexCount = uint32_t(count);
        std::byte* out = pass.source.mapped();
        std::memcpy(out, &header, sizeof(header));
        auto* records = reinterpret_cast<ProjectedVertex*>(out + sizeof(header));
        // `normals` may be shorter than `vertices`, or empty; the vertices beyond its end get +Z.
        for (size_t v = 0; v < count; ++v)
            records[v] = {vertices[v].position, v < normals.size() ? normals[v] : Vec3(0, 0, 1)};

        context->bindBuffer(m_sourceSlot, &pass.source);
        context->bindBuffer(m_destinationSlot, &pass.destination);
        context->bindTexture(m_heightSlot, m_height.get());
        context->setProgram(m_program);
        context->dispatch(groups);
    }
    // The copies must see what the dispatches wrote. One barrier serves them all, since each pass
    // writes only its own destination.
    context->barrier();
    for (const ProjectionBuffers& pass : buffers)
        context->copyBuffer(pass.destination, pass.readBack, 0, 0, valueBytes);
    context->barrier();
    // The submission is queued first, so that no lock of the device is held while this thread waits.
    const std::shared_ptr<Fence> fence = m_device.submit(std::move(context));
    // The wait comes before the mapped values are read, and it also keeps the local buffers alive
    // until the GPU has finished with them.
    fence->wait();

    std::vector<std::vector<float>> values;
    values.reserve(buffers.size());
    for (const ProjectionBuffers& pass : buffers) {
        const std::span<const float> mapped = pass.readBack.mappedAs<const float>();
        // Copied out, because the mapped memory goes away with the buffers on return.
        values.emplace_back(mapped.begin(), mapped.begin() + ptrdiff_t(count));
    }
    return values;
}

} // namespace morvane
