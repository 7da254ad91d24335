/*
 * Turns a root layer and the layers it draws on into a tree of composed prims, with shared
 * prototypes for instances. The work runs top down from compose(): the sublayers are flattened
 * into a stack, a prim takes its parent's sites with its own name appended, expandIndex() adds
 * arcs and variants until nothing new turns up, and orderIndex() ranks the sites by strength.
 * Instances met on the way are queued, and makePrototypes() builds their shared subtrees once the
 * main tree stands. Queries recompose first when the result is stale, so prim pointers and the
 * root stack hold only until the next composition. Nodes refer to one another by number, with a
 * parent numbered below its children.
 */
#include "libs/usd/stage/details/Composer.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"

namespace usd::details {

namespace {

// makePrototypes() appends a running number that starts at 1, giving /__Prototype_1, and skips a
// path that a composed prim already holds.
const Token prototypePrefix{"__Prototype_"};

// Strength follows the order of the enumerators in ArcType, the lowest being strongest. Reordering
// that enum changes which opinions win.
int arcRank(ArcType arc) {
    return static_cast<int>(arc);
}

/// List items with the number of the layer that authored them, so that asset paths anchor at that layer.
template <class T>
struct Tagged {
    // Unique within a list: applyTagged() checks or erases by item before it inserts, whatever
    // layer the item came from.
    T item;
    // Index into LayerStack::layers, where 0 is the strongest layer.
    int layer;
};

// Compares the item alone, so a stronger layer can remove what a weaker one authored although the
// layer numbers differ.
template <class T>
void eraseItem(std::vector<Tagged<T>>& list, const T& item) {
    std::erase_if(list, [&](const Tagged<T>& tagged) { return tagged.item == item; });
}

/// The list that `op`, authored on layer `layer`, makes of the weaker list.
template <class T>
std::vector<Tagged<T>> applyTagged(const ListOp<T>& op, int layer, std::vector<Tagged<T>> weaker) {
    // An explicit list replaces the weaker one outright, and the op's other lists are ignored. Of
    // duplicates, the first is kept.
    if (op.isExplicit) {
        std::vector<Tagged<T>> result;
        for (const T& item : op.explicitItems)
            if (std::ranges::none_of(result, [&](const Tagged<T>& t) { return t.item == item; }))
                result.push_back({item, layer});
        return result;
    }
    // Deletions run before the additions, so an item that the same op both deletes and adds ends
    // up in the list.
    for (const T& item : op.deletedItems)
        eraseItem(weaker, item);
    // An added item that is already present keeps its place and the layer number it had;
    // prepending or appending it moves it and retags it with this layer.
    for (const T& item : op.addedItems)
        if (std::ranges::none_of(weaker, [&](const Tagged<T>& t) { return t.item == item; }))
            weaker.push_back({item, layer});
    // Gathered apart so that prepended items keep their authored order: [a, b, c] with c and d
    // prepended becomes [c, d, a, b].
    std::vector<Tagged<T>> front;
    for (const T& item : op.prependedItems) {
        eraseItem(weaker, item);
        if (std::ranges::none_of(front, [&](const Tagged<T>& t) { return t.item == item; }))
            front.push_back({item, layer});
    }
    weaker.insert(weaker.begin(), front.begin(), front.end());
    // Erasing first makes this a move to the end: appending a to [a, b] gives [b, a]. It runs
    // after the prepends, so an item named in both lists ends at the back.
    for (const T& item : op.appendedItems) {
        eraseItem(weaker, item);
        weaker.push_back({item, layer});
    }
    // Reordering permutes the named items among the slots they already hold and leaves the others
    // in place: [a, b, c, d] ordered by [d, b] becomes [a, d, c, b]. Names that are not in the
    // list are skipped, so ordering never adds an item.
    if (!op.orderedItems.empty()) {
        std::vector<Tagged<T>> ordered;
        for (const T& item : op.orderedItems)
            for (auto& tagged : weaker)
                if (tagged.item == item) {
                    ordered.push_back(tagged);
                    break;
                }
        // Next entry of `ordered` to place. A slot is overwritten after its own item has been
        // tested, so earlier replacements do not disturb the test.
        std::size_t next = 0;
        for (auto& tagged : weaker)
            if (std::ranges::any_of(op.orderedItems, [&](const T& item) { return item == tagged.item; }))
                tagged = ordered[next++];
    }
    return weaker;
}

/// Composes a list-op field over the layers of a stack at `path`, weakest first.
template <class T, class Read>
std::vector<Tagged<T>> composeListField(const LayerStack& stack, const ScenePath& path, Read read) {
    std::vector<Tagged<T>> items;
    // Runs from the last layer to layer 0 because applyTagged() expects the weaker result as its
    // input; the loop index becomes the tag that later finds the authoring layer.
    for (int layer = static_cast<int>(stack.layers.size()) - 1; layer >= 0; --layer) {
        Layer& source = *stack.layers[static_cast<std::size_t>(layer)].layer;
        if (!source.hasSpec(path)) continue;
        PrimSpec spec = source.prim(path);
        if (!spec) continue;
        const ListOp<T> op = read(spec);
        if (!op.empty()) items = applyTagged(op, layer, std::move(items));
    }
    return items;
}

// The arc type decides first, so depth matters only between arcs of one type. There the arc
// introduced deeper in the namespace wins: a reference authored on /A/B (depth 2) is stronger than
// one that /A/B gets through /A (depth 1). Authored order settles the rest.
bool lessByStrength(const Node& a, const Node& b) {
    if (a.arc != b.arc) return arcRank(a.arc) < arcRank(b.arc);
    if (a.introducedAt != b.introducedAt) return a.introducedAt > b.introducedAt;
    return a.siblingOrder < b.siblingOrder;
}

// Rebuilds `order`, the list of node numbers from strongest to weakest, and needs node 0 to exist.
// It may be called repeatedly; addVariants() does so while the index still grows, since nodes
// added after a call are missing from `order`.
void orderIndex(PrimIndex& index) {
    for (Node& node : index.nodes)
        std::ranges::sort(node.children, [&](int a, int b) {
            const Node& first = index.nodes[static_cast<std::size_t>(a)];
            const Node& second = index.nodes[static_cast<std::size_t>(b)];
            // The node number breaks ties, because the sort is not stable and equal arcs would
            // otherwise have no fixed order.
            if (lessByStrength(first, second) || lessByStrength(second, first)) return lessByStrength(first, second);
            return a < b;
        });
    index.order.clear();
    // Collects specialize subtrees during the walk. If node 0 has children 1 and 3 in that order,
    // and 1 has a specialize child 2, the result is 0, 1, 3, 2 rather than 0, 1, 2, 3.
    std::vector<int> specialized;
    // Specializes are weaker than every other arc, wherever they were authored.
    std::function<void(int, std::vector<int>&)> visit = [&](int number, std::vector<int>& out) {
        // A node precedes its children, so a site is stronger than whatever its own arcs bring in.
        out.push_back(number);
        for (int child : index.nodes[static_cast<std::size_t>(number)].children) {
            if (index.nodes[static_cast<std::size_t>(child)].arc == ArcType::Specialize)
                visit(child, specialized);
            else
                visit(child, out);
        }
    };
    visit(0, index.order);
    index.order.insert(index.order.end(), specialized.begin(), specialized.end());
}

} // namespace

// Variant selections name a site in a layer, not a place on the stage: /A{v=x}B and /A/B are the
// same prim. Maps and cycle checks therefore work on the plain form.
ScenePath withoutVariants(const ScenePath& path) {
    // Most paths hold no selection, and removing one parses the path.
    return path.text().find('{') == std::string::npos ? path : path.stripVariantSelections();
}

// The pair with the longest matching source wins. With /Class to /World/Chair and / to /, the path
// /Class/Leg becomes /World/Chair/Leg while /Other stays /Other. Without the root pair /Other
// would match nothing and come back empty, which callers take as "does not map".
ScenePath PathMap::map(const ScenePath& path) const {
    const ScenePath plain = withoutVariants(path);
    const std::pair<ScenePath, ScenePath>* best = nullptr;
    for (const auto& pair : pairs)
        if (plain.hasPrefix(pair.first) && (!best || pair.first.elementCount() > best->first.elementCount()))
            best = &pair;
    if (!best) return {};
    return withoutVariants(plain.replacePrefix(best->first, best->second));
}

// `step` leads from the site to the one that brought it in, and `next` carries on from there
// towards the prim. A path lost at one step stays lost, so the empty result returns at once.
ScenePath MapChain::map(const ScenePath& path) const {
    ScenePath mapped = step.map(path);
    if (mapped.empty() || !next) return mapped;
    return next->map(mapped);
}

// A null chain stands for the identity, as on the root node. Selections are still removed, so both
// branches return a plain path.
ScenePath mapThrough(const std::shared_ptr<const MapChain>& chain, const ScenePath& path) {
    return chain ? chain->map(path) : withoutVariants(path);
}

// The result applies `inner` first, then `outer`. With outer offset 10 and scale 2, and inner
// offset 3 and scale 4, it is offset 16 and scale 8: time 1 becomes 7 and then 24, and 16 + 8 * 1
// is also 24.
LayerOffset concatenate(const LayerOffset& outer, const LayerOffset& inner) {
    return {outer.offset + outer.scale * inner.offset, outer.scale * inner.scale};
}

// The entry's offset comes from sublayering within the stack and the node's from the arcs that
// reached the stack, so a time passes through the entry's first.
LayerOffset Opinion::offset() const {
    return concatenate(node->offset, entry->offset);
}

// Lists specs strongest first: nodes in `order`, and within a node the layers of its stack from
// the top. An empty property name asks for the prim's own specs. The results point into the index
// and the layer stacks, so they must not outlive either, and the index must have been ordered.
std::vector<Opinion> opinions(const PrimIndex& index, std::string_view propertyName) {
    std::vector<Opinion> result;
    for (int number : index.order) {
        const Node& node = index.nodes[static_cast<std::size_t>(number)];
        const ScenePath path = propertyName.empty() ? node.path : node.path.appendProperty(propertyName);
        if (path.empty()) continue;
        for (const LayerEntry& entry : node.stack->layers)
            if (entry.layer->hasSpec(path)) result.push_back({&node, &entry, path});
    }
    return result;
}

// Orders names as a reader would: digit runs compare as numbers and letters without regard to
// case, so "a2" comes before "a10". Names that still tie fall back to plain comparison, which puts
// "Foo" before "foo" and "a02" before "a2"; only identical names are equivalent, as a sort needs.
bool dictionaryLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // The character functions need a non-negative value, and a plain char may be negative for
        // bytes outside ASCII.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            std::string_view digitsA = a.substr(i, endA - i);
            std::string_view digitsB = b.substr(j, endB - j);
            // Leading zeros do not count, but one digit stays so that "000" compares as "0".
            while (digitsA.size() > 1 && digitsA.front() == '0')
                digitsA.remove_prefix(1);
            while (digitsB.size() > 1 && digitsB.front() == '0')
                digitsB.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // digit by digit. Nothing is converted to an integer, so a long run cannot overflow.
            if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
            if (digitsA != digitsB) return digitsA < digitsB;
            i = endA;
            j = endB;
            continue;
        }
        const int la = std::tolower(ca);
        const int lb = std::tolower(cb);
        if (la != lb) return la < lb;
        ++i;
        ++j;
    }
    // One name has run out here; the one with less left comes first, as "a" before "ab".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

