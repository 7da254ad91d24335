#pragma once

#include "editor/document/stores/MaterialList.h"
#include "engine/core/Result.h"

#include <nlohmann/json_fwd.hpp>

namespace zq {

/// An array with one object for each slot, free ones included.
nlohmann::json materialListToJson(const MaterialList& list);

/// All generations are 0. A missing key or a value of the wrong type is an error.
ResultOf<MaterialList> materialListFromJson(const nlohmann::json& json);

} // namespace zq
