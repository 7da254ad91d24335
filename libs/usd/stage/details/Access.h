#pragma once

#include <memory>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/stage/Stage.h"
#include "libs/usd/stage/details/Composer.h"

namespace usd::details {

/// A prim's stage, held for the call, and its composition.
struct Access {
    std::shared_ptr<Stage> stage;
    FoundPrim found;
};

/// The prim's stage and composition, or the error of a prim that is no longer valid.
Result<Access> access(const Prim& prim);
/// The specs that hold opinions on the prim; none for a prototype's root, which takes no opinions of its own.
std::vector<Opinion> primOpinions(const Access& access);
/// The property specs of a kind (Unknown for either kind) that hold opinions on the named property.
std::vector<Opinion> propertyOpinions(const Access& access, Token name, SpecType type);
/// An authored path, anchored at the prim that holds the opinion and mapped into the stage's namespace (or the
/// proxy's); empty when it does not map.
ScenePath toStagePath(const Access& access, const Opinion& opinion, const ScenePath& authored);
/// A path list field composed across opinions, weakest first, and mapped into the stage's namespace.
std::vector<ScenePath> composePaths(const Access& access, const std::vector<Opinion>& found, Token key);
/// The value with asset paths resolved at `layer`; with `anchorAuthored`, their authored text anchored too.
Value withResolvedAssets(const Value& value, const Layer& layer, bool anchorAuthored);

} // namespace usd::details