// Starts from the weaker entries and lays the stronger over them, descending only where both sides
// hold a dictionary. Stronger {a: 1, d: {x: 1}} over weaker {a: 2, d: {x: 5, y: 6}} gives {a: 1,
// d: {x: 1, y: 6}}.
Dictionary mergeDictionaries(const Dictionary& stronger, const Dictionary& weaker) {
    Dictionary result = weaker;
    for (const auto& [key, value] : stronger) {
        auto found = result.find(key);
        const Dictionary* strongerNested = value.get<Dictionary>();
        const Dictionary* weakerNested = found != result.end() ? found->second.get<Dictionary>() : nullptr;
        // `weakerNested` points into the entry being replaced; the merge builds a new value before
        // the assignment overwrites it.
        if (strongerNested && weakerNested)
            found->second = Value(mergeDictionaries(*strongerNested, *weakerNested));
        else
            result[key] = value;
    }
    return result;
}

// Undoes the hops of Composer::find() in reverse. If /World/A led to /__Prototype_1 and its child
// B to /__Prototype_2, then /__Prototype_2/C goes back to /__Prototype_1/B/C and then to
// /World/A/B/C.
ScenePath FoundPrim::toProxy(ScenePath path) const {
    for (auto it = proxyMaps.rbegin(); it != proxyMaps.rend(); ++it)
        path = path.replacePrefix(it->first, it->second);
    return path;
}

