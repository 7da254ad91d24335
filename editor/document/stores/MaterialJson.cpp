/*
 * Converts a material list to JSON and back, and repairs a list that was read. Elements stand in
 * slot order, free slots included, so that a material keeps its slot number across a save. Reading
 * checks structure and types only; numbers out of range and repeated export ids get through, and
 * `repairReadMaterials` deals with them afterwards.
 */
#include "editor/document/stores/MaterialJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace zq {
namespace {

using Json = nlohmann::json;

Json colorToJson(color3 color) {
    return {color.r, color.g, color.b};
}

// Fewer than three elements, or a value that is no array, makes `at` throw; further elements are
// ignored.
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
    // The writer marks a free slot with this key alone; any value of it frees the slot.
    if (json.contains("free")) return {.free = true};
    // `at` and `get` throw on a missing key or a wrong type, and `materialListFromJson` catches
    // that. The generation is not read and stays 0.
    return {.name = LocId::format("Zq.Name_s", json.at("name").get<std::string>()),
            .exportId = json.at("id").get<uint32_t>(),
            .vertexColorRole = json.at("vertexColorRole").get<VertexColorRole>(),
            .diffuseColor = colorFromJson(json.at("diffuseColor")),
            .ior = json.at("ior").get<float>(),
            .metallic = json.at("metallic").get<float>(),
            .roughness = json.at("roughness").get<float>(),
            .emissiveColor = colorFromJson(json.at("emissiveColor"))};
}

/// Whether the value had to be brought into 0 to 1.
bool clampUnit(float& value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // `exchange` stores the clamped value and returns the old one: 1.25 becomes 1 and gives true,
    // 0.5 stays and gives false.
    return std::exchange(value, clamped) != clamped;
}

bool clampUnit(color3& color) {
    // Gathered with `|=`, because `||` would leave the channels after the first changed one
    // unclamped.
    bool changed = false;
    for (float* channel : {&color.r, &color.g, &color.b})
        changed |= clampUnit(*channel);
    return changed;
}

} // namespace

Json materialListToJson(const MaterialList& list) {
    Json array = Json::array();
    for (const MaterialList::Entry& entry : list.slots())
        array.push_back(entryToJson(entry));
    return array;
}

// The `try` spans the whole body, so one bad element fails the entire list and no partial list
// gets out.
ResultOf<MaterialList> materialListFromJson(const Json& json) try {
    // Anything but an array fails the library's own conversion, whose error names the type that was found.
    if (!json.is_array()) (void)json.get<Json::array_t>();
    // The elements are read in place: a copy of one nested deep enough would exhaust the stack.
    const Json::array_t& elements = json.get_ref<const Json::array_t&>();
    // A handle's slot number has 16 bits and 0 means none, so 65535 slots are the most that can be
    // named.
    if (elements.size() > MaterialList::kMaxSlots) return Result::internalError("Too many materials");
    std::vector<MaterialList::Entry> slots;
    for (const Json& element : elements)
        slots.push_back(entryFromJson(element));
    return MaterialList(std::move(slots));
} catch (const Json::exception& error) {
    return Result::internalErrorFmt("!exc {}", error.what());
}

MaterialRepairs repairReadMaterials(MaterialList& list) {
    MaterialRepairs repairs;
    const std::vector<MaterialHandle> used = list.getUsedHandles();
    // `taken` holds the ids of all used materials from the start, so that a new id cannot collide
    // with a later material. With ids 0, 0, 1 the second material gets 2, not 1.
    std::set<uint32_t> taken, seen;
    for (const MaterialHandle handle : used)
        taken.insert(list.find(handle)->exportId);
    for (const MaterialHandle handle : used) {
        MaterialList::Entry& entry = *list.find(handle);
        bool changed = false;
        for (float* value : {&entry.roughness, &entry.metallic})
            changed |= clampUnit(*value);
        for (color3* color : {&entry.diffuseColor, &entry.emissiveColor})
            changed |= clampUnit(*color);
        if (changed) repairs.outOfRange.push_back(entry.name.text());
        // The first material with an id keeps it; `insert` fails for the ones after it.
        if (!seen.insert(entry.exportId).second) {
            uint32_t fresh = 0;
            while (taken.contains(fresh))
                ++fresh;
            entry.exportId = fresh;
            taken.insert(fresh);
            seen.insert(fresh);
            repairs.renumbered.push_back(entry.name.text());
        }
    }
    return repairs;
}

} // namespace zq
