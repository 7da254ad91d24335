#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Result.h"
#include "libs/usd/stage/Prim.h"

namespace usd {

struct WriteContext;

namespace details {
class Composer;
struct ComposedPrim;
struct Access;
Result<Access> access(const Prim& prim);
} // namespace details

/// A composed view of a root layer with everything it brings in: sublayers, references, payloads (always loaded),
/// inherits, variants and specializes. Prims are composed when first asked for after an edit, and instanceable prims
/// with arcs share one prototype per set of arcs. Edits go to the root layer. One thread uses a stage at a time.
class Stage : public std::enable_shared_from_this<Stage> {
public:
    /// Where the arcs and asset paths of an opened file may lead.
    enum class Reach {
        Anywhere,
        /// Only inside the file's folder, or inside its package for a package: the root layer's `assetBound`. For
        /// files from outside, whose paths must not reach the rest of the disk.
        FileFolder,
    };

    /// Opens the layer file through the format registry. Arcs that cannot be followed (missing files, files beyond
    /// the reach, cycles, nesting past the limit) drop with a diagnostic, as do asset paths beyond the reach; only a
    /// root layer that cannot be read fails.
    static Result<std::shared_ptr<Stage>> open(const std::string& path, Reach reach = Reach::Anywhere);
    /// A stage over an anonymous root layer.
    static std::shared_ptr<Stage> createInMemory(std::string identifier = "anonymous.usda");
    /// A stage over a layer that the caller made or read.
    static std::shared_ptr<Stage> openLayer(std::shared_ptr<Layer> rootLayer);

    explicit Stage(std::shared_ptr<Layer> rootLayer);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::shared_ptr<Layer>& rootLayer() const { return m_rootLayer; }
    /// Every layer that the composition reads, the root layer first.
    std::vector<std::shared_ptr<Layer>> usedLayers() const;

    Prim pseudoRoot() const;
    /// An invalid prim when there is none at the path; a path below an instance gives its instance proxy.
    Prim primAt(const ScenePath& path) const;
    /// The prim that the root layer's defaultPrim names; invalid when unset or missing.
    Prim defaultPrim() const;
    bool hasDefaultPrim() const { return defaultPrim().valid(); }
    void setDefaultPrim(const Prim& prim);
    void clearDefaultPrim();

    /// Pre-order below the pseudo-root, which is left out.
    std::vector<Prim> traverse(PrimPredicate predicate = PrimPredicate::defaults()) const;
    std::vector<Prim> traverseAll() const { return traverse(PrimPredicate::all()); }
    /// Pre-order from `root`, included, through the prims that the predicate takes.
    std::vector<Prim> traverseFrom(const Prim& root, PrimPredicate predicate = PrimPredicate::defaults()) const;
    /// The prototypes of the stage's instances: those whose instances lie in other prototypes first, the most deeply
    /// nested first, then in the order that their first instances take in namespace.
    std::vector<Prim> prototypes() const;

    /// Authors "def" with the type on the prim, and "def" on ancestors that are not defined. Invalid for a path that
    /// is not an absolute prim path or lies inside an instance.
    Prim definePrim(const ScenePath& path, Token typeName = {});
    /// Authors "over" on the prim and on the ancestors without a spec.
    Prim overridePrim(const ScenePath& path);
    Prim createClassPrim(const ScenePath& path);
    /// Removes the prim's spec, with its subtree, from the root layer. Weaker layers keep theirs.
    bool removePrim(const ScenePath& path);

    /// Composes `layer` wherever an arc names the file of its identifier, instead of reading that file: a layer that
    /// another stage opened and edited in memory, such as a model whose texture paths an export rewrote.
    void useLayer(std::shared_ptr<Layer> layer);

    /// Stage metadata: the root layer's pseudo-root fields.
    Value metadata(Token key) const;
    void setMetadata(Token key, Value value);
    void clearMetadata(Token key);

    /// The composed stage as one new anonymous layer: every prim but inactive ones, prototypes as
    /// over "Flattened_Prototype_N" referenced by their instances, asset paths anchored absolutely (those outside the
    /// root layer's bound left empty), time samples in stage time, targets and connections mapped. It keeps the root
    /// layer's bound.
    std::shared_ptr<Layer> flatten() const;
    /// Flattens and writes through the format registry by the path's extension.
    Status exportTo(const std::string& path) const;
    /// The same, with every file that the writer makes going through `context`.
    Status exportTo(const std::string& path, const WriteContext& context) const;

    /// What composition dropped and why, in the order found since the stage opened.
    const std::vector<std::string>& diagnostics() const;
    /// Whether composition dropped arcs that nest deeper than it follows, or that bring in more sites than it takes
    /// in, since the stage opened: the stage then holds less than its files describe.
    bool leftOutPastLimits() const;
    /// The asset paths, as their layers write them, that lie outside the root layer's bound and so were not read, in
    /// the order found: layers that arcs name, and other assets such as textures.
    const std::vector<LeftOutAsset>& leftOutAssets() const;

    /// The composed prim at a path, composing first when an edit is pending; null when there is none. For the
    /// library's own schema classes and tests.
    const details::ComposedPrim* composed(const ScenePath& path) const;
    /// Marks composition stale after an edit that may change it.
    void invalidate() const;
    /// Bumped by every composition; prims and caches compare it.
    std::uint64_t generation() const;

private:
    friend Result<details::Access> details::access(const Prim& prim);
    friend bool Prim::valid() const;

    std::shared_ptr<Layer> m_rootLayer;
    std::unique_ptr<details::Composer> m_composer;
};

/// The root layer's prim spec at `path`, made as an over (with overs for its missing ancestors) when `create` is set;
/// null when the prim is not on the stage, or lies inside an instance or a prototype, where edits are refused.
PrimSpec editSpec(const Prim& prim, bool create = true);

} // namespace usd
