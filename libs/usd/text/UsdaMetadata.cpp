/*
 * Holds the table that ties a metadata keyword of the text to a field, a value type and the specs
 * that may carry it, and answers lookups over it by linear scan. The parser goes from keyword to
 * row to learn how to read a value; the reverse lookup goes from a field to the row that writes
 * it. A second list names fields with a syntax of their own, so that undeclared metadata cannot
 * take their names. Both tables are constant, so the functions share no changing state and need no
 * order of calls.
 */
#include "libs/usd/text/UsdaMetadata.h"

namespace usd::text {
namespace {

using enum MetadataType;

// Keyword and field differ where the text and the layer use different names: "inherits" in the
// text fills the field "inheritPaths". Lookups return the first row that matches, so two rows with
// the same keyword or field must not share a scope bit.
constexpr MetadataKey keys[] = {
    {"doc", "documentation", String, AnyScope},
    {"customData", "customData", Dictionary, PrimScope | PropertyScope},
    {"displayName", "displayName", String, PrimScope | PropertyScope},
    {"hidden", "hidden", Bool, PrimScope | PropertyScope},
    {"permission", "permission", Permission, PrimScope | PropertyScope},

    {"defaultPrim", "defaultPrim", Token, LayerScope},
    {"upAxis", "upAxis", Token, LayerScope},
    {"metersPerUnit", "metersPerUnit", Double, LayerScope},
    {"customLayerData", "customLayerData", Dictionary, LayerScope},
    {"startTimeCode", "startTimeCode", Double, LayerScope},
    {"endTimeCode", "endTimeCode", Double, LayerScope},
    {"timeCodesPerSecond", "timeCodesPerSecond", Double, LayerScope},
    {"framesPerSecond", "framesPerSecond", Double, LayerScope},
    {"owner", "owner", String, LayerScope},
    {"colorConfiguration", "colorConfiguration", Asset, LayerScope},
    {"colorManagementSystem", "colorManagementSystem", Token, LayerScope},
    {"expressionVariables", "expressionVariables", Dictionary, LayerScope},
    {"renderSettingsPrimPath", "renderSettingsPrimPath", String, LayerScope},
    {"subLayers", "subLayers", SubLayers, LayerScope},

    {"kind", "kind", Token, PrimScope},
    {"active", "active", Bool, PrimScope},
    {"instanceable", "instanceable", Bool, PrimScope},
    {"apiSchemas", "apiSchemas", TokenListOp, PrimScope},
    {"references", "references", ReferenceListOp, PrimScope},
    {"payload", "payload", PayloadListOp, PrimScope},
    {"inherits", "inheritPaths", PathListOp, PrimScope},
    {"specializes", "specializes", PathListOp, PrimScope},
    {"variantSets", "variantSetNames", StringListOp, PrimScope},
    {"variants", "variantSelection", VariantSelections, PrimScope},
    {"assetInfo", "assetInfo", Dictionary, PrimScope},
    {"symmetryFunction", "symmetryFunction", Token, PrimScope | PropertyScope},
    {"symmetryArguments", "symmetryArguments", Dictionary, PrimScope | PropertyScope},
    {"prefixSubstitutions", "prefixSubstitutions", Dictionary, PrimScope},
    {"suffixSubstitutions", "suffixSubstitutions", Dictionary, PrimScope},
    {"clips", "clips", Dictionary, PrimScope},
    {"displayGroupOrder", "displayGroupOrder", StringVector, PrimScope},

    {"interpolation", "interpolation", Token, AttributeScope},
    {"elementSize", "elementSize", Int, AttributeScope},
    {"colorSpace", "colorSpace", Token, AttributeScope},
    {"connectability", "connectability", Token, AttributeScope},
    {"renderType", "renderType", Token, AttributeScope},
    {"outputName", "outputName", Token, AttributeScope},
    {"allowedTokens", "allowedTokens", TokenVector, AttributeScope},
    {"sdrMetadata", "sdrMetadata", Dictionary, PropertyScope},
    {"limits", "limits", Dictionary, AttributeScope},
    {"unauthoredValuesIndex", "unauthoredValuesIndex", Int, AttributeScope},
    {"displayGroup", "displayGroup", String, PropertyScope},
    {"bindMaterialAs", "bindMaterialAs", Token, RelationshipScope},
    {"noLoadHint", "noLoadHint", Bool, RelationshipScope},
};

// The parser fills these from statements and counts on their types; parseVariantSet, for one,
// reads variantChildren back as a token vector without a check.
constexpr std::string_view structuralFields[] = {
    "specifier",       "typeName",    "primChildren",    "properties",      "variantSetChildren",
    "variantChildren", "default",     "timeSamples",     "connectionPaths", "targetPaths",
    "custom",          "variability", "subLayerOffsets", "primOrder",       "propertyOrder",
};

} // namespace

// The span views a constant array, so it stays valid for the whole run, as do the row pointers
// that the lookups return.
std::span<const MetadataKey> metadataKeys() {
    return keys;
}

// "variantSelection" is reserved because the keyword "variants" writes it. "kind" is not, since
// its keyword and field agree; the parser catches such names with a keyword lookup over AnyScope.
bool isReservedFieldName(std::string_view name) {
    for (std::string_view field : structuralFields)
        if (field == name) return true;
    for (const MetadataKey& key : keys)
        if (key.field == name && key.keyword != name) return true;
    return false;
}

bool holdsMetadataType(const Value& value, MetadataType type) {
    switch (type) {
        case String: return value.is<std::string>();
        // The enumerators brought in by "using enum" hide the types of the same names, hence the
        // full ::usd:: qualification here and below.
        case Token: return value.is<::usd::Token>();
        // A float passes as well, although the parser itself stores a double for such keys.
        case Double: return value.is<double>() || value.is<float>();
        case Int: return value.is<std::int32_t>();
        case Bool: return value.is<bool>();
        case Dictionary: return value.is<::usd::Dictionary>();
        case Asset: return value.is<AssetPath>();
        case TokenVector: return value.is<std::vector<::usd::Token>>();
        case StringVector: return value.is<std::vector<std::string>>();
        case TokenListOp: return value.is<ListOp<::usd::Token>>();
        case StringListOp: return value.is<ListOp<std::string>>();
        case PathListOp: return value.is<ListOp<ScenePath>>();
        case ReferenceListOp: return value.is<ListOp<Reference>>();
        // A single payload outside a list op counts too.
        case PayloadListOp: return value.is<ListOp<::usd::Payload>>() || value.is<::usd::Payload>();
        case VariantSelections: return value.is<VariantSelectionMap>();
        case Permission: return value.is<::usd::Permission>();
        case SubLayers: return value.is<std::vector<std::string>>();
    }
    return false;
}

// The scope test is a bit mask, so one shared bit is enough: customData has the scopes 2 | 12 = 14
// and matches AttributeScope (14 & 4 = 4), while kind has 2 and does not (2 & 4 = 0).
const MetadataKey* findMetadataKeyword(std::string_view keyword, std::uint8_t scope) {
    for (const MetadataKey& key : keys)
        if (key.keyword == keyword && (key.scopes & scope)) return &key;
    return nullptr;
}

const MetadataKey* findMetadataField(::usd::Token field, std::uint8_t scope) {
    for (const MetadataKey& key : keys)
        if (key.field == field.view() && (key.scopes & scope)) return &key;
    return nullptr;
}

} // namespace usd::text
