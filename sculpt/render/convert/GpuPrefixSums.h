#pragma once

#include <cstdint>
#include <memory>

namespace morvane {

class Buffer;
class ComputeCommandContext;
class RenderDevice;

/// What a prefix sum adds up: the values themselves, or a 1 for each that is not zero, which gives each non-zero
/// value its rank among them.
enum class PrefixSumTerms { Values, NonZero };

/// Loads the scan programs of `device`, once. False when they are missing.
bool loadPrefixSumPrograms(RenderDevice& device);
/// Loads the maximum's program of `device`, once. False when it is missing.
bool loadReduceMaxProgram(RenderDevice& device);

/// Records an exclusive prefix sum of the first `count` 32-bit terms of `input` into `output`, which holds exactly
/// `count` values: output[i] is the sum of the terms before i. After the context has been submitted and has run,
/// element 0 of the returned host-visible buffer holds the sum of all terms. Null, with nothing recorded, for no
/// values, for an output beyond what one storage binding reaches, or without programs or memory.
std::shared_ptr<Buffer> gpuPrefixSum(RenderDevice& device, ComputeCommandContext& context, PrefixSumTerms terms,
                                     const Buffer& input, const Buffer& output, uint32_t count);

/// Records the search for the largest of the first `count` 32-bit values of `input`. After the context has run,
/// element 0 of the returned host-visible buffer holds it. Null, with nothing recorded, as for `gpuPrefixSum`.
std::shared_ptr<Buffer> gpuReduceMaxUInt(RenderDevice& device, ComputeCommandContext& context, const Buffer& input,
                                         uint32_t count);

} // namespace morvane
