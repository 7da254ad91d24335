/*
 * Copies a spec with all that lies below it to another path, in the same layer or another, and
 * redirects paths that pointed into the original so that they point into the copy. The checks come
 * first, then the remapped specs are gathered in a list of their own, and only after that are
 * specs in the target replaced. The last step enters the new spec in the list of children that its
 * parent keeps, which gives the order of specs.
 */
#include <algorithm>

#include "libs/usd/Layer.h"

namespace usd {
namespace {

/// Moves the paths inside `from` to `to`; others stay.
struct PathRemap {
    ScenePath from;
    ScenePath to;

    ScenePath operator()(const ScenePath& path) const {
        // With "/A" copied to "/B", "/A/x" becomes "/B/x". A relative path is read from where it
        // stands, so it moves along unchanged.
        return path.isAbsolute() ? path.replacePrefix(from, to) : path;
    }

    // Tries the path-holding types one after another and returns a value of another type
    // unchanged. A new value type that holds scene paths needs a branch here, or its copies keep
    // pointing at the original.
    Value remapValue(const Value& value) const {
        if (value.isArray()) return value;
        if (const auto* paths = value.get<ListOp<ScenePath>>()) {
            ListOp<ScenePath> copy = *paths;
            // The callback both writes the remapped path back and returns false when that path
            // came out empty.
            copy.editItems([&](ScenePath& path) { return !(path = (*this)(path)).empty(); });
            return Value(std::move(copy));
        }
        if (const auto* paths = value.get<std::vector<ScenePath>>()) {
            std::vector<ScenePath> copy;
            for (const ScenePath& path : *paths)
                copy.push_back((*this)(path));
            return Value(std::move(copy));
        }
        if (const auto* path = value.get<ScenePath>()) return Value((*this)(*path));
        if (const auto* references = value.get<ListOp<Reference>>()) {
            ListOp<Reference> copy = *references;
            copy.editItems([&](Reference& reference) {
                // Without an asset path the reference points into its own layer and must follow
                // the copy. With one, the prim path belongs to another file, where the copied
                // prefix has no meaning.
                if (reference.assetPath.empty()) reference.primPath = (*this)(reference.primPath);
                return true;
            });
            return Value(std::move(copy));
        }
        if (const auto* payloads = value.get<ListOp<Payload>>()) {
            ListOp<Payload> copy = *payloads;
            copy.editItems([&](Payload& payload) {
                if (payload.assetPath.empty()) payload.primPath = (*this)(payload.primPath);
                return true;
            });
            return Value(std::move(copy));
        }
        if (const auto* payload = value.get<Payload>()) {
            Payload copy = *payload;
            if (copy.assetPath.empty()) copy.primPath = (*this)(copy.primPath);
            return Value(std::move(copy));
        }
        return value;
    }
};

struct CopiedSpec {
    ScenePath path;
    SpecType type;
    std::vector<Field> fields;
};

// The types that a parent names in one of its children fields; copySpec updates that field for
// these alone.
bool isListedChild(SpecType type) {
    return type == SpecType::Prim || type == SpecType::Attribute || type == SpecType::Relationship ||
           type == SpecType::VariantSet || type == SpecType::Variant;
}

} // namespace

bool copySpec(const Layer& source, const ScenePath& sourcePath, Layer& target, const ScenePath& targetPath) {
    const SpecType type = source.specType(sourcePath);
    if (type == SpecType::Unknown || type == SpecType::PseudoRoot || targetPath.empty() || !targetPath.isAbsolute())
        return false;
    // Within one layer, "/A" cannot be copied to "/A/B", since the copy would lie inside its own
    // source. Copying a spec onto itself passes.
    if (&source == &target && targetPath.hasPrefix(sourcePath) && targetPath != sourcePath) return false;
    const bool targetIsPrim = targetPath.isPrimPath() || targetPath.isVariantSelectionPath();
    const bool sourceIsPrim = type == SpecType::Prim || type == SpecType::Variant;
    // Prims and variants need a prim or variant selection path, and other specs must not have one.
    if (sourceIsPrim != targetIsPrim || (type == SpecType::Prim && !targetPath.isPrimPath())) return false;
    if ((type == SpecType::Attribute || type == SpecType::Relationship) && !targetPath.isPropertyPath()) return false;

    const PathRemap remap{sourcePath, targetPath};
    // Gathered before the target changes, because both layers may be the same: inserting while
    // walking its specs would disturb the walk, and copying "/A/B" to "/A" replaces the spec that
    // holds the source.
    std::vector<CopiedSpec> copies;
    for (const auto& [path, spec] : source.m_specs) {
        if (!path.hasPrefix(sourcePath)) continue;
        CopiedSpec copy{remap(path), spec.type, {}};
        for (const Field& field : spec.fields) {
            if (field.name == fieldNames().timeSamples) {
                copy.fields.push_back(field);
                continue;
            }
            copy.fields.push_back({field.name, remap.remapValue(field.value)});
        }
        copies.push_back(std::move(copy));
    }

    const ScenePath parent = targetPath.parent();
    // Other specs need an existing parent; for a variant the owning prim is checked below.
    if (!target.hasSpec(parent) && !(type == SpecType::Variant)) return false;
    if (type == SpecType::Variant) {
        // A variant needs its set, which is made when missing.
        PrimSpec owner = target.prim(targetPath.parent());
        // The last way to fail, and still ahead of any change to the target.
        if (!owner) return false;
        owner.defineVariantSet(targetPath.variantSelection().first);
    }
    // The old spec goes first, so that the copy replaces it and does not mix with it.
    if (target.hasSpec(targetPath)) target.removeSpec(targetPath);
    for (CopiedSpec& copy : copies) {
        auto& spec = target.m_specs[copy.path];
        spec.type = copy.type;
        spec.fields = std::move(copy.fields);
    }
    if (isListedChild(type)) {
        const FieldNames& names = fieldNames();
        // These defaults suit a prim; the branches below adjust them for the other types.
        Token listField = names.primChildren;
        Token name = targetPath.nameToken();
        ScenePath listing = parent;
        if (type == SpecType::Attribute || type == SpecType::Relationship) {
            listField = names.properties;
        } else if (type == SpecType::Variant) {
            // For "/P{look=red}" the name "red" is listed at "/P{look=}", the path of the set, not
            // at the prim.
            listField = names.variantChildren;
            name = Token(targetPath.variantSelection().second);
            listing = parent.appendVariantSelection(targetPath.variantSelection().first, "");
        } else if (type == SpecType::VariantSet) {
            listField = names.variantSetChildren;
            name = Token(targetPath.variantSelection().first);
        }
        const Value* listed = target.field(listing, listField);
        std::vector<Token> children;
        // A missing field, or one of another type, starts an empty list.
        if (const auto* tokens = listed ? listed->get<std::vector<Token>>() : nullptr) children = *tokens;
        // A name still listed keeps its place and is not entered twice; a new one goes last.
        if (std::find(children.begin(), children.end(), name) == children.end()) {
            children.push_back(name);
            target.setField(listing, listField, Value(std::move(children)));
        }
    }
    return true;
}

} // namespace usd
