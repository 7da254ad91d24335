/*
 * Builds box hierarchies on the CPU and records their upload into device buffers. A structure over
 * plain boxes or over instances is self-contained: `upload` lays its head, nodes, leaves and
 * instance records out in one buffer. A structure over parts has only its head in its own buffer,
 * while its records stand in slots of a shared store. There, building runs in a fixed order: all
 * new parts take slots, then each is written to staging memory after the parts below it, then the
 * copies are recorded. A part that has its place is linked again by later structures without
 * another upload.
 */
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
    // Offsets count from the start of the buffer. With a head of 48 bytes and records of 32, 3
    // nodes and 2 leaves put the leaves at 144 and the instances at 208.
    const uint64_t nodesOffset = sizeof(AccelStruct::Head);
    const uint64_t leavesOffset = nodesOffset + hierarchy.nodes().size_bytes();
    const uint64_t instancesOffset = leavesOffset + hierarchy.leaves().size_bytes();
    const uint64_t size = instancesOffset + instances.size_bytes();
    // `buffer` is the private member of `into`. The builders, which are friends of the class, pass
    // it separately because this function has no access to it.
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
    // The copy is only recorded here, so the context has to hold the staging memory after this
    // function returns.
    context.keepAlive(staging);
    context.copyBuffer(*staging->buffer, buffer, staging->offset(), 0, size);
    return into;
}

constexpr uint64_t kSlotBytes = sizeof(BoxHierarchyNode);
// Nodes and leaves share one array of slots, so a single index scale must fit both.
static_assert(sizeof(BoxHierarchyLeaf) == kSlotBytes);

// A walk goes down the top tree to a part over parts, down its tree to a part over boxes, and through that: each
// tree's leaves are the roots below it.
static_assert(2 * BoxPart::kMaxTreeDepth + BoxPart::kMaxBoxDepth - 2 < BoxHierarchy::kMaxDepth);

/// A part's nodes but the root, then its leaves, from slot `first`: the links of `node` as they stand there.
BoxHierarchyNode placedNode(BoxHierarchyNode node, uint64_t first, uint64_t nodeCount) {
    // The root is not stored with the rest, so every other node moves down by one, and the leaves
    // follow after `nodeCount` - 1 nodes. With `first` 100 and 5 nodes, an inner node's link 1
    // becomes 100 and a leaf node's link 2 becomes 106. Adding before subtracting keeps the
    // unsigned sum from wrapping when `first` is 0.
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
    BoxHierarchy built = BoxHierarchy::build(boxes, {.maxDepth = kMaxBoxDepth});
    if (built.empty()) return nullptr;
    auto part = std::make_shared<BoxPart>();
    // Counts all boxes given, even those that cannot be hit, since a primitive's number is its
    // position in `boxes`.
    part->m_primitiveCount = static_cast<uint32_t>(boxes.size());
    // One slot less than the records, because the root goes into the tree above: 5 nodes and 6
    // leaves take 10 slots.
    part->m_slotCount = static_cast<uint32_t>(built.nodes().size() - 1 + built.leaves().size());
    part->m_depth = built.depth();
    part->m_bounds = built.bounds();
    part->m_built = std::move(built);
    return part;
}

std::shared_ptr<const BoxPart> BoxPart::build(std::span<const std::shared_ptr<const BoxPart>> parts) {
    return overParts(parts, kMaxTreeDepth);
}

std::shared_ptr<BoxPart> BoxPart::overParts(std::span<const std::shared_ptr<const BoxPart>> parts,
                                            uint32_t maxTreeDepth) {
    auto part = std::make_shared<BoxPart>();
    std::vector<Aabb3f> bounds;
    uint32_t below = 0;
    for (const std::shared_ptr<const BoxPart>& child : parts) {
        // Null parts are skipped in both lists at once, so a box's index in `bounds` is also its
        // part's index in `m_parts`. `write` relies on this.
        if (!child) continue;
        part->m_parts.push_back(child);
        bounds.push_back(child->m_bounds);
        part->m_primitiveCount += child->m_primitiveCount;
        below = std::max(below, child->m_depth);
    }
    if (part->m_parts.empty()) return nullptr;
    // Each leaf of the tree holds one part, and takes the place of that part's root.
    BoxHierarchy tree = BoxHierarchy::build(bounds, {.maxLeafBoxes = 1, .maxDepth = maxTreeDepth});
    part->m_slotCount = static_cast<uint32_t>(tree.nodes().size() - 1);
    // A leaf node and the root that replaces it are one node, hence the - 1: a tree of depth 3
    // over parts of depth 5 gives 7.
    part->m_depth = tree.depth() - 1 + below;
    part->m_bounds = tree.bounds();
    part->m_built = std::move(tree);
    return part;
}

