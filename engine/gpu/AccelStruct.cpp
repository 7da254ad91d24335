#include "engine/gpu/AccelStruct.h"

#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/gpu/CopyCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/UploadMemory.h"
#include "engine/mesh/BoxHierarchy.h"

namespace morvane {
namespace {

/// The head, the nodes, the leaves and the instance records, one after another.
std::shared_ptr<AccelStruct> upload(CopyCommandContext& context, BufferKind kind, const BoxHierarchy& hierarchy,
                                    std::span<const AccelStruct::Instance> instances, std::shared_ptr<AccelStruct> into,
                                    Buffer& buffer) {
    const uint64_t nodesOffset = sizeof(AccelStruct::Head);
    const uint64_t leavesOffset = nodesOffset + hierarchy.nodes().size_bytes();
    const uint64_t instancesOffset = leavesOffset + hierarchy.leaves().size_bytes();
    const uint64_t size = instancesOffset + instances.size_bytes();
    buffer = Buffer(context.device(), {.kind = kind, .size = size});
    if (buffer.empty()) {
        logSevere("No memory for an acceleration structure of {} KiB", size >> 10);
        return nullptr;
    }
    const uint64_t base = buffer.deviceAddress();
    const AccelStruct::Head head{.address = base,
                                 .nodes = base + nodesOffset,
                                 .leaves = base + leavesOffset,
                                 .instances = instances.empty() ? 0 : base + instancesOffset,
                                 .nodeCount = static_cast<uint32_t>(hierarchy.nodes().size()),
                                 .leafCount = static_cast<uint32_t>(hierarchy.leaves().size())};
    // The parts go straight into the staging memory that the copy reads.
    const auto staging = context.device().uploadMemory().allocateStaging(size);
    if (!staging) {
        logSevere("No staging memory for an acceleration structure of {} KiB", size >> 10);
        return nullptr;
    }
    std::byte* bytes = staging->bytes();
    std::memcpy(bytes, &head, sizeof(head));
    std::memcpy(bytes + nodesOffset, hierarchy.nodes().data(), hierarchy.nodes().size_bytes());
    std::memcpy(bytes + leavesOffset, hierarchy.leaves().data(), hierarchy.leaves().size_bytes());
    if (!instances.empty()) std::memcpy(bytes + instancesOffset, instances.data(), instances.size_bytes());
    context.keepAlive(staging);
    context.copyBuffer(*staging->buffer, buffer, staging->offset(), 0, size);
    return into;
}

} // namespace

std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context, std::span<const Aabb3f> boxes) {
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    if (hierarchy.empty()) return nullptr;
    auto structure = std::make_shared<AccelStruct>();
    structure->m_primitiveCount = static_cast<uint32_t>(boxes.size());
    structure->m_bounds = hierarchy.bounds();
    return upload(context, BufferKind::BLAS, hierarchy, {}, structure, structure->m_buffer);
}

std::shared_ptr<const AccelStruct> buildTopLevel(CopyCommandContext& context,
                                                 std::span<const std::shared_ptr<const AccelStruct>> bottomLevels,
                                                 std::span<const Mat4> worldFromObject,
                                                 std::span<const uint32_t> customIndices) {
    constexpr uint32_t kCustomIndexMask = 0xFFFFFF;
    std::vector<AccelStruct::Instance> instances;
    std::vector<Aabb3f> worldBoxes;
    for (size_t i = 0; i < bottomLevels.size(); ++i) {
        const std::shared_ptr<const AccelStruct>& bottom = bottomLevels[i];
        if (!bottom) continue;
        context.keepAlive(std::static_pointer_cast<const void>(bottom));
        instances.push_back({.worldFromObject = worldFromObject[i],
                             .objectFromWorld = inverse(worldFromObject[i]),
                             .customIndex = customIndices[i] & kCustomIndexMask,
                             .bottomLevel = bottom->deviceAddress()});
        Aabb3f box = Aabb3f::empty();
        const Aabb3f& local = bottom->bounds();
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                             (corner & 4) ? local.max.z : local.min.z);
            box.extend(transformPoint(worldFromObject[i], point));
        }
        worldBoxes.push_back(box);
    }
    const BoxHierarchy hierarchy = BoxHierarchy::build(worldBoxes);
    if (hierarchy.empty()) return nullptr;
    auto structure = std::make_shared<AccelStruct>();
    structure->m_primitiveCount = static_cast<uint32_t>(instances.size());
    structure->m_bounds = hierarchy.bounds();
    return upload(context, BufferKind::TLAS, hierarchy, instances, structure, structure->m_buffer);
}

} // namespace morvane
