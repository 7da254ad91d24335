/*
 * Records GPU compute passes for exclusive prefix sums and for the largest value in a buffer of
 * 32-bit words. Both entry points look up their programs under a lock, copy the table, check the
 * count against the device's limits and allocate host-visible result buffers, and only then record
 * fills, bindings, dispatches and barriers into the caller's context. Nothing is submitted here,
 * so a returned buffer holds its result only once the caller has submitted the context and waited.
 * The process shares one table of programs, which belongs to the device last asked for.
 */
#include "sculpt/render/convert/GpuPrefixSums.h"

#include <mutex>

#include "engine/core/Log.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {
namespace {

/// The techniques' own numbers: elements that one invocation scans, values that one invocation compares.
constexpr uint32_t kScanElementsPerInvocation = 32;
constexpr uint32_t kMaxValuesPerInvocation = 128;

/// The programs and slots of one device, looked up on first use.
struct ScanPrograms {
    RenderDevice* device = nullptr;
    uint64_t deviceSerial = 0;
    // Index 0 sums the values themselves, index 1 counts the non-zero ones; `form` in gpuPrefixSum
    // picks between them.
    const ComputeProgram* scanSlice[2] = {};
    const ComputeProgram* addSliceOffsets[2] = {};
    const ComputeProgram* reduceMax = nullptr;
    int inputSlot = -1, outputsSlot = -1, subtotalsSlot = -1, grandTotalSlot = -1, maximumSlot = -1;
    // Set only after a load has found its programs, so a failed lookup is tried again on the next
    // call.
    bool scanLoaded = false, maximumLoaded = false;
};

std::mutex& programsMutex() {
    static std::mutex mutex;
    return mutex;
}

/// Under the lock. A device made after the last one was destroyed starts a fresh table, also where it took the last
/// one's place in memory.
ScanPrograms& programsOf(RenderDevice& device) {
    static ScanPrograms programs;
    // Serials are compared, not addresses, since a new device can have an old one's address.
    // Replacing the whole table also clears both loaded flags, so program pointers from another
    // device's registry are not reused. Two devices used in turn look their programs up again at
    // each change.
    if (programs.deviceSerial != device.serial()) programs = {.device = &device, .deviceSerial = device.serial()};
    return programs;
}

struct ScanConstants {
    uint32_t lastGroup;
    uint32_t zero = 0;
};

std::shared_ptr<Buffer> readBackWords(RenderDevice& device, uint64_t count) {
    auto buffer = std::make_shared<Buffer>(device, BufferDesc{.kind = BufferKind::ShaderStorage,
                                                              .size = count * sizeof(uint32_t),
                                                              .flags = BufferFlags::ReadBack});
    return buffer->mapped() ? buffer : nullptr;
}

uint32_t groupsFor(uint64_t count, uint64_t perGroup) {
    // Rounds up: with 2048 per group, 2048 values give 1 group and 2049 give (2049 + 2047) / 2048
    // = 2. The 64-bit sum can't wrap for a 32-bit count.
    return uint32_t((count + perGroup - 1) / perGroup);
}

/// Whether `count` values fit in one binding and their workgroups in one dispatch.
bool withinLimits(RenderDevice& device, uint64_t count, uint64_t perGroup) {
    const GpuCapabilities& limits = device.capabilities();
    // Refusing zero here also keeps `groups - 1` in gpuPrefixSum from wrapping.
    return count > 0 && count * sizeof(uint32_t) <= limits.maxStorageBufferRange &&
           groupsFor(count, perGroup) <= limits.maxDispatchGroups;
}

bool loadScan(ScanPrograms& programs) {
    if (programs.scanLoaded) return true;
    RenderDevice& device = *programs.device;
    ProgramRegistry& registry = device.programRegistry();
    programs.scanSlice[0] = registry.getComputeProgram("PrefixTest");
    programs.addSliceOffsets[0] = registry.getComputeProgram("PrefixBig");
    programs.scanSlice[1] = registry.getComputeProgram("NonZeroPrefixTest");
    programs.addSliceOffsets[1] = registry.getComputeProgram("NonZeroPrefixBig");
    for (int terms = 0; terms < 2; ++terms)
        if (!programs.scanSlice[terms] || !programs.addSliceOffsets[terms]) return false;
    programs.inputSlot = device.storageBufferSlot("Buffer_InBuffer");
    programs.outputsSlot = device.storageBufferSlot("Buffer_Outputs");
    programs.subtotalsSlot = device.storageBufferSlot("Buffer_Subtotals");
    programs.grandTotalSlot = device.storageBufferSlot("Buffer_Grandtotals");
    programs.scanLoaded = true;
    return true;
}

bool loadMaximum(ScanPrograms& programs) {
    if (programs.maximumLoaded) return true;
    RenderDevice& device = *programs.device;
    programs.reduceMax = device.programRegistry().getComputeProgram("ReduceMaxUInt");
    if (!programs.reduceMax) return false;
    programs.inputSlot = device.storageBufferSlot("Buffer_InBuffer");
    programs.maximumSlot = device.storageBufferSlot("Buffer_MaxBuffer");
    programs.maximumLoaded = true;
    return true;
}

} // namespace

