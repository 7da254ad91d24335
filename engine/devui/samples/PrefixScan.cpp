/*
 * Runs a prefix sum over a mapped buffer with one or two compute dispatches. The constructor finds
 * both programs, derives the number of workgroups from the scan program's local size and allocates
 * four buffers; any failure leaves the object empty. A run binds the buffers once for both passes,
 * and blocks until the GPU is done, so the caller can read the results straight afterwards.
 */
#include "engine/devui/samples/PrefixScan.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {
namespace {

/// Each invocation of the scan takes this many consecutive elements; the technique holds the same number.
constexpr uint32_t kElementsPerInvocation = 32;

constexpr BufferDesc mappedStorage(uint64_t size) {
    return {.kind = BufferKind::ShaderStorage, .size = size, .flags = BufferFlags::HostVisible};
}

/// The push constants of both passes: the index of the last workgroup, then a word that is always zero.
struct ScanConstants {
    uint32_t lastGroup;
    uint32_t zero = 0;
};

} // namespace

PrefixScan::PrefixScan(RenderDevice& device, uint32_t elementCount)
    : m_device(device),
      m_scanGroup(device.programRegistry().getComputeProgram("PrefixTest")),
      m_addOffsets(device.programRegistry().getComputeProgram("PrefixBig")),
      m_elementCount(elementCount) {
    if (!m_scanGroup || !m_addOffsets || elementCount == 0) {
        logWarning("The prefix scan has no programs or no elements");
        return;
    }
    m_elementsPerGroup = kElementsPerInvocation * m_scanGroup->localSize()[0];
    // Rounds up, so a partly filled last workgroup counts: with 2048 elements per group, 5000
    // elements take (2047 + 5000) / 2048 = 3 groups.
    m_groupCount = (m_elementsPerGroup + elementCount - 1) / m_elementsPerGroup;
    m_input = Buffer(device, mappedStorage(uint64_t{elementCount} * sizeof(uint32_t)));
    m_outputs = Buffer(device, mappedStorage(uint64_t{elementCount} * sizeof(uint32_t)));
    m_subtotals = Buffer(device, mappedStorage(uint64_t{m_groupCount} * sizeof(uint32_t)));
    m_grandTotal = Buffer(device, mappedStorage(sizeof(uint32_t)));
    if (m_input.empty() || m_outputs.empty() || m_subtotals.empty() || m_grandTotal.empty()) {
        // `empty` looks at the outputs alone among the buffers, so dropping them marks the whole
        // object as unusable.
        m_outputs = {};
        return;
    }
    // An output that the passes never reach keeps this pattern and can be told from a real sum.
    std::ranges::fill(m_outputs.mappedAs<uint32_t>(), kUnwritten);
}

void PrefixScan::run() {
    if (empty()) return;
    auto context = m_device.beginComputeContext("test");
    const Buffer* const buffers[] = {&m_input, &m_outputs, &m_subtotals, &m_grandTotal};
    const char* const names[] = {"Buffer_InBuffer", "Buffer_Outputs", "Buffer_Subtotals", "Buffer_Grandtotals"};
    for (size_t i = 0; i < std::size(buffers); ++i)
        context->bindBuffer(m_device.storageBufferSlot(names[i]), buffers[i]);
    context->setPushConstants(ScanConstants{.lastGroup = m_groupCount - 1});
    context->setProgram(m_scanGroup);
    context->dispatch(m_groupCount);
    if (needsSecondPass()) {
        // The second pass depends on subtotals written by the first, so those writes must be
        // finished and visible.
        context->barrier(BarrierFlags::Full);
        context->setProgram(m_addOffsets);
        context->dispatch(m_groupCount);
    }
    m_device.submit(std::move(context))->wait();
}

} // namespace morvane