Composer::Composer(std::shared_ptr<Layer> rootLayer) : m_rootLayer(std::move(rootLayer)) {}

// A message is kept once however often it recurs. compose() clears neither the set nor the list,
// so recomposing does not repeat what was already said.
void Composer::report(std::string message) {
    if (m_reported.insert(message).second) m_diagnostics.push_back(std::move(message));
}

// Path and kind together identify an entry, so one path can be listed both as a layer and as a
// plain asset.
void Composer::noteLeftOut(LeftOutAsset asset) {
    const auto same = [&](const LeftOutAsset& known) {
        return known.assetPath == asset.assetPath && known.isLayer == asset.isLayer;
    };
    if (std::ranges::none_of(m_leftOut, same)) m_leftOut.push_back(std::move(asset));
}

void Composer::useLayer(std::shared_ptr<Layer> layer) {
    // Read before the layer is moved from. The entry replaces whatever the map held under this
    // identifier, including the null that openLayer() leaves after a failed read.
    const std::string identifier = layer->identifier();
    m_layers[identifier] = std::move(layer);
    invalidate();
}

// Walks the fields of the layer's specs and reports asset paths that lead outside its bound. A
// layer is examined once; one without a bound returns before it is marked, so it can still be
// examined after a bound is set.
void Composer::reportAssetsOutside(const Layer& layer) {
    const std::string& bound = layer.assetBound();
    if (bound.empty() || !m_boundChecked.insert(&layer).second) return;
    const auto check = [&](const AssetPath& asset) {
        if (asset.authored.empty()) return;
        // Relative paths are judged from the layer that authored them, not from the root layer.
        const std::string anchored = anchorAssetPath(asset.authored, layer.identifier());
        if (liesWithin(anchored, bound)) return;
        report(fmt::format("The asset @{}@ of {} lies outside {}, and is not read", asset.authored, layer.identifier(),
                           bound));
        noteLeftOut({.assetPath = asset.authored, .isLayer = false});
    };
    // Recursive because asset paths can sit inside dictionaries and time samples, which may nest.
    const std::function<void(const Value&)> visit = [&](const Value& value) {
        if (const AssetPath* single = value.get<AssetPath>()) check(*single);
        if (auto array = value.getArray<AssetPath>())
            for (const AssetPath& asset : *array)
                check(asset);
        if (const Dictionary* dictionary = value.get<Dictionary>())
            for (const auto& [key, item] : *dictionary)
                visit(item);
        if (const TimeSamples* samples = value.get<TimeSamples>())
            for (const auto& [time, sample] : *samples)
                visit(sample);
    };
    for (const ScenePath& path : layer.specPaths())
        for (const Field& field : layer.fields(path))
            visit(field.value);
}

// Resolves a path against the layer that names it and returns the shared layer, or null after a
// failure. Callers skip the sublayer or arc on null and carry on, so a bad path costs its own
// branch and not the whole composition.
std::shared_ptr<Layer> Composer::openLayer(const std::string& assetPath, const Layer& anchor) {
    const std::string resolved = resolveAssetPath(assetPath, anchor.identifier());
    if (resolved.empty()) {
        report(fmt::format("Could not resolve @{}@ from {}", assetPath, anchor.identifier()));
        return nullptr;
    }
    // The root layer's bound applies however deep the chain of layers, whichever layer names the
    // path.
    const std::string& bound = m_rootLayer->assetBound();
    if (!liesWithin(resolved, bound)) {
        report(fmt::format("@{}@ from {} lies outside {}, and is not read", assetPath, anchor.identifier(), bound));
        noteLeftOut({.assetPath = assetPath, .isLayer = true});
        return nullptr;
    }
    // A path back to the root file must yield the root layer object itself: layerStackFor()
    // recognises it by pointer, and a second copy read from disk would lack edits made in memory.
    if (resolved == m_rootLayer->identifier()) return m_rootLayer;
    // The entry may be null, meaning that an earlier read failed; the file is then not tried
    // again.
    if (auto found = m_layers.find(resolved); found != m_layers.end()) return found->second;
    Result<std::shared_ptr<Layer>> layer = readLayerFile(resolved);
    if (!layer) {
        report(fmt::format("Could not open @{}@ from {}: {}", assetPath, anchor.identifier(), layer.error()));
        m_layers.emplace(resolved, nullptr);
        return nullptr;
    }
    // What the layer brings in stays where the root layer's does.
    (*layer)->setAssetBound(bound);
    // Needs the bound set just above, since a layer without one is not examined.
    reportAssetsOutside(**layer);
    m_layers.emplace(resolved, *layer);
    return *layer;
}

