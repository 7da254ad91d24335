#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sculpt/ops/csg/CsgTree.h"

// The readers throw the library's exceptions for a missing member or one of the wrong kind, and `std::invalid_argument`
// for a number out of range or a tree that `CsgTree::validate` refuses. Their target is then unchanged.

namespace morvane {

void to_json(nlohmann::json& json, const CsgElement& element);
void from_json(const nlohmann::json& json, CsgElement& element);

void to_json(nlohmann::json& json, const CsgPrimitive& primitive);
void from_json(const nlohmann::json& json, CsgPrimitive& primitive);

/// Each replaces its list, the tree's primitives for the second, once every entry of the array has been read.
void readCsgElements(const nlohmann::json& array, std::vector<CsgElement>& elements);
void readCsgPrimitives(const nlohmann::json& array, CsgTree& tree);

/// `CsgTree::toJson`.
void to_json(nlohmann::json& json, const CsgTree& tree);
/// Both lists, and a tree that `CsgTree::validate` accepts.
void from_json(const nlohmann::json& json, CsgTree& tree);

} // namespace morvane