bool BoxPart::place(const std::shared_ptr<BoxPartStore>& store, std::vector<const BoxPart*>& placing) const {
    // A part reached twice, through two parents or an earlier structure, keeps its first place and
    // is not listed again.
    if (m_placed) {
        MORVANE_ASSERT(m_store == store);
        return true;
    }
    for (const std::shared_ptr<const BoxPart>& child : m_parts)
        if (!child->place(store, placing)) return false;
    // Listed and marked before anything is allocated, so that after a failure below, the caller's
    // `unplace` also covers a part that got only some of its room.
    placing.push_back(this);
    m_placed = true;
    m_store = store;
    // A tree over a single part is just a root and needs no slots. Only parts over boxes take box
    // numbers.
    if (m_slotCount > 0 && !(m_slots = store->m_slots.allocate(m_slotCount))) return false;
    return !m_parts.empty() || (m_primitives = store->m_primitives.allocate(m_primitiveCount));
}

void BoxPart::unplace() const {
    // The handles go back to the store's allocators before the reference to the store is dropped,
    // as that may be the last one. `m_built` is untouched, so the part can be placed again, in
    // another store too.
    m_slots.reset();
    m_primitives.reset();
    m_placed = false;
    m_store.reset();
}

void BoxPart::write(BoxHierarchyNode* records) const {
    const uint64_t first = m_slots ? m_slots->offset : 0;
    const uint64_t nodeCount = m_built.nodes().size();
    // Inner nodes are relinked to their slots. In a part over parts, a leaf node is replaced by
    // the root of the part it holds, so that part's `m_root` must be set already.
    const auto placed = [&](BoxHierarchyNode node) {
        if (m_parts.empty()) return placedNode(node, first, nodeCount);
        if (node.count == 0) return placedNode(node, first, nodeCount);
        return m_parts[m_built.leaves()[node.first].primitive]->m_root;
    };
    for (uint64_t i = 1; i < nodeCount; ++i)
        records[i - 1] = placed(m_built.nodes()[i]);
    if (m_parts.empty()) {
        auto* leaves = reinterpret_cast<BoxHierarchyLeaf*>(records + (nodeCount - 1));
        for (size_t i = 0; i < m_built.leaves().size(); ++i) {
            leaves[i] = m_built.leaves()[i];
            // Turns a position in the part into a number in the store: box 7 of a part whose first
            // number is 1000 reports 1007.
            leaves[i].primitive += firstPrimitive();
        }
    }
    // The root gets no record here. The tree above copies it from `m_root`, or `buildBottomLevel`
    // does for the topmost part.
    m_root = placed(m_built.nodes()[0]);
    // Frees the CPU tree, after which the part can no longer be written. It must therefore come
    // after all the steps that can fail.
    m_built = {};
}