// Appends a layer and then its sublayers, depth first, which leaves the stack strongest first: a
// root with sublayers A and B, where A includes C, gives root, A, C, B. `offset` is the
// accumulated offset from this layer to the top of the stack.
void Composer::buildLayerStack(LayerStack& stack, const std::shared_ptr<Layer>& layer, LayerOffset offset,
                               std::vector<const Layer*>& open, int depth) {
    stack.layers.push_back({layer, offset});
    // The layer itself is already in the stack at this point; past the limit only its sublayers
    // are left out.
    if (depth >= maxArcDepth) {
        report(fmt::format("Sublayers of {} nest deeper than {}", layer->identifier(), maxArcDepth));
        m_leftOutPastLimits = true;
        return;
    }
    // Holds just the chain from the top layer down to this one and is popped on the way out. A
    // layer reached through two separate branches is thus allowed, while one that includes itself
    // is a cycle.
    open.push_back(layer.get());
    const std::vector<std::string> paths = layer->subLayerPaths();
    const std::vector<LayerOffset> offsets = layer->subLayerOffsets();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::shared_ptr<Layer> sublayer = openLayer(paths[i], *layer);
        if (!sublayer) continue;
        if (std::ranges::find(open, sublayer.get()) != open.end()) {
            report(fmt::format("Sublayer cycle: {} includes {}", layer->identifier(), sublayer->identifier()));
            continue;
        }
        // Sublayers beyond the end of the offset list get the default offset.
        const LayerOffset own = i < offsets.size() ? offsets[i] : LayerOffset{};
        buildLayerStack(stack, sublayer, concatenate(offset, own), open, depth + 1);
    }
    open.pop_back();
}

// Returns one stack object per layer, which formsCycle() and addClassArcs() rely on when they
// compare stacks by address. Held through a unique_ptr, a stack keeps its address as the map
// grows. `depth` counts towards the nesting limit only when the stack is first built.
const LayerStack* Composer::layerStackFor(const std::shared_ptr<Layer>& layer, int depth) {
    if (layer == m_rootLayer) return m_rootStack.get();
    auto found = m_stacks.find(layer.get());
    if (found != m_stacks.end()) return found->second.get();
    auto stack = std::make_unique<LayerStack>();
    std::vector<const Layer*> open;
    buildLayerStack(*stack, layer, {}, open, depth);
    return m_stacks.emplace(layer.get(), std::move(stack)).first->second.get();
}

// The reference dies with the next composition, which replaces the root stack.
const LayerStack& Composer::rootStack() {
    if (m_stale) compose();
    return *m_rootStack;
}

// Lists the root stack first and then the other opened layers, without duplicates. The null check
// passes over entries left by failed reads.
std::vector<std::shared_ptr<Layer>> Composer::usedLayers() {
    if (m_stale) compose();
    std::vector<std::shared_ptr<Layer>> result;
    auto add = [&](const std::shared_ptr<Layer>& layer) {
        if (layer && std::ranges::find(result, layer) == result.end()) result.push_back(layer);
    };
    for (const LayerEntry& entry : m_rootStack->layers)
        add(entry.layer);
    for (const auto& [path, layer] : m_layers)
        add(layer);
    return result;
}

// Climbs from the would-be parent to the root node, looking for a site in the same stack that
// holds, or lies within, the new one. If /A referenced /A/B, its child B would bring in /A/B/B,
// and so on without end; the reverse, /A/B referencing /A, repeats likewise. Separate prims such
// as /A and /B do not clash.
bool Composer::formsCycle(const PrimIndex& index, int parentNumber, const LayerStack* stack,
                          const ScenePath& path) const {
    const ScenePath plain = withoutVariants(path);
    for (int number = parentNumber; number >= 0; number = index.nodes[static_cast<std::size_t>(number)].parent) {
        const Node& node = index.nodes[static_cast<std::size_t>(number)];
        if (node.stack != stack) continue;
        const ScenePath site = withoutVariants(node.path);
        if (site.hasPrefix(plain) || plain.hasPrefix(site)) return true;
    }
    return false;
}

// Links a node under its parent and returns its number, or -1 when it is dropped for depth, a
// cycle or the site limit. New nodes go at the end, so parents precede children; childIndex() and
// makePrototypes() depend on that when they renumber in one pass.
int Composer::addNode(PrimIndex& index, int parentNumber, Node node, const ScenePath& primPath) {
    const Node& parent = index.nodes[static_cast<std::size_t>(parentNumber)];
    node.parent = parentNumber;
    node.arcDepth = parent.arcDepth + 1;
    if (node.arcDepth > maxArcDepth) {
        report(fmt::format("Arcs of {} nest deeper than {}; {} is dropped", primPath.text(), maxArcDepth,
                           node.path.text()));
        m_leftOutPastLimits = true;
        return -1;
    }
    // A variant is a site of the prim's own spec, never a way back to another.
    if (node.arc != ArcType::Variant && formsCycle(index, parentNumber, node.stack, node.path)) {
        report(fmt::format("Composition cycle at {}: {} of {} leads back to a site on its way", primPath.text(),
                           node.path.text(), node.stack->root()->identifier()));
        return -1;
    }
    // Counts sites over the whole stage, not this prim; compose() sets it back to zero.
    if (++m_sites > maxStageSites) {
        reportSiteLimit(primPath);
        return -1;
    }
    const int number = static_cast<int>(index.nodes.size());
    index.nodes.push_back(std::move(node));
    // Looks the parent up again, because the push above may have moved the nodes and left `parent`
    // dangling.
    index.nodes[static_cast<std::size_t>(parentNumber)].children.push_back(number);
    return number;
}

