#pragma once

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zq {

// `Wuji` is the pseudo-root. No operation makes the three repetition groups: any node can carry a `Repetition`.
MORVANE_NAMED_ENUM(NodeType, int32_t, NotANode, Wuji, Layer, Model, Group, Link, MirrorGroup, RadialGroup, ArrayGroup,
                   Unused_9, Unused_10, Unused_11, Unused_12, Unused_13, Unused_14, Unused_15, Unused_16, Unused_17,
                   Camera, Primitive, DynamicCsgTree);

inline constexpr size_t kNodeTypeCount = size_t(NodeType::DynamicCsgTree) + 1;

constexpr bool IsContainerType(NodeType type) {
    return type == NodeType::Group || type == NodeType::DynamicCsgTree;
}

/// The kinds that hold a form and a material.
constexpr bool IsFormType(NodeType type) {
    return type == NodeType::Layer || type == NodeType::DynamicCsgTree;
}

/// The kinds that have nothing below them in the scene.
constexpr bool IsLeafType(NodeType type) {
    return type == NodeType::Layer || type == NodeType::Model || type == NodeType::Camera ||
           type == NodeType::Primitive;
}

} // namespace zq
