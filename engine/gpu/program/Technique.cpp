#include "engine/gpu/program/Technique.h"

#include "engine/core/Log.h"

namespace morvane {

template <class Program>
Technique<Program>::Technique(std::string name, VertexFormatList vertexFormats, MaskTable maskTable,
                              std::vector<Program> programs, BranchMask validBranches)
    : m_name(std::move(name)),
      m_vertexFormats(std::move(vertexFormats)),
      m_maskTable(std::move(maskTable)),
      m_programs(std::move(programs)),
      m_validBranches(validBranches) {}

template <class Program>
const Program* Technique<Program>::findPermutation(BranchMask mask) const {
    mask &= m_validBranches;
    if (const auto entry = m_maskTable.find(mask); entry != m_maskTable.end()) return &m_programs[entry->second];
    logWarning("Technique {} doesn't have branch mask {:08x}", m_name, mask);
    return &m_programs.front();
}

template <class Program>
void Technique<Program>::adoptContents(const Technique& rebuilt) {
    for (const auto& [mask, index] : m_maskTable) {
        const auto twin = rebuilt.m_maskTable.find(mask);
        if (twin != rebuilt.m_maskTable.end()) m_programs[index] = rebuilt.m_programs[twin->second];
    }
    m_validBranches = rebuilt.m_validBranches;
}

template class Technique<ShaderProgram>;
template class Technique<ComputeProgram>;

} // namespace morvane
