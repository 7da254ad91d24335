#pragma once

#include "engine/gpu/program/Program.h"
#include "engine/shader/ShaderBranch.h"

#include <unordered_map>

namespace morvane {

/// The compiled permutations of one program definition, chosen by branch mask at draw time.
template <class Program>
class Technique {
public:
    /// From a requested mask to an index into the programs. Several masks may share one program.
    using MaskTable = std::unordered_map<BranchMask, std::size_t>;

    Technique(std::string name, VertexFormatList vertexFormats, MaskTable maskTable, std::vector<Program> programs,
              BranchMask validBranches);

    /// Never null. Bits of branches that the technique lacks are dropped; branches that exclude each other give a
    /// warning and the permutation without branches.
    const Program* findPermutation(BranchMask mask = 0) const;

    const std::string& name() const { return m_name; }
    const VertexFormatList& vertexFormats() const { return m_vertexFormats; }
    const MaskTable& maskTable() const { return m_maskTable; }
    const std::vector<Program>& programs() const { return m_programs; }
    BranchMask validBranches() const { return m_validBranches; }
    /// The number of masks that it answers, which may exceed the number of programs.
    std::size_t permutationCount() const { return m_maskTable.size(); }

    /// Hot reload: for every mask that both know, the program here exchanges its code and state with `rebuilt`'s and
    /// keeps its address. Programs of masks that only this technique knows keep their code.
    void swapContents(Technique& rebuilt);

private:
    std::string m_name;
    VertexFormatList m_vertexFormats;
    MaskTable m_maskTable;
    std::vector<Program> m_programs;
    BranchMask m_validBranches;
};

extern template class Technique<ShaderProgram>;
extern template class Technique<ComputeProgram>;

using ShaderTechnique = Technique<ShaderProgram>;
using ComputeTechnique = Technique<ComputeProgram>;

} // namespace morvane