bool loadPrefixSumPrograms(RenderDevice& device) {
    const std::scoped_lock lock(programsMutex());
    return loadScan(programsOf(device));
}

bool loadReduceMaxProgram(RenderDevice& device) {
    const std::scoped_lock lock(programsMutex());
    return loadMaximum(programsOf(device));
}

std::shared_ptr<Buffer> gpuPrefixSum(RenderDevice& device, ComputeCommandContext& context, PrefixSumTerms terms,
                                     const Buffer& input, const Buffer& output, uint32_t count) {
    ScanPrograms programs;
    {
        const std::scoped_lock lock(programsMutex());
        if (!loadScan(programsOf(device))) {
            logWarning("The prefix sums' programs are missing");
            return nullptr;
        }
        // The copy lets the recording below run without the lock, unaffected when another thread's
        // call resets the table for its own device.
        programs = programsOf(device);
    }
    const int form = terms == PrefixSumTerms::NonZero ? 1 : 0;
    const uint64_t perGroup = uint64_t{kScanElementsPerInvocation} * programs.scanSlice[form]->localSize()[0];
    if (!withinLimits(device, count, perGroup) || output.size() != uint64_t{count} * sizeof(uint32_t) ||
        input.size() < output.size())
        return nullptr;
    const uint32_t groups = groupsFor(count, perGroup);
    std::shared_ptr<Buffer> subtotals = readBackWords(device, groups);
    std::shared_ptr<Buffer> grandTotal = readBackWords(device, 1);
    // The last check that can fail stands before the first recorded command, so null means an
    // untouched context.
    if (!subtotals || !grandTotal) return nullptr;

    context.fillBuffer(output, 0, output.size(), 0);
    context.fillBuffer(*subtotals, 0, subtotals->size(), 0);
    context.fillBuffer(*grandTotal, 0, grandTotal->size(), 0);
    // The fills must be done before the scan writes to the same buffers, or they could wipe out
    // its results.
    context.barrier();
    context.bindBuffer(programs.inputSlot, &input);
    context.bindBuffer(programs.outputsSlot, &output);
    context.bindBuffer(programs.subtotalsSlot, subtotals.get());
    context.bindBuffer(programs.grandTotalSlot, grandTotal.get());
    context.setPushConstants(ScanConstants{.lastGroup = groups - 1});
    context.setProgram(programs.scanSlice[form]);
    context.dispatch(groups);
    context.barrier();
    // A single slice has nothing before it, so its outputs are final and its subtotal is the sum
    // of all terms.
    if (groups == 1) return subtotals;
    // Each later slice still lacks the sum of the slices before it. Were a slice 4 values, {3, 0,
    // 5, 0 | 0, 1} would have the subtotals 8 and 1, and the second slice's 0, 0 would become 8,
    // 8, with a total of 9.
    context.setProgram(programs.addSliceOffsets[form]);
    context.dispatch(groups);
    context.barrier();
    // Only the grand total goes back to the caller, while the second pass still has the subtotals
    // bound when the context runs later.
    context.keepAlive(*subtotals);
    return grandTotal;
}

std::shared_ptr<Buffer> gpuReduceMaxUInt(RenderDevice& device, ComputeCommandContext& context, const Buffer& input,
                                         uint32_t count) {
    ScanPrograms programs;
    {
        const std::scoped_lock lock(programsMutex());
        if (!loadMaximum(programsOf(device))) {
            logWarning("The maximum's program is missing");
            return nullptr;
        }
        programs = programsOf(device);
    }
    const uint64_t perGroup = uint64_t{kMaxValuesPerInvocation} * programs.reduceMax->localSize()[0];
    if (!withinLimits(device, count, perGroup) || input.size() < uint64_t{count} * sizeof(uint32_t)) return nullptr;
    const uint32_t groups = groupsFor(count, perGroup);
    std::shared_ptr<Buffer> maximum = readBackWords(device, groups);
    if (!maximum) return nullptr;

    context.fillBuffer(*maximum, 0, maximum->size(), 0);
    context.barrier();
    context.bindBuffer(programs.inputSlot, &input);
    context.bindBuffer(programs.maximumSlot, maximum.get());
    context.setPushConstants(count);
    context.setProgram(programs.reduceMax);
    context.dispatch(groups);
    context.barrier();
    return maximum;
}

} // namespace morvane
