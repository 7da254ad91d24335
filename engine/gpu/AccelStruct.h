#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <vector>

#include "engine/core/memory/ChunkAllocator.h"
#include "engine/gpu/Buffer.h"
#include "engine/math/Aabb.h"
#include "engine/math/Mat.h"
#include "engine/mesh/BoxHierarchy.h"

namespace morvane {

class BoxPart;
class BoxPartStore;
class CopyCommandContext;

/// An acceleration structure that programs walk in software, through its device address, with the ray queries of
/// data/shaders/render/BoxQuery.inl: a box hierarchy built on the CPU and uploaded into a buffer of kind `BLAS` or
/// `TLAS`. Immutable once built; any thread.
class AccelStruct {
public:
    /// The layout at the start of the buffer. Twin of `BoxHierarchyHead` in BoxQuery.inl.
    struct Head {
        /// The buffer's own device address: what a program that binds the structure (`%acceleration_struct`) reads.
        uint64_t address = 0;
        uint64_t nodes = 0;
        /// `BoxHierarchyLeaf` records.
        uint64_t leaves = 0;
        /// A top level's `Instance` records, which its leaves' primitives index; 0 for a bottom level.
        uint64_t instances = 0;
        uint32_t nodeCount = 0;
        uint32_t leafCount = 0;
        /// The node where a walk starts.
        uint32_t root = 0;
        uint32_t unused = 0;
    };
    static_assert(sizeof(Head) == 48);

    /// One instance of a top level. Twin of `BoxInstance` in BoxQuery.inl.
    struct Instance {
        Mat4 worldFromObject;
        Mat4 objectFromWorld;
        /// The custom index in the low 24 bits.
        uint32_t customIndex = 0;
        uint32_t unused = 0;
        /// The address of the bottom level's buffer.
        uint64_t bottomLevel = 0;
    };
    static_assert(sizeof(Instance) == 144);

    BufferKind kind() const { return m_buffer.kind(); }
    const Buffer& buffer() const { return m_buffer; }
    uint64_t deviceAddress() const { return m_buffer.deviceAddress(); }
    /// Boxes, or instances.
    uint32_t primitiveCount() const { return m_primitiveCount; }
    uint32_t structureSize() const { return static_cast<uint32_t>(m_buffer.size()); }
    /// In the space of the boxes: the object's for a bottom level, the world's for a top level.
    const Aabb3f& bounds() const { return m_bounds; }

private:
    friend std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext&, std::span<const Aabb3f>);
    friend std::shared_ptr<const AccelStruct> buildTopLevel(CopyCommandContext&,
                                                            std::span<const std::shared_ptr<const AccelStruct>>,
                                                            std::span<const Mat4>, std::span<const uint32_t>);
    friend std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext&,
                                                               const std::shared_ptr<BoxPartStore>&,
                                                               std::span<const std::shared_ptr<const BoxPart>>);

    /// The head alone, for a bottom level whose nodes stand in a store.
    Buffer m_buffer;
    uint32_t m_primitiveCount = 0;
    Aabb3f m_bounds;
    /// Of a bottom level built by parts: the store, the slot of the root, and the part over the parts given, which
    /// holds them. The store goes last.
    std::shared_ptr<BoxPartStore> m_store;
    ChunkAllocator::UniqueHandle m_rootSlot;
    std::shared_ptr<const BoxPart> m_top;
};

/// Device memory in which the bottom levels of one set of boxes, whose parts change apart, keep the subtrees of their
/// parts: each part's subtree is uploaded once, and every later structure that holds the part walks it where it
/// stands. Nodes and leaves take slots of 32 bytes; the parts' boxes take numbers, the primitives that walks report.
/// Any thread; one builds into it at a time.
class BoxPartStore {
public:
    /// Room for `slots` nodes and leaves and for `primitives` box numbers. Null without memory for it.
    static std::shared_ptr<BoxPartStore> create(RenderDevice& device, uint64_t slots, uint64_t primitives);

    BoxPartStore(RenderDevice& device, uint64_t slots, uint64_t primitives);
    BoxPartStore(const BoxPartStore&) = delete;
    BoxPartStore& operator=(const BoxPartStore&) = delete;

    uint64_t capacity() const { return m_slots.capacity(); }
    uint64_t usedSlots() const { return m_slots.usedBytes(); }
    const Buffer& buffer() const { return m_buffer; }

private:
    friend class BoxPart;
    friend std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext&,
                                                               const std::shared_ptr<BoxPartStore>&,
                                                               std::span<const std::shared_ptr<const BoxPart>>);

    Buffer m_buffer;
    ChunkAllocator m_slots;
    ChunkAllocator m_primitives;
};

