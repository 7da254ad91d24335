#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/stage/details/Composition.h"

namespace usd::details {

/// One composed prim of a stage, or of a prototype.
struct ComposedPrim {
    ScenePath path;
    ComposedPrim* parent = nullptr;
    /// Every composed child, in namespace order; an instance has none of its own.
    std::vector<ComposedPrim*> children;
    PrimIndex index;
    Specifier specifier = Specifier::Over;
    Token typeName;
    bool active = true;
    bool defined = false;
    bool abstract = false;
    bool instance = false;
    bool prototypeRoot = false;
    bool inPrototype = false;
    /// For a prototype: how many prototypes hold its instances, 0 for one whose instances are on the stage itself.
    int nesting = 0;
    /// The prototype of an instance.
    const ComposedPrim* prototype = nullptr;
};

/// A prim found by path: the composed prim that holds its opinions and, for an instance proxy, the instance and
/// prototype paths that translate between the proxy's namespace and the prototype's.
struct FoundPrim {
    const ComposedPrim* prim = nullptr;
    bool proxy = false;
    /// Pairs of (prototype path, instance path), innermost last, for mapping paths back to the proxy's namespace.
    std::vector<std::pair<ScenePath, ScenePath>> proxyMaps;

    /// A path of the prototype's namespace in the namespace of the proxy.
    ScenePath toProxy(ScenePath path) const;
};

/// Builds and caches the composition of one root layer. Recomposes everything after `invalidate`; layers read from
/// files stay cached for the stage's life.
class Composer {
public:
    explicit Composer(std::shared_ptr<Layer> rootLayer);

    void invalidate() { m_stale = true; }
    /// Composes `layer` wherever an arc names a file of its identifier.
    void useLayer(std::shared_ptr<Layer> layer);
    std::uint64_t generation() const { return m_generation; }

    FoundPrim find(const ScenePath& path);
    const ComposedPrim* pseudoRoot();
    /// Prototype roots by path.
    std::vector<const ComposedPrim*> prototypes();
    const LayerStack& rootStack();
    std::vector<std::shared_ptr<Layer>> usedLayers();
    const std::vector<std::string>& diagnostics() const { return m_diagnostics; }
    bool leftOutPastLimits() const { return m_leftOutPastLimits; }
    const std::vector<LeftOutAsset>& leftOutAssets() const { return m_leftOut; }
    void report(std::string message);
    /// Keeps the asset once among those left out.
    void noteLeftOut(LeftOutAsset asset);

private:
    void compose();
    const LayerStack* layerStackFor(const std::shared_ptr<Layer>& layer, int depth);
    void buildLayerStack(LayerStack& stack, const std::shared_ptr<Layer>& layer, LayerOffset offset,
                         std::vector<const Layer*>& open, int depth);
    std::shared_ptr<Layer> openLayer(const std::string& assetPath, const Layer& anchor);
    /// Reports, once for each layer, the asset paths that lie outside its bound: they resolve to nothing.
    void reportAssetsOutside(const Layer& layer);

    ComposedPrim* makePrim(ComposedPrim* parent, const ScenePath& path, PrimIndex index);
    void composeChildren(ComposedPrim& prim);
    PrimIndex childIndex(const PrimIndex& parent, Token name, const ScenePath& childPath);
    void reportSiteLimit(const ScenePath& primPath);
    void expandIndex(PrimIndex& index, int namespaceDepth, const ScenePath& primPath);
    void addArcs(PrimIndex& index, int nodeNumber, int namespaceDepth, const ScenePath& primPath);
    void addVariants(PrimIndex& index, int nodeNumber, int namespaceDepth);
    int addNode(PrimIndex& index, int parentNumber, Node node, const ScenePath& primPath);
    bool formsCycle(const PrimIndex& index, int parentNumber, const LayerStack* stack, const ScenePath& path) const;
    void resolvePrimFields(ComposedPrim& prim) const;
    void makePrototypes();

    std::shared_ptr<Layer> m_rootLayer;
    bool m_stale = true;
    std::uint64_t m_generation = 0;

    std::unordered_map<std::string, std::shared_ptr<Layer>> m_layers;
    std::unordered_map<const Layer*, std::unique_ptr<LayerStack>> m_stacks;
    std::unique_ptr<LayerStack> m_rootStack;

    std::unordered_map<ScenePath, std::unique_ptr<ComposedPrim>> m_prims;
    std::vector<const ComposedPrim*> m_prototypes;
    std::vector<ComposedPrim*> m_pendingInstances;

    /// Sites taken in by the current composition, against `maxStageSites`.
    std::size_t m_sites = 0;
    bool m_siteLimitReported = false;
    /// Whether any composition since the stage opened dropped arcs for nesting too deep or for `maxStageSites`.
    bool m_leftOutPastLimits = false;
    std::vector<std::string> m_diagnostics;
    std::set<std::string> m_reported;
    std::set<const Layer*> m_boundChecked;
    std::vector<LeftOutAsset> m_leftOut;
};

/// A spec that holds an opinion on a prim or one of its properties, and the node that brought its layer in.
struct Opinion {
    const Node* node;
    const LayerEntry* entry;
    ScenePath specPath;

    Layer& layer() const { return *entry->layer; }
    /// Maps this layer's times onto the stage's.
    LayerOffset offset() const;
};
/// Strongest first: every layer of every node with a spec at the node's path, or at the property of that name.
std::vector<Opinion> opinions(const PrimIndex& index, std::string_view propertyName = {});

/// Offset `inner` first, then `outer`.
LayerOffset concatenate(const LayerOffset& outer, const LayerOffset& inner);

/// Orders names as USD lists properties: case-insensitively, with runs of digits compared as numbers.
bool dictionaryLess(std::string_view a, std::string_view b);

/// Keys of `stronger` win; nested dictionaries merge the same way.
Dictionary mergeDictionaries(const Dictionary& stronger, const Dictionary& weaker);

} // namespace usd::details
