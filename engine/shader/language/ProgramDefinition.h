#pragma once

#include "engine/shader/ShaderBranch.h"
#include "engine/shader/language/ShaderStage.h"
#include "engine/shader/preprocessor/PreprocessedText.h"

namespace morvane::slpp {

/// The statement that a stage's generated `main` runs.
struct ShaderBody {
    std::string text; ///< Empty when the stage is absent.
    int line = -1;    ///< In the preprocessed text.

    bool empty() const { return text.empty(); }
    bool operator==(const ShaderBody&) const = default;
};

/// The properties of a program, of one of its branches, or of a permutation.
struct ProgramVariant {
    /// "default" for the program's own; a permutation's lists its branches.
    std::string name;
    /// Once resolved, these also hold what the activated branches activate and exclude.
    std::vector<std::string> activates;
    std::vector<std::string> excludes;
    /// The emitted lines, which stand before the shared source.
    std::string preShader;
    Defines defines;
    BranchMask ownMask = 0;
    BranchMask includedMask = 0; ///< `ownMask` and the activated branches.
    BranchMask excludedMask = 0;
    PerStage<ShaderBody> bodies;
    std::string rasterState;
    std::string depthState;
    std::string blendState;

    bool has(ShaderStage stage) const { return !bodies[stage].empty(); }
};

struct BranchMaskPair {
    BranchMask requested;
    BranchMask effective; ///< With the branches that the requested ones activate.

    bool operator==(const BranchMaskPair&) const = default;
};

struct Permutations {
    /// One for each effective mask, which is its `ownMask`. The first has no branches.
    std::vector<ProgramVariant> variants;
    /// One for each consistent set of branches.
    std::vector<BranchMaskPair> masks;
};

struct ProgramDefinition {
    /// Permutations are counted through the subsets of the branches, in 32 bits.
    static constexpr size_t kMaxBranches = 31;

    std::string name;
    std::string version;
    std::string extensions;
    bool isCompute = false;
    ProgramVariant base;
    std::vector<ProgramVariant> branches;

    /// Drops repeated branches, and gives the others their masks. What is inconsistent is logged and ignored.
    void resolveBranches();
    BranchMask validBranches() const;
    Permutations buildPermutations() const;
};

} // namespace morvane::slpp
