#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sculpt/kernels/SdFunction.h"

namespace morvane {

/// A parameter that is not finite is written as the largest float.
void to_json(nlohmann::json& json, const SdShape& shape);
/// Parameters that the value lacks stay as they are. It throws the library's exceptions.
void from_json(const nlohmann::json& json, SdShape& shape);

} // namespace morvane
