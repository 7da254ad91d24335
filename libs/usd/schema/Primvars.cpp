/*
 * Reads, authors and flattens primvars, which are attributes named with the "primvars:" prefix. A
 * primvar may have a companion attribute on the same prim, with the suffix ":indices", that picks
 * elements from its values; computeFlattened joins the two into one plain array. PrimvarsApi
 * finds, creates and removes primvars by name and hands them out as Primvar, which wraps the
 * attribute. Element size and interpolation are stored on that attribute and have defaults when
 * absent.
 */
#include "libs/usd/schema/Primvars.h"

#include <fmt/format.h>

#include "libs/usd/stage/Stage.h"

namespace usd {

namespace {

constexpr std::string_view primvarsPrefix = "primvars:";
constexpr std::string_view indicesSuffix = ":indices";

// Callers may pass either form: "st" and "primvars:st" both give "primvars:st".
std::string fullName(std::string_view name) {
    return name.starts_with(primvarsPrefix) ? std::string(name) : std::string(primvarsPrefix) + std::string(name);
}

// For "primvars:st" this looks up "primvars:st:indices". The result may be invalid, so callers
// test it before they read or write.
Attribute indicesAttribute(const Attribute& attribute) {
    return attribute.prim().attribute(attribute.name().str() + std::string(indicesSuffix));
}

// Copies a run of `elementSize` values for each index, in index order. With an element size of 2,
// the indices 1, 0 over the values a, b, c, d give c, d, a, b.
template <class T>
Result<Value> flattenArray(const Value& values, const Array<std::int32_t>& indices, std::size_t elementSize) {
    const auto array = values.getArray<T>();
    if (!array) return Error{"The primvar holds no array"};
    // Plain storage rather than a vector, which packs bools.
    const std::size_t count = indices.size() * elementSize;
    std::shared_ptr<T[]> flattened(new T[count]);
    std::size_t next = 0;
    for (std::int32_t index : indices) {
        const auto first = static_cast<std::size_t>(index) * elementSize;
        // The whole run has to fit, not just its first value. With 6 values and an element size of
        // 2, index 2 covers 4 and 5 and passes, while index 3 would start at 6 and is refused. A
        // negative index wraps in the cast above, but is refused here before anything is read.
        if (index < 0 || first + elementSize > array->size())
            return Error{fmt::format("Index {} lies outside the primvar's {} values", index, array->size())};
        for (std::size_t k = 0; k < elementSize; ++k)
            flattened[next++] = (*array)[first + k];
    }
    // The pointer is taken before the move, because `flattened` is null once its ownership has
    // passed on.
    const T* data = flattened.get();
    return Value(Array<T>(std::move(flattened), data, count));
}

} // namespace

bool Primvar::isPrimvarName(std::string_view name) {
    // The bare prefix names nothing, and an ":indices" attribute belongs to another primvar, so
    // neither counts as a primvar itself.
    return name.starts_with(primvarsPrefix) && name.size() > primvarsPrefix.size() && !name.ends_with(indicesSuffix);
}

std::string Primvar::primvarName() const {
    // The prefix is cut by length without a check, so the attribute's name must begin with it.
    // "primvars:skel:weights" gives "skel:weights".
    return m_attribute.name().str().substr(primvarsPrefix.size());
}

Result<Token> Primvar::interpolation() const {
    auto interpolation = m_attribute.interpolation();
    if (!interpolation) return Error{interpolation.error()};
    // The default here is "constant", whereas PointBased normals default to "vertex".
    return interpolation->empty() ? Token("constant") : *interpolation;
}

Status Primvar::setInterpolation(Token interpolation) const {
    return m_attribute.setInterpolation(interpolation);
}

Result<int> Primvar::elementSize() const {
    auto value = m_attribute.metadata(fieldNames().elementSize);
    if (!value) return Error{value.error()};
    const std::int32_t* size = value->get<std::int32_t>();
    // A missing, zero or negative size counts as 1, so a flattened element always has at least one
    // value.
    return size && *size > 0 ? *size : 1;
}

Status Primvar::setElementSize(int size) const {
    return m_attribute.setMetadata(fieldNames().elementSize, static_cast<std::int32_t>(size));
}

Result<std::optional<Array<std::int32_t>>> Primvar::indices() const {
    Attribute indices = indicesAttribute(m_attribute);
    // Having no index attribute is an ordinary state, reported as an empty optional; an error
    // means that the read itself failed.
    if (!indices.valid()) return std::optional<Array<std::int32_t>>{};
    auto value = indices.get();
    if (!value) return Error{value.error()};
    return value->getArray<std::int32_t>();
}

Status Primvar::setIndices(Array<std::int32_t> indices) const {
    Attribute attribute = indicesAttribute(m_attribute);
    if (!attribute.valid()) {
        // The failed lookup's handle still supplies the full name for the attribute to create.
        auto created = m_attribute.prim().createAttribute(attribute.name().view(), {ValueKind::Int, Role::None, true});
        if (!created) return Error{created.error()};
        attribute = *created;
    }
    return attribute.set(Value(std::move(indices)));
}

Result<bool> Primvar::isIndexed() const {
    auto found = indices();
    if (!found) return Error{found.error()};
    return found->has_value();
}

Result<Value> Primvar::computeFlattened() const {
    auto values = get();
    if (!values) return values;
    auto found = indices();
    if (!found) return Error{found.error()};
    // Without indices the values are already flat and are returned unchanged, whatever the element
    // size.
    if (!*found) return values;
    auto size = elementSize();
    return gatherElements(*values, **found, static_cast<std::size_t>(size ? *size : 1));
}

Result<Value> gatherElements(const Value& values, const Array<std::int32_t>& indices, std::size_t elementSize) {
    // The macro expands to one case per value kind, which turns the kind known at run time into
    // the element type that flattenArray needs. A value that is not an array is refused there.
    switch (values.kind()) {
#define USD_FLATTEN_KIND(kind, type, name) \
    case ValueKind::kind: return flattenArray<type>(values, indices, elementSize);
        USD_VALUE_KINDS(USD_FLATTEN_KIND)
#undef USD_FLATTEN_KIND
        case ValueKind::Empty: break;
    }
    return Error{"There are no values to gather"};
}

Result<std::vector<Primvar>> PrimvarsApi::primvars() const {
    auto attributes = m_prim.attributes();
    if (!attributes) return Error{attributes.error()};
    std::vector<Primvar> result;
    for (const Attribute& attribute : *attributes)
        if (Primvar::isPrimvarName(attribute.name().view())) result.emplace_back(attribute);
    return result;
}

Result<bool> PrimvarsApi::hasPrimvar(std::string_view name) const {
    const std::string full = fullName(name);
    // A name that cannot be a primvar, such as "st:indices", gives false and not an error.
    if (!Primvar::isPrimvarName(full)) return false;
    return m_prim.hasAttribute(full);
}

// Nothing is created or reported here: for a name that the prim lacks, the Primvar wraps whatever
// attribute handle the lookup gives.
Primvar PrimvarsApi::primvar(std::string_view name) const {
    return Primvar(m_prim.attribute(fullName(name)));
}

Result<Primvar> PrimvarsApi::createPrimvar(std::string_view name, ValueTypeName type, Token interpolation,
                                           int elementSize) const {
    const std::string full = fullName(name);
    if (!Primvar::isPrimvarName(full)) return Error{fmt::format("{} cannot name a primvar", name)};
    Attribute attribute = m_prim.attribute(full);
    // An existing attribute is reused when its type matches, and also when its type cannot be
    // read; only a known mismatch leads to the retyping below.
    if (!attribute.valid() || (attribute.typeName().ok() && !(*attribute.typeName() == type))) {
        auto created = m_prim.createAttribute(full, type);
        if (!created) return Error{created.error()};
        attribute = *created;
        // An attribute that existed keeps its spec: give it the new type.
        if (PrimSpec spec = editSpec(m_prim, false))
            if (AttributeSpec own = spec.attribute(full)) own.setTypeName(type);
    }
    Primvar primvar(attribute);
    // An empty interpolation, or an element size of zero or less, means "not given": an existing
    // primvar keeps what it has.
    if (!interpolation.empty())
        if (Status status = primvar.setInterpolation(interpolation); !status) return Error{status.error()};
    if (elementSize > 0)
        if (Status status = primvar.setElementSize(elementSize); !status) return Error{status.error()};
    return primvar;
}

Result<bool> PrimvarsApi::removePrimvar(std::string_view name) const {
    const std::string full = fullName(name);
    auto exists = m_prim.hasAttribute(full);
    if (!exists) return Error{exists.error()};
    if (!*exists) return false;
    if (Status status = m_prim.removeProperty(full); !status) return Error{status.error()};
    // The indices go along with the values, or a later primvar of the same name would pick them
    // up.
    if (Status status = m_prim.removeProperty(full + std::string(indicesSuffix)); !status) return Error{status.error()};
    return true;
}

} // namespace usd
