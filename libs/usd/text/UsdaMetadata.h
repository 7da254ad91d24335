#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "libs/usd/Token.h"
#include "libs/usd/Value.h"

namespace usd::text {

/// How a metadata value is written in `.usda`.
enum class MetadataType : std::uint8_t {
    String,
    Token,
    Double,
    Int,
    Bool,
    Dictionary,
    Asset,
    TokenVector,
    StringVector,
    TokenListOp,
    StringListOp,
    PathListOp,
    ReferenceListOp,
    PayloadListOp,
    VariantSelections,
    Permission,
    SubLayers,
};

/// Which specs may carry a key.
enum MetadataScope : std::uint8_t {
    LayerScope = 1,
    PrimScope = 2,
    AttributeScope = 4,
    RelationshipScope = 8,
    PropertyScope = AttributeScope | RelationshipScope,
    AnyScope = LayerScope | PrimScope | PropertyScope,
};

/// A metadata key of the text format: its keyword, the field that holds it, its type and where it may stand.
struct MetadataKey {
    std::string_view keyword;
    std::string_view field;
    MetadataType type;
    std::uint8_t scopes;
};

std::span<const MetadataKey> metadataKeys();
/// Null for a keyword that no spec of the scope takes.
const MetadataKey* findMetadataKeyword(std::string_view keyword, std::uint8_t scope);
/// True for a field that the text writes in a syntax of its own (children, values, targets), or that a metadata
/// keyword of another name writes: no undeclared metadata may take its name.
bool isReservedFieldName(std::string_view name);
/// Whether a value has the kind that a key's type writes.
bool holdsMetadataType(const Value& value, MetadataType type);
/// The key that writes a field; null for fields without one.
const MetadataKey* findMetadataField(Token field, std::uint8_t scope);

} // namespace usd::text
