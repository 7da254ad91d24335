#include "engine/gpu/AccelStruct.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/Assert.h"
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

constexpr uint64_t kSlotBytes = sizeof(BoxHierarchyNode);
static_assert(sizeof(BoxHierarchyLeaf) == kSlotBytes);

/// The tree over the parts walks down to a part's root and on through the part.
constexpr BoxHierarchy::Limits kPartLimits{.maxDepth = BoxPart::kMaxPartDepth};
constexpr BoxHierarchy::Limits kTreeLimits{.maxLeafBoxes = 1,
                                           .maxDepth = BoxHierarchy::kMaxDepth - BoxPart::kMaxPartDepth};

/// A part's nodes but the root, then its leaves, from slot `first`: the links of `node` as they stand there.
BoxHierarchyNode placedNode(BoxHierarchyNode node, uint64_t first, uint64_t nodeCount) {
    node.first = static_cast<uint32_t>(node.count == 0 ? first + node.first - 1 : first + (nodeCount - 1) + node.first);
    return node;
}

} // namespace

std::shared_ptr<BoxPartStore> BoxPartStore::create(RenderDevice& device, uint64_t slots, uint64_t primitives) {
    auto store = std::make_shared<BoxPartStore>(device, slots, primitives);
    if (store->m_buffer.empty()) {
        logSevere("No memory for the subtrees of {} boxes", slots);
        return nullptr;
    }
    return store;
}

BoxPartStore::BoxPartStore(RenderDevice& device, uint64_t slots, uint64_t primitives)
    : m_buffer(device, {.kind = BufferKind::BLAS, .size = std::max<uint64_t>(slots, 1) * kSlotBytes}),
      m_slots(slots, "box subtrees"),
      m_primitives(primitives, "box numbers") {}

std::shared_ptr<const BoxPart> BoxPart::build(std::span<const Aabb3f> boxes) {
    BoxHierarchy built = BoxHierarchy::build(boxes, kPartLimits);
    if (built.empty()) return nullptr;
    auto part = std::make_shared<BoxPart>();
    part->m_primitiveCount = static_cast<uint32_t>(boxes.size());
    part->m_slotCount = static_cast<uint32_t>(built.nodes().size() - 1 + built.leaves().size());
    part->m_depth = built.depth();
    part->m_bounds = built.bounds();
    part->m_built = std::move(built);
    return part;
}