// Adds a child node for each inherit, reference, payload and specialize that the node's site
// authors. Expects a node not handled before, since a second call would add its arcs again. The
// new nodes are left for expandIndex() to visit in turn.
void Composer::addArcs(PrimIndex& index, int nodeNumber, int namespaceDepth, const ScenePath& primPath) {
    // Copies: adding nodes reallocates the node list.
    const Node site = index.nodes[static_cast<std::size_t>(nodeNumber)];
    const LayerStack& stack = *site.stack;
    const FieldNames& names = fieldNames();

    // A class lives in the same layer stack as the prim that names it, so paths outside the class
    // are still meaningful there; the root pair lets them through unchanged.
    auto classMap = [&](const ScenePath& classPath) {
        auto chain = std::make_shared<MapChain>();
        chain->step.pairs = {{classPath, site.path}, {ScenePath::absoluteRoot(), ScenePath::absoluteRoot()}};
        chain->next = site.mapToRoot;
        return chain;
    };

    auto addClassArcs = [&](ArcType arc, Token field) {
        const auto paths = composeListField<ScenePath>(stack, site.path, [&](const PrimSpec& spec) {
            return spec.fieldAs<ListOp<ScenePath>>(field).value_or(ListOp<ScenePath>{});
        });
        int order = 0;
        for (const auto& [authored, layer] : paths) {
            const ScenePath target = authored.makeAbsolute(withoutVariants(site.path));
            if (target.empty() || !target.isPrimPath()) continue;
            Node node{.stack = site.stack,
                      .path = target,
                      .arc = arc,
                      .mapToRoot = classMap(target),
                      .offset = site.offset,
                      .introducedAt = namespaceDepth,
                      .siblingOrder = order++};
            addNode(index, nodeNumber, std::move(node), primPath);
            // A class named inside a referenced layer stack also takes the opinions that the stage's own layers hold
            // for it, as if the stage had authored the inherit.
            if (arc == ArcType::Inherit && site.stack != m_rootStack.get()) {
                // Where the class lies inside the referenced prim, its path follows the arc: with
                // /Model mapped to /World/Chair, /Model/Cls becomes /World/Chair/Cls. A class
                // outside it, such as /Cls, maps to nothing and is then looked for under its own
                // path.
                ScenePath implied = site.mapToRoot ? site.mapToRoot->map(target) : ScenePath{};
                if (implied.empty()) {
                    PathMap rootIdentity;
                    rootIdentity.pairs = {{ScenePath::absoluteRoot(), ScenePath::absoluteRoot()}};
                    implied = rootIdentity.map(target);
                }
                // Several nodes can imply the same class, and a second node for one site would
                // repeat its opinions.
                const bool present = std::ranges::any_of(index.nodes, [&](const Node& other) {
                    return other.stack == m_rootStack.get() && other.path == implied;
                });
                if (!implied.empty() && !present) {
                    auto chain = std::make_shared<MapChain>();
                    chain->step.pairs = {{implied, primPath}, {ScenePath::absoluteRoot(), ScenePath::absoluteRoot()}};
                    chain->next = index.nodes.front().mapToRoot;
                    // Attached to node 0 rather than to the referenced node. The high sibling
                    // number sorts it behind inherits that the root site authored at the same
                    // depth, whose numbers start at 0.
                    Node impliedNode{.stack = m_rootStack.get(),
                                     .path = implied,
                                     .arc = ArcType::Inherit,
                                     .mapToRoot = chain,
                                     .offset = index.nodes.front().offset,
                                     .introducedAt = namespaceDepth,
                                     .siblingOrder = 1000 + order};
                    addNode(index, 0, std::move(impliedNode), primPath);
                }
            }
        }
    };

    // Shared by references and payloads, which differ here only in how they are read from the spec
    // and in the arc type recorded.
    auto addReferenceArcs = [&]<class Arc>(ArcType arc, Token field) {
        const auto arcs = composeListField<Arc>(stack, site.path, [&](const PrimSpec& spec) {
            if constexpr (std::is_same_v<Arc, Reference>)
                return spec.references();
            else
                return spec.payloads();
        });
        (void)field;
        int order = 0;
        for (const auto& [authored, layerNumber] : arcs) {
            // The tag from composeListField() finds the layer that wrote the item; its asset path
            // resolves from there, and that layer's sublayer offset applies.
            const LayerEntry& authoring = stack.layers[static_cast<std::size_t>(layerNumber)];
            // Without an asset path the arc is internal and targets a prim in the same layer
            // stack.
            const LayerStack* target = site.stack;
            if (!authored.assetPath.empty()) {
                std::shared_ptr<Layer> layer = openLayer(authored.assetPath, *authoring.layer);
                if (!layer) continue;
                target = layerStackFor(layer, site.arcDepth);
            }
            ScenePath targetPath = authored.primPath;
            if (targetPath.empty()) {
                const Token defaultPrim = target->root()->defaultPrim();
                if (defaultPrim.empty()) {
                    report(fmt::format("{} of {} names no prim, and {} has no default prim", primPath.text(),
                                       authoring.layer->identifier(), target->root()->identifier()));
                    continue;
                }
                targetPath = ScenePath::absoluteRoot().appendChild(defaultPrim);
            } else {
                targetPath = targetPath.makeAbsolute(withoutVariants(site.path));
            }
            if (targetPath.empty() || !targetPath.isPrimPath() || targetPath.isAbsoluteRoot()) continue;
            auto chain = std::make_shared<MapChain>();
            // Has no root pair, unlike a class arc: paths outside the referenced prim have no
            // counterpart on the stage and map to empty.
            chain->step.pairs = {{targetPath, site.path}};
            chain->next = site.mapToRoot;
            // From outside in: the site's offset, the sublayer's, then the arc's own. With a
            // sublayer offset of 10 and an arc scale of 2, time 3 in the target becomes 6 and then
            // 16.
            const LayerOffset offset = concatenate(concatenate(site.offset, authoring.offset), authored.layerOffset);
            Node node{.stack = target,
                      .path = targetPath,
                      .arc = arc,
                      .mapToRoot = chain,
                      .offset = offset,
                      .introducedAt = namespaceDepth,
                      .siblingOrder = order++};
            addNode(index, nodeNumber, std::move(node), primPath);
        }
    };

    // The order of these calls sets the node numbers; strength comes from orderIndex(), which
    // ranks by arc type.
    addClassArcs(ArcType::Inherit, names.inheritPaths);
    addReferenceArcs.template operator()<Reference>(ArcType::Reference, names.references);
    addReferenceArcs.template operator()<Payload>(ArcType::Payload, names.payload);
    addClassArcs(ArcType::Specialize, names.specializes);
}

