/*
 * Converts CSG trees to and from JSON through the hooks that nlohmann/json finds by argument type.
 * A tree's reader goes through the two list readers, which convert entry by entry with the element
 * and primitive readers, and then validates the result. Each reader fills a temporary and assigns
 * it last, so an exception anywhere below leaves the caller's object as it was.
 */
#include "sculpt/ops/csg/CsgTreeJson.h"

#include <nlohmann/json.hpp>

#include "engine/core/MathJson.h"
#include "sculpt/ops/SdShapeJson.h"

namespace morvane {
namespace {

/// A fraction is cut off.
template <class Integer>
Integer readInteger(const nlohmann::json& object, const char* key) {
    // Reading through a double lets a JSON number such as 3.7 pass, which becomes 3, and holds
    // every `uint32_t` exactly.
    const auto value = object.at(key).get<double>();
    // Written as a negated test so that a NaN, for which both comparisons are false, is refused
    // too. For `uint8_t`, 255 passes and 255.5 does not.
    if (!(value >= 0 && value <= std::numeric_limits<Integer>::max()))
        throw std::invalid_argument(fmt::format("\"{}\" of a CSG tree is out of range", key));
    return static_cast<Integer>(value);
}

/// An index may be written as a boolean too.
template <class Integer>
Integer readIndex(const nlohmann::json& object, const char* key) {
    return object.at(key).is_boolean() ? object.at(key).get<bool>() : readInteger<Integer>(object, key);
}

} // namespace

void to_json(nlohmann::json& json, const CsgElement& element) {
    json = {{"type", static_cast<int>(element.type)}, {"sign", element.sign}};
    // The same operand goes under a key that depends on the type, so the reader has to know the
    // type first.
    json[element.type == CsgElementType::Primitive ? "primIndex" : "opType"] = element.operandA;
    switch (element.type) {
        case CsgElementType::Primitive:
        case CsgElementType::BinaryOp:
        case CsgElementType::UnaryOp: json["opRadius"] = element.opRadius(); return;
        case CsgElementType::Store: json["subGraphSize"] = element.subGraphSize(); return;
        case CsgElementType::Load: json["storeIndex"] = element.storeIndex(); return;
    }
    // Reached only for a type that is none of the enumerators.
    json = nullptr;
}

void from_json(const nlohmann::json& json, CsgElement& element) {
    CsgElement read{CsgElementType(readInteger<uint8_t>(json, "type")), readInteger<uint8_t>(json, "sign")};
    switch (read.type) {
        case CsgElementType::Primitive: read.operandA = readIndex<uint16_t>(json, "primIndex"); break;
        case CsgElementType::BinaryOp:
        case CsgElementType::UnaryOp:
            read.operandA = readInteger<uint16_t>(json, "opType");
            // The second operand holds the radius as the bits of a float, not as a converted
            // number: 1.0 becomes 0x3F800000. A missing radius reads as 0.
            read.operandB = std::bit_cast<uint32_t>(json.value("opRadius", 0.0f));
            break;
        case CsgElementType::Store:
        case CsgElementType::Load:
            read.operandA = readIndex<uint16_t>(json, "opType");
            read.operandB =
                readIndex<uint32_t>(json, read.type == CsgElementType::Store ? "subGraphSize" : "storeIndex");
            break;
    }
    element = read;
}

void to_json(nlohmann::json& json, const CsgPrimitive& primitive) {
    json = {{"sdfunction", primitive.sdfunction},
            {"originFromSpace", primitive.originFromSpace},
            {"color", primitive.color}};
}

void from_json(const nlohmann::json& json, CsgPrimitive& primitive) {
    primitive = {.sdfunction = json.at("sdfunction").get<SdShape>(),
                 .color = json.contains("color") ? readInteger<uint32_t>(json, "color") : 0,
                 .originFromSpace = json.at("originFromSpace").get<Pose>()};
}

void readCsgElements(const nlohmann::json& array, std::vector<CsgElement>& elements) {
    elements = array.get<std::vector<CsgElement>>();
}

void readCsgPrimitives(const nlohmann::json& array, CsgTree& tree) {
    tree.primitives = array.get<std::vector<CsgPrimitive>>();
}

void CsgTree::toJson(nlohmann::json& json, const CsgTree& tree) {
    json = {{"elements", tree.elements}, {"primitives", tree.primitives}};
}

void to_json(nlohmann::json& json, const CsgTree& tree) {
    CsgTree::toJson(json, tree);
}

void from_json(const nlohmann::json& json, CsgTree& tree) {
    CsgTree read;
    readCsgElements(json.at("elements"), read.elements);
    readCsgPrimitives(json.at("primitives"), read);
    // The elements and primitives can only be checked against each other once both lists are in.
    if (const Result checked = read.validate(); !checked)
        throw std::invalid_argument(std::string(checked.error().text()));
    tree = std::move(read);
}

} // namespace morvane