/// The subtree of one part of a bottom level built by parts: over boxes, or over other parts, whose subtrees it links
/// under a tree of its own. Built on any thread, it takes its place in a store with the first structure that holds it,
/// and keeps it while any structure does.
class BoxPart {
public:
    /// Over the boxes, which a walk reports by their positions in `boxes` from `firstPrimitive()`. Null when no box can
    /// be hit. The deepest path is held to `kMaxBoxDepth` nodes.
    static std::shared_ptr<const BoxPart> build(std::span<const Aabb3f> boxes);
    /// Over the parts given, which it holds, with a tree of at most `kMaxTreeDepth` levels above theirs. Null
    /// without a part.
    static std::shared_ptr<const BoxPart> build(std::span<const std::shared_ptr<const BoxPart>> parts);

    /// Paths through a part over boxes, and through the tree of a part over parts, in nodes: the walk's stack holds
    /// a top tree over parts over parts over boxes.
    static constexpr uint32_t kMaxBoxDepth = 16;
    static constexpr uint32_t kMaxTreeDepth = 16;

    /// Its boxes, or those of its parts.
    uint32_t primitiveCount() const { return m_primitiveCount; }
    /// Of a part over boxes, once it has its place: the number of its first box; the others follow in their order.
    uint32_t firstPrimitive() const { return m_primitives ? static_cast<uint32_t>(m_primitives->offset) : 0; }
    bool placed() const { return m_placed; }
    /// The slots of its own nodes and leaves, but for the root, which the tree above it holds.
    uint32_t slotCount() const { return m_slotCount; }
    /// Those of a part over parts.
    std::span<const std::shared_ptr<const BoxPart>> parts() const { return m_parts; }
    const Aabb3f& bounds() const { return m_bounds; }
    /// The deepest path from its root, in nodes, through the parts below it.
    uint32_t depth() const { return m_depth; }

private:
    friend std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext&,
                                                               const std::shared_ptr<BoxPartStore>&,
                                                               std::span<const std::shared_ptr<const BoxPart>>);

    static std::shared_ptr<BoxPart> overParts(std::span<const std::shared_ptr<const BoxPart>> parts,
                                              uint32_t maxTreeDepth);
    /// Takes room in the store for the part and the parts below it that have none, those first, and lists them in
    /// that order. False when the store is full.
    bool place(const std::shared_ptr<BoxPartStore>& store, std::vector<const BoxPart*>& placing) const;
    /// Writes the records of a part that `place` listed, whose parts are written already; drops what it was built as.
    void write(BoxHierarchyNode* records) const;
    void unplace() const;

    /// Until the part has its place: its tree as the builder laid it out, whose leaves are boxes, or one part each.
    /// The first structure that holds the part places and uploads it, on the thread that builds into the store,
    /// before any other thread sees the part.
    mutable BoxHierarchy m_built;
    /// Once placed: the root with its links into the store.
    mutable BoxHierarchyNode m_root{};
    mutable bool m_placed = false;
    mutable std::shared_ptr<BoxPartStore> m_store;
    mutable ChunkAllocator::UniqueHandle m_slots;
    mutable ChunkAllocator::UniqueHandle m_primitives;
    std::vector<std::shared_ptr<const BoxPart>> m_parts;
    uint32_t m_primitiveCount = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_depth = 0;
    Aabb3f m_bounds;
};

/// A bottom level over boxes, whose primitive indices are their positions in `boxes`; the upload is recorded on
/// `context`. Null when no box can be hit, or when the device has no memory for it.
std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context, std::span<const Aabb3f> boxes);

/// A bottom level over parts in `store`: the parts that have no place yet, and those below them, take one and are
/// uploaded on `context`, and a tree over the parts' bounds, built anew, links their subtrees. Parts placed in another
/// store must not be given.
/// Null when no part has a box, or when the store has no room for what is new in it (a store of its own is then
/// needed, and parts that are still unplaced may go into it).
std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context,
                                                    const std::shared_ptr<BoxPartStore>& store,
                                                    std::span<const std::shared_ptr<const BoxPart>> parts);

/// A top level over instances of bottom levels, side by side in the three lists: `worldFromObject` places each, and
/// `customIndices` (24 bits) is what a query reports of it. Instances without a bottom level are left out. The context
/// keeps the bottom levels alive. Null without an instance.
std::shared_ptr<const AccelStruct> buildTopLevel(CopyCommandContext& context,
                                                 std::span<const std::shared_ptr<const AccelStruct>> bottomLevels,
                                                 std::span<const Mat4> worldFromObject,
                                                 std::span<const uint32_t> customIndices);

} // namespace morvane