// Adds a node for the chosen variant of each set that the site names. The choice is searched for
// over the whole index, strongest first, so a selection on the referencing prim overrides one
// inside the referenced layer.
void Composer::addVariants(PrimIndex& index, int nodeNumber, int namespaceDepth) {
    const Node site = index.nodes[static_cast<std::size_t>(nodeNumber)];
    const auto sets = composeListField<std::string>(*site.stack, site.path,
                                                    [](const PrimSpec& spec) { return spec.variantSetNames(); });
    if (sets.empty()) return;
    // Nodes added since the last ordering are missing from `order`, and their selections would be
    // overlooked. Variants added in the loop below are not in it until the next call.
    orderIndex(index);
    int order = 0;
    for (const auto& [set, layer] : sets) {
        std::string selection;
        for (int number : index.order) {
            const Node& node = index.nodes[static_cast<std::size_t>(number)];
            for (const LayerEntry& entry : node.stack->layers) {
                PrimSpec spec = entry.layer->prim(node.path);
                if (!spec) continue;
                const VariantSelectionMap selections = spec.variantSelections();
                if (auto found = selections.find(set); found != selections.end()) {
                    selection = found->second;
                    break;
                }
            }
            if (!selection.empty()) break;
        }
        if (selection.empty()) continue;
        const ScenePath variantPath = site.path.appendVariantSelection(set, selection);
        if (variantPath.empty()) continue;
        // A selection may name a variant that this site never authored; it then adds nothing.
        const bool authored = std::ranges::any_of(
            site.stack->layers, [&](const LayerEntry& entry) { return entry.layer->hasSpec(variantPath); });
        if (!authored) continue;
        // A variant shares its site's namespace once the selection is stripped, so the map and
        // offset carry over unchanged: /A{v=x} maps just as /A does.
        Node node{.stack = site.stack,
                  .path = variantPath,
                  .arc = ArcType::Variant,
                  .mapToRoot = site.mapToRoot,
                  .offset = site.offset,
                  .introducedAt = namespaceDepth,
                  .siblingOrder = order++};
        addNode(index, nodeNumber, std::move(node), variantPath);
    }
}

void Composer::expandIndex(PrimIndex& index, int namespaceDepth, const ScenePath& primPath) {
    // Arcs of every node first, then variant selections, which weaker arcs may author; new variants bring new arcs.
    std::size_t arcsDone = 0;
    std::size_t variantsDone = 0;
    while (arcsDone < index.nodes.size() || variantsDone < index.nodes.size()) {
        while (arcsDone < index.nodes.size()) {
            addArcs(index, static_cast<int>(arcsDone), namespaceDepth, primPath);
            ++arcsDone;
        }
        // Adding a variant makes the node count exceed `arcsDone`, which ends this loop. The
        // variant's own arcs are then added before the next node picks its variants, as they may
        // bring in further selections.
        while (variantsDone < index.nodes.size() && arcsDone == index.nodes.size()) {
            addVariants(index, static_cast<int>(variantsDone), namespaceDepth);
            ++variantsDone;
        }
    }
    orderIndex(index);
}

// The flag keeps this to one message per composition. The text contains the prim path, so report()
// alone would take each prim's message for a new one.
void Composer::reportSiteLimit(const ScenePath& primPath) {
    if (!m_siteLimitReported)
        report(
            fmt::format("The stage's composition takes in more than {} sites; arcs past them are dropped, the "
                        "first at {}",
                        maxStageSites, primPath.text()));
    m_siteLimitReported = true;
    m_leftOutPastLimits = true;
}

// Carries the parent's sites down by one name, keeping their maps, offsets and depth of
// introduction. If /World/Chair references /Model, its child Leg starts with /World/Chair/Leg and
// /Model/Leg, the latter still introduced at depth 2. Arcs authored on the child itself come
// later, from expandIndex().
PrimIndex Composer::childIndex(const PrimIndex& parent, Token name, const ScenePath& childPath) {
    if (m_sites + parent.nodes.size() > maxStageSites) {
        // Past the limit a child keeps only its own site.
        reportSiteLimit(childPath);
        PrimIndex index;
        Node local = parent.nodes.front();
        local.path = local.path.appendChild(name);
        local.children.clear();
        if (!local.path.empty()) index.nodes.push_back(std::move(local));
        return index;
    }
    m_sites += parent.nodes.size();
    PrimIndex index;
    index.nodes.reserve(parent.nodes.size());
    // Maps the parent's node numbers to the child's, with -1 for dropped nodes. A node whose
    // parent was dropped is dropped too.
    std::vector<int> renumber(parent.nodes.size(), -1);
    for (std::size_t i = 0; i < parent.nodes.size(); ++i) {
        const Node& node = parent.nodes[i];
        if (node.parent >= 0 && renumber[static_cast<std::size_t>(node.parent)] < 0) continue;
        Node child = node;
        child.path = node.path.appendChild(name);
        if (child.path.empty()) continue;
        child.children.clear();
        child.parent = node.parent >= 0 ? renumber[static_cast<std::size_t>(node.parent)] : -1;
        renumber[i] = static_cast<int>(index.nodes.size());
        if (child.parent >= 0) index.nodes[static_cast<std::size_t>(child.parent)].children.push_back(renumber[i]);
        index.nodes.push_back(std::move(child));
    }
    return index;
}

// Takes each field from the strongest opinion that holds a usable value. The parent must be
// resolved already, as `defined` and `abstract` build on it.
void Composer::resolvePrimFields(ComposedPrim& prim) const {
    const FieldNames& names = fieldNames();
    bool specifierFound = false;
    bool typeFound = false;
    bool activeFound = false;
    std::optional<bool> instanceable;
    prim.specifier = Specifier::Over;
    for (const Opinion& opinion : opinions(prim.index)) {
        const Layer& layer = opinion.layer();
        // An over expresses no choice of its own, so a weaker def or class still decides; the prim
        // stays an over when nothing else is found.
        if (!specifierFound)
            if (const Value* value = layer.field(opinion.specPath, names.specifier))
                if (const Specifier* specifier = value->get<Specifier>(); specifier && *specifier != Specifier::Over) {
                    prim.specifier = *specifier;
                    specifierFound = true;
                }
        // An empty type name does not count as an opinion, so a weaker layer can still supply the
        // type.
        if (!typeFound)
            if (const Value* value = layer.field(opinion.specPath, names.typeName))
                if (const Token* type = value->get<Token>(); type && !type->empty()) {
                    prim.typeName = *type;
                    typeFound = true;
                }
        if (!activeFound)
            if (const Value* value = layer.field(opinion.specPath, names.active))
                if (const bool* active = value->get<bool>()) {
                    prim.active = *active;
                    activeFound = true;
                }
        if (!instanceable)
            if (const Value* value = layer.field(opinion.specPath, names.instanceable))
                if (const bool* flag = value->get<bool>()) instanceable = *flag;
    }
    const bool parentDefined = !prim.parent || prim.parent->defined || prim.parent->prototypeRoot;
    prim.defined = parentDefined && prim.specifier != Specifier::Over;
    prim.abstract = prim.specifier == Specifier::Class || (prim.parent && prim.parent->abstract);
    // The depth passed is the prim's own, so arcs that merely reach it through an ancestor do not
    // make it an instance.
    prim.instance = instanceable.value_or(false) && prim.active &&
                    prim.index.hasDirectArcs(static_cast<int>(prim.path.elementCount()));
}

