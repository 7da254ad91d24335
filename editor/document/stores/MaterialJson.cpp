#include "editor/document/stores/MaterialJson.h"

#include <nlohmann/json.hpp>

namespace zq {
namespace {

using Json = nlohmann::json;

Json colorToJson(color3 color) {
    return {color.r, color.g, color.b};
}

color3 colorFromJson(const Json& json) {
    return {json.at(0).get<float>(), json.at(1).get<float>(), json.at(2).get<float>()};
}

Json entryToJson(const MaterialList::Entry& entry) {
    if (entry.free) return {{"free", true}};
    return {{"id", entry.exportId},
            {"name", entry.name.text()},
            {"diffuseColor", colorToJson(entry.diffuseColor)},
            {"roughness", entry.roughness},
            {"metallic", entry.metallic},
            {"ior", entry.ior},
            {"emissiveColor", colorToJson(entry.emissiveColor)},
            {"vertexColorRole", entry.vertexColorRole}};
}

MaterialList::Entry entryFromJson(const Json& json) {
    if (json.value("free", false)) return {.free = true};
    return {.name = LocId::format("Zq.Name_s", json.at("name").get<std::string>()),
            .exportId = json.at("id").get<uint32_t>(),
            .vertexColorRole = json.at("vertexColorRole").get<VertexColorRole>(),
            .diffuseColor = colorFromJson(json.at("diffuseColor")),
            .ior = json.at("ior").get<float>(),
            .metallic = json.at("metallic").get<float>(),
            .roughness = json.at("roughness").get<float>(),
            .emissiveColor = colorFromJson(json.at("emissiveColor"))};
}

} // namespace

Json materialListToJson(const MaterialList& list) {
    Json array = Json::array();
    for (const MaterialList::Entry& entry : list.slots())
        array.push_back(entryToJson(entry));
    return array;
}

ResultOf<MaterialList> materialListFromJson(const Json& json) try {
    const auto elements = json.get<std::vector<Json>>();
    if (elements.size() > MaterialList::kMaxSlots) return Result::internalError("Too many materials");
    std::vector<MaterialList::Entry> slots;
    for (const Json& element : elements)
        slots.push_back(entryFromJson(element));
    return MaterialList(std::move(slots));
} catch (const Json::exception& error) {
    return Result::internalErrorFmt("!exc {}", error.what());
}

} // namespace zq
