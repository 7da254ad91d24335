#pragma once

#include <cstdint>
#include <span>

#include "engine/gpu/Buffer.h"

namespace morvane {

class ComputeProgram;
class RenderDevice;

/// An exclusive prefix sum of 32-bit values on the GPU: each workgroup scans its own elements and keeps their total,
/// then a second pass adds the totals of all earlier workgroups. The buffers are mapped, so the CPU fills the input and
/// reads the outputs directly. Any thread.
class PrefixScan {
public:
    /// What the render sample scans: 128 MiB of values, as far as a storage binding may reach on the smallest devices.
    static constexpr uint32_t kSampleElementCount = 1u << 25;
    /// What unwritten outputs hold.
    static constexpr uint32_t kUnwritten = 0xABADCAFE;

    /// Empty, and `run` does nothing, when the programs are missing or the memory cannot be had.
    PrefixScan(RenderDevice& device, uint32_t elementCount);

    bool empty() const { return !m_scanGroup || !m_addOffsets || m_outputs.empty(); }
    /// The elements that one workgroup scans.
    uint32_t elementsPerGroup() const { return m_elementsPerGroup; }
    uint32_t groupCount() const { return m_groupCount; }
    /// Whether the workgroups' totals need the second pass.
    bool needsSecondPass() const { return m_elementsPerGroup < m_elementCount; }

    std::span<uint32_t> input() const { return m_input.mappedAs<uint32_t>(); }
    std::span<const uint32_t> outputs() const { return m_outputs.mappedAs<const uint32_t>(); }
    /// With one workgroup, its subtotal is the total.
    uint32_t grandTotal() const {
        return (needsSecondPass() ? m_grandTotal : m_subtotals).mappedAs<const uint32_t>()[0];
    }

    /// Records the passes, submits them and waits until they have run.
    void run();

private:
    RenderDevice& m_device;
    const ComputeProgram* m_scanGroup;
    const ComputeProgram* m_addOffsets;
    uint32_t m_elementCount;
    uint32_t m_elementsPerGroup = 0;
    uint32_t m_groupCount = 0;
    Buffer m_input;
    Buffer m_outputs;
    Buffer m_subtotals;
    Buffer m_grandTotal;
};

} // namespace morvane
