#pragma once

#include "engine/core/EnumFlags.h"

#include <cstdint>

namespace zq {

/// What has changed about a node since the instance cache was last updated.
enum class NodeDirty : uint32_t {
    None = 0,
    Structure = 0x1,
    Hovered = 0x2,
    Focused = 0x4,
    CopyIdx = 0x8,
    Selected = 0x10,
    Hidden = 0x20,
    Boolean = 0x40,
    Pose = 0x80,
    Symmetries = 0x100,
    Repetitions = 0x200,
    Locks = 0x400,
    Control = 0x800,
    Form = 0x8000,
    Model = 0x10000,
    Primitive = 0x20000,
    Csg = 0x40000,
    Camera = 0x80000,
    /// Outlasts the frame: it stays on a `DynamicCsgTree` until the editor has compiled the tree again.
    CsgRebuild = 0x100000,
    All = 0xFFFFFFFF,

    /// The changes that alter a compiled CSG tree.
    CsgInputs = Structure | Hidden | Pose | Repetitions | Primitive | Csg,
};
MORVANE_ENUM_FLAGS(NodeDirty);

} // namespace zq
