/*
 * Writes a shape as a JSON object of function number, parameters and bound, and reads such an
 * object back.
 */
#include "sculpt/ops/SdShapeJson.h"

#include <nlohmann/json.hpp>

#include "engine/core/MathJson.h"

namespace morvane {

void to_json(nlohmann::json& json, const SdShape& shape) {
    SdParams params = shape.params;
    // JSON has no infinity or NaN: the library would write null, which from_json() could not read
    // as a number.
    std::ranges::replace_if(
        params, [](float value) { return !std::isfinite(value); }, std::numeric_limits<float>::max());
    json = {{"func", static_cast<uint32_t>(shape.func)}, {"params", params}, {"bound", shape.bound()}};
}

void from_json(const nlohmann::json& json, SdShape& shape) {
    const auto func = static_cast<SdFuncType>(json.at("func").get<int64_t>());
    SdParams params = shape.params;
    const nlohmann::json& values = json.at("params");
    for (size_t index = 0; index < std::min(values.size(), params.size()); ++index)
        values.at(index).get_to(params[index]);
    // Assigned last, so an exception leaves the shape as it was.
    shape = {func, params, json.at("bound").get<Aabb3f>()};
}

} // namespace morvane
