/*
 * Resolves the branches of a program into bit masks and builds one `ProgramVariant` for each
 * distinct set of branches that can be active together. `resolveBranches` must run first: it
 * follows activations and exclusions through the declared branches and stores the result in their
 * masks. `buildPermutations` then goes through the subsets of the branches, drops those whose
 * masks contradict each other, and merges the properties of the active branches over those of the
 * base. Values set by branches win over the base, and among branches the one declared first wins.
 */
#include "engine/shader/language/ProgramDefinition.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace morvane::slpp {

namespace {

using Branches = std::vector<ProgramVariant>;

// Looked up by stage, so the order must follow that of `ShaderStage`. The names appear only in
// warnings.
constexpr PerStage<std::string_view> kBodyFieldNames{
    {"vertexShaderBody", "taskShaderBody", "meshShaderBody", "fragmentShaderBody", "computeShaderBody"}};

// Null when there is none. The pointer leads into the given vector and lasts only while that stays
// unchanged.
const ProgramVariant* findBranch(const Branches& branches, const std::string& name) {
    const auto found = std::ranges::find(branches, name, &ProgramVariant::name);
    return found == branches.end() ? nullptr : &*found;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

// The first of several branches with one name is kept. A name without a known branch bit is only
// logged, and the branch stays in the list.
Branches registerBranches(const std::string& program, const Branches& written) {
    Branches declared;
    for (ProgramVariant branch : written) {
        if (findBranch(declared, branch.name)) {
            logWarning("Program '{}': duplicate branch '{}'", program, branch.name);
            continue;
        }
        const ShaderBranch bit = shaderBranchFromName(branch.name);
        if (bit == ShaderBranch::INVALID)
            logWarning("Program '{}': declares unknown branch '{}'", program, branch.name);
        branch.ownMask = branch.includedMask = branchMask(bit);
        declared.push_back(std::move(branch));
    }
    return declared;
}

// Follows activations through any number of steps. With A activating B, and B activating C, the
// list of A grows from B to B, C, and its mask gets the bits of all three. A cycle ends because a
// name already listed is not added again.
void resolveActivations(const std::string& program, ProgramVariant& branch, const Branches& declared) {
    // The list grows while it is walked.
    for (size_t i = 0; i < branch.activates.size(); ++i) {
        const ProgramVariant* activated = findBranch(declared, branch.activates[i]);
        if (!activated) {
            logWarning("Program '{}': branch '{}' activates unknown branch '{}'", program, branch.name,
                       branch.activates[i]);
            continue;
        }
        branch.includedMask |= activated->ownMask;
        // These lists come from `declared`, never from the branch being extended, so `push_back`
        // cannot invalidate the loop.
        for (const std::string& name : activated->activates) {
            if (!contains(branch.activates, name)) branch.activates.push_back(name);
        }
        branch.excludes.insert(branch.excludes.end(), activated->excludes.begin(), activated->excludes.end());
    }
    // With its own name in the list, a branch that excludes itself is caught in
    // `resolveExclusions`.
    branch.activates.push_back(branch.name);
}

// Needs the finished list from `resolveActivations`. An activation beats an exclusion of the same
// branch, which is then left out of the mask.
void resolveExclusions(const std::string& program, ProgramVariant& branch, const Branches& declared) {
    for (const std::string& name : branch.excludes) {
        const ProgramVariant* excluded = findBranch(declared, name);
        if (!excluded) {
            logWarning("Program '{}': branch '{}' excludes unknown branch '{}'", program, branch.name, name);
        } else if (contains(branch.activates, name)) {
            logWarning("Program '{}': branch '{}' excludes an activated branch '{}'", program, branch.name, name);
        } else {
            branch.excludedMask |= excluded->ownMask;
        }
    }
}

/// Calls `visit(field name, target's value, source's value)` for each state name and stage body.
void forEachField(ProgramVariant& target, const ProgramVariant& source, auto visit) {
    visit("rasterState", target.rasterState, source.rasterState);
    visit("depthState", target.depthState, source.depthState);
    visit("blendState", target.blendState, source.blendState);
    for (const ShaderStage stage : kShaderStages)
        visit(kBodyFieldNames[stage], target.bodies[stage], source.bodies[stage]);
}

// The two overloads let the one generic lambda in `mergeBranch` log state names and stage bodies.
const std::string& textOf(const std::string& stateName) {
    return stateName;
}

const std::string& textOf(const ShaderBody& body) {
    return body.text;
}

void mergeBranch(ProgramVariant& permutation, const ProgramVariant& branch) {
    forEachField(permutation, branch, [&](std::string_view field, auto& value, const auto& offered) {
        if (value.empty()) {
            // Bodies compare by text and line. Branches that got theirs from one group assignment
            // agree, while the same text written in two places counts as a conflict.
            value = offered;
        } else if (!offered.empty() && value != offered) {
            logWarning("Conflicting values for {} permutation '{}'/'{}' ('{}' / '{}')", field, branch.name,
                       permutation.name, textOf(value), textOf(offered));
        }
    });
    permutation.preShader += branch.preShader;
    permutation.defines.insert(permutation.defines.end(), branch.defines.begin(), branch.defines.end());
}

// Must follow the merging of the branches, since it fills only what they left empty. If the base
// defines QUALITY as 1 and a branch as 2, only the 2 remains.
void completeFromBase(ProgramVariant& permutation, const ProgramVariant& base) {
    forEachField(permutation, base, [](std::string_view, auto& value, const auto& offered) {
        if (value.empty()) value = offered;
    });
    for (const auto& define : base.defines) {
        const auto known = std::ranges::find(permutation.defines, define.first, &Defines::value_type::first);
        if (known == permutation.defines.end()) permutation.defines.push_back(define);
    }
}

ProgramVariant makePermutation(const ProgramDefinition& program, BranchMask included, BranchMask excluded) {
    ProgramVariant permutation{
        .preShader = program.base.preShader, .ownMask = included, .includedMask = included, .excludedMask = excluded};
    for (const ProgramVariant& branch : program.branches) {
        if (branch.ownMask & included) permutation.activates.push_back(branch.name);
    }
    // The name is needed before the merge, whose warnings print it; hence the two loops over the
    // same branches. Both run in order of declaration.
    permutation.name = joinStrings(permutation.activates, ", ");
    for (const ProgramVariant& branch : program.branches) {
        if (branch.ownMask & included) mergeBranch(permutation, branch);
    }
    completeFromBase(permutation, program.base);
    return permutation;
}

} // namespace

void ProgramDefinition::resolveBranches() {
    // `declared` keeps the lists as written while `branches` is being extended. Each branch is
    // thus resolved from the same input, whatever its place in the file.
    const Branches declared = registerBranches(name, branches);
    branches = declared;
    for (ProgramVariant& branch : branches) {
        resolveActivations(name, branch, declared);
        resolveExclusions(name, branch, declared);
    }
}

BranchMask ProgramDefinition::validBranches() const {
    BranchMask mask = 0;
    for (const ProgramVariant& branch : branches)
        mask |= branch.ownMask;
    return mask;
}

// Take A, with bit 1, activating B, with bit 2. The subsets give the pairs (0, 0), (1, 3), (2, 2)
// and (3, 3), but only three variants, as requesting A alone or with B has the same effect.
Permutations ProgramDefinition::buildPermutations() const {
    if (branches.empty()) return {{base}, {{0, 0}}};

    Permutations permutations;
    std::unordered_set<BranchMask> made;
    // Bit i of `subset` stands for `branches[i]`. Counting from 0 puts the variant without
    // branches first.
    for (uint32_t subset = 0; subset < uint32_t{1} << branches.size(); ++subset) {
        BranchMask requested = 0, included = 0, excluded = 0;
        for (size_t i = 0; i < branches.size(); ++i) {
            if (!(subset >> i & 1)) continue;
            requested |= branches[i].ownMask;
            included |= branches[i].includedMask;
            excluded |= branches[i].excludedMask;
        }
        // The masks are joined over the whole subset, so it is enough that one branch excludes
        // another, in either direction, or one that another activates.
        if (included & excluded) continue;
        permutations.masks.push_back({requested, included});
        if (made.insert(included).second) permutations.variants.push_back(makePermutation(*this, included, excluded));
    }
    return permutations;
}

} // namespace morvane::slpp