// m_prims owns the prim, and the raw pointers in the tree stay valid until compose() clears the
// map. Path, parent and index must be filled in before resolvePrimFields(), which reads all three.
ComposedPrim* Composer::makePrim(ComposedPrim* parent, const ScenePath& path, PrimIndex index) {
    auto prim = std::make_unique<ComposedPrim>();
    prim->path = path;
    prim->parent = parent;
    prim->index = std::move(index);
    prim->inPrototype = parent && (parent->prototypeRoot || parent->inPrototype);
    resolvePrimFields(*prim);
    ComposedPrim* raw = prim.get();
    m_prims[path] = std::move(prim);
    if (parent) parent->children.push_back(raw);
    return raw;
}

void Composer::composeChildren(ComposedPrim& prim) {
    // Children in the order that the weakest site names them, each stronger site adding its new names at the end.
    std::vector<Token> names;
    std::set<Token> seen;
    // Walks sites and layers from weakest to strongest. If the weakest names [a, b] and a stronger
    // one [c, a], the children come out as [a, b, c].
    for (auto it = prim.index.order.rbegin(); it != prim.index.order.rend(); ++it) {
        const Node& node = prim.index.nodes[static_cast<std::size_t>(*it)];
        for (auto layer = node.stack->layers.rbegin(); layer != node.stack->layers.rend(); ++layer) {
            PrimSpec spec = layer->layer->prim(node.path);
            if (!spec) continue;
            for (Token name : spec.childNames())
                if (seen.insert(name).second) names.push_back(name);
        }
    }
    // Element count of the child's path, recorded as the depth at which its own arcs are
    // introduced.
    const int depth = static_cast<int>(prim.path.elementCount()) + 1;
    for (Token name : names) {
        const ScenePath path = prim.path.appendChild(name);
        if (path.empty()) continue;
        PrimIndex index = childIndex(prim.index, name, path);
        if (index.nodes.empty()) continue;
        expandIndex(index, depth, path);
        ComposedPrim* child = makePrim(&prim, path, std::move(index));
        // An instance gets no children of its own, as its prototype will hold them; an inactive
        // prim gets none at all.
        if (child->instance)
            m_pendingInstances.push_back(child);
        else if (child->active)
            composeChildren(*child);
    }
}

// Gives each queued instance a prototype, either an existing one with the same key or a new one
// composed from the instance's own arcs.
void Composer::makePrototypes() {
    std::unordered_map<std::string, ComposedPrim*> byKey;
    int next = 1;
    constexpr int prototypeDepth = 1;
    // Composing a prototype's children can queue instances nested in it, so this repeats until a
    // round adds none.
    while (!m_pendingInstances.empty()) {
        std::vector<ComposedPrim*> pending = std::move(m_pendingInstances);
        m_pendingInstances.clear();
        // Sorting by path fixes the prototype numbers, and which instance of a group the prototype
        // is built from, regardless of the order of discovery.
        std::ranges::sort(pending, [](const ComposedPrim* a, const ComposedPrim* b) { return a->path < b->path; });
        for (ComposedPrim* instance : pending) {
            // Instances share a prototype when every arc that contributes to them is the same.
            const int depth = static_cast<int>(instance->path.elementCount());
            std::string key;
            // Starts at 1 to pass over the prim's own site, which differs between instances.
            // Stacks go into the key by address, as there is one object per layer; offsets are
            // included because they change the composed time samples.
            for (std::size_t i = 1; i < instance->index.order.size(); ++i) {
                const Node& node = instance->index.nodes[static_cast<std::size_t>(instance->index.order[i])];
                if (node.introducedAt != depth) continue;
                key += fmt::format("{}|{}|{}|{}|{};", static_cast<int>(node.arc), static_cast<const void*>(node.stack),
                                   node.path.text(), node.offset.offset, node.offset.scale);
            }
            if (auto found = byKey.find(key); found != byKey.end()) {
                instance->prototype = found->second;
                continue;
            }
            ScenePath path;
            do
                path = ScenePath::absoluteRoot().appendChild(prototypePrefix.str() + std::to_string(next++));
            while (m_prims.contains(path));

            // The prototype takes the opinions of the arcs authored on the instance, and none of the sites that hold
            // the instance's own opinions: its site in this layer stack and those reached through its ancestors.
            PrimIndex index;
            Node root = instance->index.nodes.front();
            root.path = path;
            root.mapToRoot = nullptr;
            root.children.clear();
            index.nodes.push_back(std::move(root));
            auto toPrototype = std::make_shared<MapChain>();
            // Added as the outermost step: a path that reached the instance's namespace moves on
            // into the prototype's.
            toPrototype->step.pairs = {{instance->path, path}, {ScenePath::absoluteRoot(), ScenePath::absoluteRoot()}};
            std::vector<int> renumber(instance->index.nodes.size(), -1);
            renumber[0] = 0;
            for (std::size_t i = 1; i < instance->index.nodes.size(); ++i) {
                const Node& source = instance->index.nodes[i];
                if (source.introducedAt != depth) continue;
                Node node = source;
                // The chain's last step now lands in the prototype's namespace.
                std::vector<PathMap> steps;
                // The links are shared with the instance's nodes and const, so the chain is
                // copied, outermost step first. A node for /Base, reached through /Model from
                // /World/A, then takes /Base/Leg to /Model/Leg, /World/A/Leg and finally
                // /__Prototype_1/Leg.
                for (const MapChain* link = node.mapToRoot.get(); link; link = link->next.get())
                    steps.push_back(link->step);
                std::shared_ptr<const MapChain> rebuilt = toPrototype;
                for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
                    auto link = std::make_shared<MapChain>();
                    link->step = *step;
                    link->next = rebuilt;
                    rebuilt = link;
                }
                node.mapToRoot = rebuilt;
                node.introducedAt = prototypeDepth;
                node.children.clear();
                // A node whose parent was left out hangs from the prototype's root node instead.
                const int parent = renumber[static_cast<std::size_t>(source.parent)];
                node.parent = parent >= 0 ? parent : 0;
                renumber[i] = static_cast<int>(index.nodes.size());
                index.nodes[static_cast<std::size_t>(node.parent)].children.push_back(renumber[i]);
                index.nodes.push_back(std::move(node));
            }
            orderIndex(index);
            ComposedPrim* prototype = makePrim(nullptr, path, std::move(index));
            // makePrim() resolved these fields from the arcs' opinions; a prototype's root takes
            // fixed values instead. They must be set before composeChildren() below, because the
            // children read them from their parent.
            prototype->prototypeRoot = true;
            prototype->specifier = Specifier::Def;
            prototype->typeName = {};
            prototype->defined = true;
            prototype->abstract = false;
            prototype->active = true;
            prototype->instance = false;
            prototype->inPrototype = false;
            instance->prototype = prototype;
            byKey.emplace(key, prototype);
            // Finds the prototype that encloses the instance, if there is one, and goes one level
            // deeper than it.
            for (const ComposedPrim* holder = instance; holder; holder = holder->parent)
                if (holder->prototypeRoot) {
                    prototype->nesting = holder->nesting + 1;
                    break;
                }
            m_prototypes.push_back(prototype);
            composeChildren(*prototype);
        }
    }
    // Prototypes nested in others come first, as the reference library lists them; then in the order made.
    std::vector<std::pair<int, const ComposedPrim*>> ordered;
    // Pairs each prototype with its creation position to break ties, as the sort is not stable.
    // Levels 0, 0, 1 for the first three give the third, then the first, then the second.
    for (const ComposedPrim* prototype : m_prototypes)
        ordered.emplace_back(static_cast<int>(ordered.size()), prototype);
    std::ranges::sort(ordered, [](const auto& a, const auto& b) {
        return a.second->nesting != b.second->nesting ? a.second->nesting > b.second->nesting : a.first < b.first;
    });
    for (std::size_t i = 0; i < ordered.size(); ++i)
        m_prototypes[i] = ordered[i].second;
}