std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context,
                                                    const std::shared_ptr<BoxPartStore>& store,
                                                    std::span<const std::shared_ptr<const BoxPart>> parts) {
    std::vector<const BoxPart*> present;
    std::vector<Aabb3f> bounds;
    for (const std::shared_ptr<const BoxPart>& part : parts) {
        if (!part) continue;
        MORVANE_ASSERT(!part->placed() || part->m_store == store);
        present.push_back(part.get());
        bounds.push_back(part->bounds());
    }
    const BoxHierarchy tree = BoxHierarchy::build(bounds, kTreeLimits);
    if (tree.empty()) return nullptr;

    // The new parts take their places in the order given, all or none.
    std::vector<const BoxPart*> placing;
    const auto unplace = [&] {
        for (const BoxPart* part : placing) {
            part->m_slots.reset();
            part->m_primitives.reset();
        }
    };
    auto structure = std::make_shared<AccelStruct>();
    bool roomy = true;
    for (const BoxPart* part : present) {
        if (part->placed()) continue;
        placing.push_back(part);
        part->m_slots = store->m_slots.allocate(part->m_slotCount);
        part->m_primitives = store->m_primitives.allocate(part->m_primitiveCount);
        roomy = part->m_slots && part->m_primitives;
        if (!roomy) break;
    }
    if (roomy) structure->m_treeSlots = store->m_slots.allocate(tree.nodes().size());
    if (!structure->m_treeSlots) {
        unplace();
        return nullptr;
    }

    // The new parts' records, then the tree's nodes, then the head, one after another in the staging memory.
    uint64_t partBytes = 0;
    for (const BoxPart* part : placing)
        partBytes += part->m_slotCount * kSlotBytes;
    const uint64_t treeOffset = partBytes;
    const uint64_t headOffset = treeOffset + tree.nodes().size_bytes();
    const uint64_t stagingSize = headOffset + sizeof(AccelStruct::Head);
    structure->m_buffer = Buffer(context.device(), {.kind = BufferKind::BLAS, .size = sizeof(AccelStruct::Head)});
    const auto staging = context.device().uploadMemory().allocateStaging(stagingSize);
    if (structure->m_buffer.empty() || !staging) {
        logSevere("No memory for an acceleration structure of {} KiB", stagingSize >> 10);
        unplace();
        return nullptr;
    }
    std::byte* bytes = staging->bytes();
    std::vector<BufferCopyRegion> regions;
    uint64_t written = 0;
    for (const BoxPart* part : placing) {
        part->m_store = store;
        const BoxHierarchy& built = part->m_built;
        const uint64_t first = part->m_slots->offset;
        const uint64_t nodeCount = built.nodes().size();
        auto* records = reinterpret_cast<BoxHierarchyNode*>(bytes + written);
        for (uint64_t i = 1; i < nodeCount; ++i)
            records[i - 1] = placedNode(built.nodes()[i], first, nodeCount);
        auto* leaves = reinterpret_cast<BoxHierarchyLeaf*>(records + (nodeCount - 1));
        const uint32_t firstPrimitive = part->firstPrimitive();
        for (size_t i = 0; i < built.leaves().size(); ++i) {
            leaves[i] = built.leaves()[i];
            leaves[i].primitive += firstPrimitive;
        }
        part->m_root = placedNode(built.nodes()[0], first, nodeCount);
        // Parts placed one after another go up in one copy.
        const uint64_t size = part->m_slotCount * kSlotBytes;
        if (!regions.empty() && regions.back().destinationOffset + regions.back().size == first * kSlotBytes)
            regions.back().size += size;
        else
            regions.push_back(
                {.sourceOffset = staging->offset() + written, .destinationOffset = first * kSlotBytes, .size = size});
        written += size;
        part->m_built = {};
    }

    // The tree's leaves hold one part each, and take the place of its root.
    const uint64_t treeFirst = structure->m_treeSlots->offset;
    auto* treeNodes = reinterpret_cast<BoxHierarchyNode*>(bytes + treeOffset);
    uint32_t partDepth = 0;
    for (size_t i = 0; i < tree.nodes().size(); ++i) {
        BoxHierarchyNode node = tree.nodes()[i];
        if (node.count == 0) {
            node.first += static_cast<uint32_t>(treeFirst);
        } else {
            const BoxPart& part = *present[tree.leaves()[node.first].primitive];
            node = part.m_root;
            partDepth = std::max(partDepth, part.m_depth);
        }
        treeNodes[i] = node;
    }
    MORVANE_ASSERT(tree.depth() - 1 + partDepth < BoxHierarchy::kMaxDepth);
    regions.push_back({.sourceOffset = staging->offset() + treeOffset,
                       .destinationOffset = treeFirst * kSlotBytes,
                       .size = tree.nodes().size_bytes()});

    const uint64_t base = store->m_buffer.deviceAddress();
    const AccelStruct::Head head{.address = structure->m_buffer.deviceAddress(),
                                 .nodes = base,
                                 .leaves = base,
                                 .nodeCount = static_cast<uint32_t>(store->capacity()),
                                 .leafCount = static_cast<uint32_t>(store->capacity()),
                                 .root = static_cast<uint32_t>(treeFirst)};
    std::memcpy(bytes + headOffset, &head, sizeof(head));
    context.keepAlive(staging);
    context.copyBufferRegions(*staging->buffer, store->m_buffer, regions);
    context.copyBuffer(*staging->buffer, structure->m_buffer, staging->offset() + headOffset, 0, sizeof(head));

    uint32_t primitives = 0;
    for (const BoxPart* part : present)
        primitives += part->m_primitiveCount;
    structure->m_primitiveCount = primitives;
    structure->m_bounds = tree.bounds();
    structure->m_store = store;
    for (const std::shared_ptr<const BoxPart>& part : parts)
        if (part) structure->m_parts.push_back(part);
    return structure;
}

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