std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context,
                                                    const std::shared_ptr<BoxPartStore>& store,
                                                    std::span<const std::shared_ptr<const BoxPart>> parts) {
    // The depth below is needed first, because the new tree may use only the levels that the parts
    // leave free. A part over parts over boxes reaches at most 16 - 1 + 16 = 31 nodes.
    uint32_t below = 0;
    for (const std::shared_ptr<const BoxPart>& part : parts)
        if (part) below = std::max(below, part->depth());
    MORVANE_ASSERT(below + 2 <= BoxHierarchy::kMaxDepth);
    const std::shared_ptr<const BoxPart> top = BoxPart::overParts(parts, BoxHierarchy::kMaxDepth - below);
    if (!top) return nullptr;

    // What is new takes its place, all or none: the parts below before those above them, then the root's slot.
    std::vector<const BoxPart*> placing;
    auto structure = std::make_shared<AccelStruct>();
    // If the parts do not fit, the root slot stays empty too, so one check covers both failures.
    if (top->place(store, placing)) structure->m_rootSlot = store->m_slots.allocate(1);
    const auto unplace = [&] {
        // The list names only parts placed by this call. Those that earlier structures use keep
        // their slots.
        for (const BoxPart* part : placing)
            part->unplace();
    };
    if (!structure->m_rootSlot) {
        unplace();
        return nullptr;
    }

    // The new parts' records one after another in the staging memory, then the root and the head.
    uint64_t recordBytes = 0;
    // New parts with 10 and 4 slots of 32 bytes put the root at 448 and the head at 480.
    for (const BoxPart* part : placing)
        recordBytes += part->slotCount() * kSlotBytes;
    const uint64_t rootOffset = recordBytes;
    const uint64_t headOffset = rootOffset + kSlotBytes;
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
    // Copies must be requested in the order in which the records lie in staging memory, as
    // `written` is the source of the next one. Ten records for slot 100 and then four for slot 110
    // become one region of 448 bytes; a gap in the slots starts a new region.
    const auto copyTo = [&](uint64_t slot, uint64_t size) {
        // Records placed one after another go up in one copy.
        if (!regions.empty() && regions.back().destinationOffset + regions.back().size == slot * kSlotBytes &&
            regions.back().sourceOffset + regions.back().size == staging->offset() + written)
            regions.back().size += size;
        else
            regions.push_back(
                {.sourceOffset = staging->offset() + written, .destinationOffset = slot * kSlotBytes, .size = size});
        written += size;
    };
    // `placing` lists children before parents, which is the order `write` needs. A part without
    // slots is still written, as that sets its `m_root`.
    for (const BoxPart* part : placing) {
        part->write(reinterpret_cast<BoxHierarchyNode*>(bytes + written));
        if (part->slotCount() > 0) copyTo(part->m_slots->offset, part->slotCount() * kSlotBytes);
    }
    std::memcpy(bytes + rootOffset, &top->m_root, sizeof(BoxHierarchyNode));
    copyTo(structure->m_rootSlot->offset, kSlotBytes);

    const uint64_t base = store->m_buffer.deviceAddress();
    // Links are slot numbers counted from the start of the store, so nodes and leaves have the
    // same base, and the counts span the whole store rather than this structure's share.
    const AccelStruct::Head head{.address = structure->m_buffer.deviceAddress(),
                                 .nodes = base,
                                 .leaves = base,
                                 .nodeCount = static_cast<uint32_t>(store->capacity()),
                                 .leafCount = static_cast<uint32_t>(store->capacity()),
                                 .root = static_cast<uint32_t>(structure->m_rootSlot->offset)};
    std::memcpy(bytes + headOffset, &head, sizeof(head));
    context.keepAlive(staging);
    context.copyBufferRegions(*staging->buffer, store->m_buffer, regions);
    context.copyBuffer(*staging->buffer, structure->m_buffer, staging->offset() + headOffset, 0, sizeof(head));

    structure->m_primitiveCount = top->primitiveCount();
    structure->m_bounds = top->bounds();
    structure->m_store = store;
    // Holding the top part holds all parts below it, and with them the slots that the uploaded
    // links point to.
    structure->m_top = top;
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
    // The other two lists are read at the same index, so they need an entry for each bottom level
    // that is not null.
    for (size_t i = 0; i < bottomLevels.size(); ++i) {
        const std::shared_ptr<const AccelStruct>& bottom = bottomLevels[i];
        if (!bottom) continue;
        // The instance records hold bare device addresses, which keep nothing alive.
        context.keepAlive(std::static_pointer_cast<const void>(bottom));
        // Instances and world boxes grow together, so a leaf's primitive indexes the instance
        // records, not the input lists, once a null entry was skipped.
        instances.push_back({.worldFromObject = worldFromObject[i],
                             .objectFromWorld = inverse(worldFromObject[i]),
                             .customIndex = customIndices[i] & kCustomIndexMask,
                             .bottomLevel = bottom->deviceAddress()});
        Aabb3f box = Aabb3f::empty();
        const Aabb3f& local = bottom->bounds();
        // A rotated box needs all eight corners to bound it. Each bit picks one axis: corner 5,
        // binary 101, is max x, min y, max z.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                             (corner & 4) ? local.max.z : local.min.z);
            box.extend(transformPoint(worldFromObject[i], point));
        }
        worldBoxes.push_back(box);
    }
    const BoxHierarchy hierarchy = BoxHierarchy::build(worldBoxes);
    // Also the way out when there were no instances at all.
    if (hierarchy.empty()) return nullptr;
    auto structure = std::make_shared<AccelStruct>();
    structure->m_primitiveCount = static_cast<uint32_t>(instances.size());
    structure->m_bounds = hierarchy.bounds();
    return upload(context, BufferKind::TLAS, hierarchy, instances, structure, structure->m_buffer);
}

} // namespace morvane
