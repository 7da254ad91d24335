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
void Technique<Program>::swapContents(Technique& rebuilt) {
    // Several masks may share a program, on either side: each program here is exchanged once, and one that meets a
    // rebuilt program already exchanged copies the new code from the program that took it.
    std::vector<bool> exchanged(m_programs.size(), false);
    std::unordered_map<std::size_t, std::size_t> takenBy;
    for (const auto& [mask, index] : m_maskTable) {
        const auto twin = rebuilt.m_maskTable.find(mask);
        if (twin == rebuilt.m_maskTable.end() || exchanged[index]) continue;
        exchanged[index] = true;
        if (const auto taken = takenBy.find(twin->second); taken != takenBy.end()) {
            m_programs[index] = m_programs[taken->second];
            continue;
        }
        m_programs[index].swapContents(rebuilt.m_programs[twin->second]);
        takenBy.emplace(twin->second, index);
    }
    std::swap(m_validBranches, rebuilt.m_validBranches);
}

template class Technique<ShaderProgram>;
template class Technique<ComputeProgram>;

} // namespace morvane
