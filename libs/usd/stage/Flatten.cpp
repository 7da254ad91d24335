/*
 * Writes a composed stage into one new layer, with opinions resolved to plain values.
 * Stage::flatten copies the root metadata, names a root prim for each prototype, then lets
 * flattenSubtree walk the tree, where flattenPrim writes a prim before its children are visited.
 * Property values come from the strongest opinion that has them, with sample times and asset paths
 * converted out of the authoring layer. The prototype map is complete before the walk, because
 * paths and instance references are translated through it.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "libs/usd/stage/Stage.h"
#include "libs/usd/stage/details/Access.h"
#include "libs/usd/stage/details/Composer.h"

namespace usd {

namespace {

using details::Opinion;

/// Prototype paths to the root prims that stand for them in a flattened layer.
using PrototypeNames = std::map<ScenePath, ScenePath>;

// With a prototype at /P mapped to /Flattened_Prototype_1, /P/Geom becomes
// /Flattened_Prototype_1/Geom. A path under no prototype comes back unchanged.
ScenePath remap(const ScenePath& path, const PrototypeNames& prototypes) {
    for (const auto& [prototype, flattened] : prototypes)
        if (path.hasPrefix(prototype)) return path.replacePrefix(prototype, flattened);
    return path;
}

// flattenPrim sets these two from the composed prim, so the metadata copy must leave them alone.
bool isPrimMetadataToSkip(Token key) {
    const FieldNames& names = fieldNames();
    return key == names.specifier || key == names.typeName;
}

// These are settled when the property is defined or by setVariability, not by the metadata copy.
bool isPropertyMetadataToSkip(Token key) {
    const FieldNames& names = fieldNames();
    return key == names.typeName || key == names.variability || key == names.custom;
}

// Applies the opinion's layer offset to the times, since the flattened layer is read without it:
// with an offset of 10 and a scale of 2, a sample at 5 lands at 20. Assets are resolved against
// the authoring layer, which the result no longer refers to.
TimeSamples anchoredSamples(const TimeSamples& samples, const Opinion& opinion) {
    const LayerOffset offset = opinion.offset();
    TimeSamples mapped;
    for (const auto& [time, sample] : samples)
        mapped.emplace(offset.offset + offset.scale * time, details::withResolvedAssets(sample, opinion.layer(), true));
    return mapped;
}

void flattenAttribute(const details::Access& found, Token name, AttributeSpec target,
                      const PrototypeNames& prototypes) {
    const auto opinions = details::propertyOpinions(found, name, SpecType::Attribute);
    for (const Opinion& opinion : opinions)
        if (const Value* value = opinion.layer().field(opinion.specPath, fieldNames().defaultValue)) {
            target.setDefault(details::withResolvedAssets(*value, opinion.layer(), true));
            break;
        }
    for (const Opinion& opinion : opinions) {
        const Value* value = opinion.layer().field(opinion.specPath, fieldNames().timeSamples);
        const TimeSamples* samples = value ? value->get<TimeSamples>() : nullptr;
        // An empty sample map does not count, so a weaker opinion may still supply samples. They
        // come from one opinion and are not merged.
        if (samples && !samples->empty()) {
            target.setTimeSamples(anchoredSamples(*samples, opinion));
            break;
        }
    }
    std::vector<ScenePath> connections = details::composePaths(found, opinions, fieldNames().connectionPaths);
    const bool authored = std::ranges::any_of(opinions, [](const Opinion& opinion) {
        return opinion.layer().field(opinion.specPath, fieldNames().connectionPaths) != nullptr;
    });
    // The composed list is final, so it is written as explicit rather than as an edit. Paths into
    // a prototype are remapped because its prims are written under another root.
    if (authored && !connections.empty()) {
        for (ScenePath& path : connections)
            path = remap(path, prototypes);
        target.setConnections(ListOp<ScenePath>::makeExplicit(std::move(connections)));
    }
}

/// The strongest authored variability; none when no opinion authors one, which leaves the fallback, varying.
std::optional<Variability> relationshipVariability(const details::Access& found, Token name) {
    // A field that holds no Variability is passed over in favour of weaker opinions.
    for (const Opinion& opinion : details::propertyOpinions(found, name, SpecType::Relationship))
        if (const Value* value = opinion.layer().field(opinion.specPath, fieldNames().variability))
            if (const Variability* variability = value->get<Variability>()) return *variability;
    return std::nullopt;
}

void flattenRelationship(const details::Access& found, Token name, RelationshipSpec target,
                         const PrototypeNames& prototypes) {
    const auto opinions = details::propertyOpinions(found, name, SpecType::Relationship);
    const bool authored = std::ranges::any_of(opinions, [](const Opinion& opinion) {
        return opinion.layer().field(opinion.specPath, fieldNames().targetPaths) != nullptr;
    });
    if (!authored) return;
    std::vector<ScenePath> targets = details::composePaths(found, opinions, fieldNames().targetPaths);
    // An empty list, such as a blocked one, flattens to no targets.
    if (targets.empty()) return;
    for (ScenePath& path : targets)
        path = remap(path, prototypes);
    target.setTargets(ListOp<ScenePath>::makeExplicit(std::move(targets)));
}

// The parent must be in the layer already, which the top-down walk provides. A prim that cannot be
// written is left out without an error, and its descendants, finding no parent, are left out too.
void flattenPrim(const Prim& prim, Layer& layer, const ScenePath& targetPath, const PrototypeNames& prototypes) {
    auto found = details::access(prim);
    if (!found) return;
    const details::ComposedPrim& composed = *found->found.prim;
    PrimSpec parent = layer.prim(targetPath.parent());
    if (!parent) return;
    PrimSpec spec = parent.defineChild(targetPath.name(), composed.specifier, composed.typeName);
    if (!spec) return;
    // The spec may exist already, as an over made by Stage::flatten for a prototype name, so the
    // composed specifier and type are set again.
    spec.setSpecifier(composed.specifier);
    if (!composed.typeName.empty()) spec.setTypeName(composed.typeName);
    if (auto metadata = prim.allMetadata(true))
        for (Field& field : *metadata)
            if (!isPrimMetadataToSkip(field.name)) spec.setField(field.name, std::move(field.value));
    // An instance gets an internal reference, a prim path without an asset, to the root prim
    // standing for its prototype. This follows the metadata copy so that no copied field can
    // replace it.
    if (composed.instance && composed.prototype) {
        ListOp<Reference> references;
        references.addedItems.push_back(Reference{.primPath = remap(composed.prototype->path, prototypes)});
        spec.setReferences(std::move(references));
        spec.setInstanceable(true);
    }
    auto names = prim.propertyNames();
    if (!names) return;
    // The names mix attributes and relationships, so each is tried as an attribute first. A
    // property that cannot be read or defined is skipped and the rest still written.
    for (Token name : *names) {
        Attribute attribute = prim.attribute(name.view());
        if (attribute.valid()) {
            auto type = attribute.typeName();
            if (!type) continue;
            auto variability = attribute.variability();
            auto custom = attribute.isCustom();
            AttributeSpec target = spec.defineAttribute(
                name.view(), *type, variability ? *variability : Variability::Varying, custom && *custom);
            if (!target) continue;
            // Metadata goes in first, so that the values from flattenAttribute are written last
            // and hold.
            if (auto metadata = attribute.allMetadata(true))
                for (Field& field : *metadata)
                    if (!isPropertyMetadataToSkip(field.name)) target.setField(field.name, std::move(field.value));
            flattenAttribute(*found, name, target, prototypes);
            continue;
        }
        Relationship relationship = prim.relationship(name.view());
        if (!relationship.valid()) continue;
        auto custom = relationship.isCustom();
        RelationshipSpec target = spec.defineRelationship(name.view(), custom && *custom);
        if (!target) continue;
        target.setVariability(relationshipVariability(*found, name).value_or(Variability::Varying));
        if (auto metadata = relationship.allMetadata(true))
            for (Field& field : *metadata)
                if (!isPropertyMetadataToSkip(field.name)) target.setField(field.name, std::move(field.value));
        flattenRelationship(*found, name, target, prototypes);
    }
}

/// Flattens the prims below `root`, which is already in the layer at `targetRoot`.
void flattenSubtree(const Stage& stage, const Prim& root, const ScenePath& targetRoot, Layer& layer,
                    const PrototypeNames& prototypes) {
    auto children = root.children(PrimPredicate::all());
    if (!children) return;
    for (const Prim& child : *children) {
        // An inactive prim is dropped with everything below it, as is one whose active state
        // cannot be read.
        if (auto active = child.isActive(); !active || !*active) continue;
        const ScenePath target = targetRoot.appendChild(child.name());
        flattenPrim(child, layer, target, prototypes);
        flattenSubtree(stage, child, target, layer, prototypes);
    }
}

} // namespace

std::shared_ptr<Layer> Stage::flatten() const {
    std::shared_ptr<Layer> layer = Layer::create();
    layer->setAssetBound(m_rootLayer->assetBound());
    // Sublayer fields are left out because their opinions are already merged into the prims; the
    // child and property lists, because specs are defined one by one below.
    for (const Field& field : m_rootLayer->fields(ScenePath::absoluteRoot()))
        if (field.name != fieldNames().subLayers && field.name != fieldNames().subLayerOffsets &&
            field.name != fieldNames().primChildren && field.name != fieldNames().properties)
            layer->setField(ScenePath::absoluteRoot(), field.name,
                            details::withResolvedAssets(field.value, *m_rootLayer, true));

    PrototypeNames prototypes;
    // Ends one past the last number used: with two prototypes it is 3, and the later loop defines
    // 1 and 2.
    int number = 1;
    for (const Prim& prototype : this->prototypes()) {
        // A root prim of that name, as a flattened layer holds it, takes the prototype's opinions too.
        prototypes.emplace(prototype.path(),
                           ScenePath::absoluteRoot().appendChild("Flattened_Prototype_" + std::to_string(number++)));
    }
    // The prototypes come first, in the order of their numbers, so that a flattened layer lists them at its top.
    for (int n = 1; n < number; ++n)
        layer->pseudoRoot().defineChild("Flattened_Prototype_" + std::to_string(n), Specifier::Over);
    flattenSubtree(*this, pseudoRoot(), ScenePath::absoluteRoot(), *layer, prototypes);
    // Instances nested in a prototype are remapped like others. Just the prims below the
    // prototype's root are written here. The map runs in path order, which does not disturb the
    // listing, since the root prims already exist.
    for (const auto& [prototype, name] : prototypes)
        flattenSubtree(*this, primAt(prototype), name, *layer, prototypes);
    return layer;
}

} // namespace usd