// Rebuilds prims, prototypes and the root stack from scratch. Opened layers, their stacks and the
// diagnostics persist, so files are not read again. Pointers to earlier prims become invalid here,
// and m_generation changes with every run.
void Composer::compose() {
    m_stale = false;
    ++m_generation;
    m_sites = 0;
    m_siteLimitReported = false;
    m_prims.clear();
    m_prototypes.clear();
    m_pendingInstances.clear();
    m_rootStack = std::make_unique<LayerStack>();
    reportAssetsOutside(*m_rootLayer);
    std::vector<const Layer*> open;
    buildLayerStack(*m_rootStack, m_rootLayer, {}, open, 0);
    // Layer stacks of other layers keep their own sublayers, which edits to the root layer cannot change.
    PrimIndex index;
    index.nodes.push_back(Node{.stack = m_rootStack.get(), .path = ScenePath::absoluteRoot()});
    orderIndex(index);
    ComposedPrim* root = makePrim(nullptr, ScenePath::absoluteRoot(), std::move(index));
    // The pseudo-root has no opinions to resolve, so its fields are set by hand, and before
    // composeChildren(): a child counts as defined only under a defined parent.
    root->specifier = Specifier::Def;
    root->defined = true;
    root->instance = false;
    composeChildren(*root);
    // Runs last, because the walk above fills the queue of instances.
    makePrototypes();
}

const ComposedPrim* Composer::pseudoRoot() {
    if (m_stale) compose();
    return m_prims.at(ScenePath::absoluteRoot()).get();
}

std::vector<const ComposedPrim*> Composer::prototypes() {
    if (m_stale) compose();
    return m_prototypes;
}

// Returns the prim at a path or, below an instance, the matching prim of its prototype with the
// maps that lead back. The result is empty for relative and property paths and for paths where
// nothing is composed.
FoundPrim Composer::find(const ScenePath& path) {
    if (m_stale) compose();
    FoundPrim found;
    if (path.empty() || !path.isAbsolute() || !(path.isPrimPath() || path.isAbsoluteRoot())) return found;
    if (auto it = m_prims.find(path); it != m_prims.end()) {
        found.prim = it->second.get();
        return found;
    }
    // Below an instance: the prim of its prototype, seen through an instance proxy.
    ScenePath current = path;
    // One hop leaves one instance, and nested instances need more. With /World/A an instance of
    // /__Prototype_1, /World/A/Leg is looked up as /__Prototype_1/Leg; if that is not a prim, the
    // search goes on for an instance further down.
    for (int hops = 0; hops < maxArcDepth; ++hops) {
        const ComposedPrim* instance = nullptr;
        // The walk ends at the first prefix without a prim, since no instance can lie below it.
        for (const ScenePath& prefix : current.prefixes()) {
            auto it = m_prims.find(prefix);
            if (it == m_prims.end()) break;
            if (it->second->instance && prefix != current) {
                instance = it->second.get();
                break;
            }
        }
        if (!instance || !instance->prototype) return {};
        found.proxyMaps.emplace_back(instance->prototype->path, instance->path);
        current = current.replacePrefix(instance->path, instance->prototype->path);
        if (auto it = m_prims.find(current); it != m_prims.end()) {
            found.prim = it->second.get();
            found.proxy = true;
            return found;
        }
    }
    return {};
}

} // namespace usd::details
