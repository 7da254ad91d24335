#include "libs/usd/text/UsdaMetadata.h"

namespace usd::text {
namespace {

using enum MetadataType;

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

} // namespace

std::span<const MetadataKey> metadataKeys() {
    return keys;
}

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
