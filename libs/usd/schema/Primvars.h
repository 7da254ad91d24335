#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Array.h"
#include "libs/usd/Result.h"
#include "libs/usd/stage/Prim.h"

namespace usd {

/// An attribute in the "primvars:" namespace: values over a prim's surface, with an interpolation, an element size
/// and, optionally, indices into its values held by "primvars:<name>:indices".
class Primvar {
public:
    Primvar() = default;
    explicit Primvar(Attribute attribute) : m_attribute(std::move(attribute)) {}

    /// An attribute in the "primvars:" namespace that is no ":indices" attribute.
    static bool isPrimvarName(std::string_view attributeName);
    bool isPrimvar() const { return isPrimvarName(m_attribute.name().view()) && m_attribute.valid(); }

    const Attribute& attribute() const { return m_attribute; }
    /// "primvars:displayColor" is named "displayColor".
    std::string primvarName() const;

    /// "constant" unless authored.
    Result<Token> interpolation() const;
    Status setInterpolation(Token interpolation) const;
    /// 1 unless authored.
    Result<int> elementSize() const;
    Status setElementSize(int size) const;
    Result<ValueTypeName> typeName() const { return m_attribute.typeName(); }

    Result<Value> get() const { return m_attribute.get(); }
    Status set(Value value) const { return m_attribute.set(std::move(value)); }

    /// The indices, or nothing when none are authored.
    Result<std::optional<Array<std::int32_t>>> indices() const;
    Status setIndices(Array<std::int32_t> indices) const;
    Result<bool> isIndexed() const;
    /// The values with the indices applied, an element of `elementSize` values per index; the values themselves when
    /// there are no indices. An index outside the values gives an error.
    Result<Value> computeFlattened() const;

private:
    Attribute m_attribute;
};

/// The elements of the array `values` at `indices`, in their order, `elementSize` values to an element; an error for
/// an index outside the values or a value that holds no array.
Result<Value> gatherElements(const Value& values, const Array<std::int32_t>& indices, std::size_t elementSize = 1);

/// The primvars of a prim.
class PrimvarsApi {
public:
    explicit PrimvarsApi(Prim prim) : m_prim(std::move(prim)) {}

    /// In property order.
    Result<std::vector<Primvar>> primvars() const;
    /// `name` with or without the "primvars:" namespace.
    Result<bool> hasPrimvar(std::string_view name) const;
    Primvar primvar(std::string_view name) const;
    /// Makes the attribute when missing; authors the interpolation when given and the element size when above 0.
    Result<Primvar> createPrimvar(std::string_view name, ValueTypeName type, Token interpolation = {},
                                  int elementSize = -1) const;
    /// Removes the primvar and its indices from the root layer. False when it did not exist.
    Result<bool> removePrimvar(std::string_view name) const;

private:
    Prim m_prim;
};

} // namespace usd
