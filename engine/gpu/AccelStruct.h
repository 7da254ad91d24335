#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/gpu/Buffer.h"
#include "engine/math/Aabb.h"
#include "engine/math/Mat.h"

namespace morvane {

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
    };
    static_assert(sizeof(Head) == 40);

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

    Buffer m_buffer;
    uint32_t m_primitiveCount = 0;
    Aabb3f m_bounds;
};

/// A bottom level over boxes, whose primitive indices are their positions in `boxes`; the upload is recorded on
/// `context`. Null when no box can be hit, or when the device has no memory for it.
std::shared_ptr<const AccelStruct> buildBottomLevel(CopyCommandContext& context, std::span<const Aabb3f> boxes);

/// A top level over instances of bottom levels, side by side in the three lists: `worldFromObject` places each, and
/// `customIndices` (24 bits) is what a query reports of it. Instances without a bottom level are left out. The context
/// keeps the bottom levels alive. Null without an instance.
std::shared_ptr<const AccelStruct> buildTopLevel(CopyCommandContext& context,
                                                 std::span<const std::shared_ptr<const AccelStruct>> bottomLevels,
                                                 std::span<const Mat4> worldFromObject,
                                                 std::span<const uint32_t> customIndices);

} // namespace morvane
