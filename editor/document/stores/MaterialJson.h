#pragma once

#include "editor/document/stores/MaterialList.h"
#include "engine/core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace zq {

/// An array with one object for each slot, free ones included.
nlohmann::json materialListToJson(const MaterialList& list);

/// All generations are 0. A missing key or a value of the wrong type is an error.
ResultOf<MaterialList> materialListFromJson(const nlohmann::json& json);

/// The materials that `repairReadMaterials` changed, by name.
struct MaterialRepairs {
    /// Numbers brought into the ranges that the renderer and the material panel use.
    std::vector<std::string> outOfRange;
    /// Materials that had the export id of one before them, and now have a new one.
    std::vector<std::string> renumbered;
};

/// Brings what a file may hold to what the program uses: roughness, metallic and the colours into 0 to 1, and a second
/// material of one export id to a free id.
MaterialRepairs repairReadMaterials(MaterialList& list);

} // namespace zq
