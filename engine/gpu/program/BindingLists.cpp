/*
 * Converts the resources found by shader reflection into the binding lists of a program. Each
 * collector walks one kind of resource in reflection order, asks the slot registry for the slot
 * that belongs to the resource's name, then sorts the list by binding number and warns about
 * entries that are alike. The buffer kinds go through BlockEntry, which keeps the reflected block
 * beside its binding until the comparison is done, and are then reduced to plain bindings.
 */
#include "engine/gpu/program/BindingLists.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/core/Log.h"
#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/program/Sampler.h"
#include "engine/shader/ProgramResourceType.h"

namespace morvane {

namespace {

/// Sorts by binding, keeping the order of first use on one binding, and reports each entry that is alike with the one
/// before it.
template <class Entry, class Binding, class Alike, class Report>
void sortAndReportShared(std::vector<Entry>& entries, Binding binding, Alike alike, Report report) {
    // Pairing each number with its index keeps first-use order among equals, although
    // std::ranges::sort is not stable. Bindings 3, 1, 3 become (3,0), (1,1), (3,2), which sort to
    // (1,1), (3,0), (3,2) and so pick entries 1, 0, 2.
    std::vector<std::pair<uint32_t, size_t>> order;
    for (size_t index = 0; index < entries.size(); ++index)
        order.emplace_back(std::invoke(binding, entries[index]), index);
    std::ranges::sort(order);
    std::vector<Entry> sorted;
    // Every index occurs once in the order, so no entry is moved from twice.
    for (const auto& [number, index] : order)
        sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
    // Starting at 1 gives each entry a predecessor and skips empty and one-entry lists. Three
    // alike entries in a row give two reports, for the second and the third.
    for (size_t index = 1; index < entries.size(); ++index) {
        if (alike(entries[index - 1], entries[index])) report(entries[index]);
    }
}

/// A block with what its decorations say, for the comparison.
struct BlockEntry {
    // Kept for the set and location, which BufferBinding lacks.
    slpp::ReflectedBlock block;
    BufferBinding binding;

    // A name keeps one slot within a kind of buffer, so equal slots mean equal names here, and
    // blocks of different names on one binding are not alike.
    bool isAlike(const BlockEntry& other) const {
        return block.set == other.block.set && binding.binding == other.binding.binding &&
               block.location == other.block.location && binding.slot == other.binding.slot;
    }
};

// Slots are requested here, before any sorting, so new names are numbered in reflection order. The
// callback picks the registry table, which lets the three buffer kinds share this code.
template <class SlotOf>
std::vector<BlockEntry> blockEntries(const std::vector<slpp::ReflectedBlock>& blocks, SlotOf slotOf) {
    std::vector<BlockEntry> entries;
    for (const slpp::ReflectedBlock& block : blocks)
        entries.push_back({block, {.binding = block.binding, .slot = slotOf(block.name), .size = block.size}});
    return entries;
}

std::vector<BufferBinding> bindingsOf(const std::vector<BlockEntry>& entries) {
    std::vector<BufferBinding> bindings;
    for (const BlockEntry& entry : entries)
        bindings.push_back(entry.binding);
    return bindings;
}

} // namespace

// The registry is given the raw array size and counts 0 as 1, while the list keeps 0 to tell a
// plain sampler from an array. An array of 4 at first use takes 4 consecutive slots and is stored
// under the first.
std::vector<SamplerBinding> collectSamplerBindings(std::string_view program, const slpp::ProgramReflection& reflection,
                                                   BindingSlotRegistry& slots, PlatformDeviceVulkan& device) {
    std::vector<SamplerBinding> samplers;
    for (const auto& [binding, sampler] : reflection.samplers) {
        samplers.push_back({.binding = binding,
                            .renderType = samplerRenderType(sampler.type),
                            .sampler = createSampler(device, sampler.samplerState),
                            .slot = slots.textureSlot(sampler.bindingName, sampler.arraySize),
                            .arraySize = static_cast<uint32_t>(sampler.arraySize)});
    }
    // Samplers are compared by binding alone, so two different names on one binding are reported
    // as well.
    sortAndReportShared(
        samplers, &SamplerBinding::binding,
        [](const SamplerBinding& a, const SamplerBinding& b) { return a.binding == b.binding; },
        [&](const SamplerBinding& shared) {
            logWarning("Program '{}' has multiple samplers bound to the same TIU ({})!", program, shared.binding);
        });
    return samplers;
}

// Images draw from the same slot table as samplers, so an image and a sampler of one name get the
// same slot.
std::vector<ImageBinding> collectImageBindings(std::string_view program, const slpp::ProgramReflection& reflection,
                                               BindingSlotRegistry& slots) {
    std::vector<ImageBinding> images;
    for (const auto& [binding, image] : reflection.images) {
        images.push_back({.binding = binding,
                          .renderType = samplerRenderType(image.type),
                          .mipLevel = static_cast<uint32_t>(image.level),
                          .slot = slots.textureSlot(image.bindingName, image.arraySize),
                          .access = image.access,
                          .format = image.format,
                          .arraySize = static_cast<uint32_t>(image.arraySize)});
    }
    sortAndReportShared(
        images, &ImageBinding::binding,
        [](const ImageBinding& a, const ImageBinding& b) { return a.binding == b.binding; },
        [&](const ImageBinding& shared) {
            logWarning("Program '{}' has multiple images bound to the same unit ({})!", program, shared.binding);
        });
    return images;
}

std::vector<BufferBinding> collectUniformBufferBindings(std::string_view program,
                                                        const slpp::ProgramReflection& reflection,
                                                        BindingSlotRegistry& slots) {
    std::vector<BlockEntry> entries =
        blockEntries(reflection.uniformBuffers, [&](std::string_view name) { return slots.uniformBufferSlot(name); });
    // Uniform blocks are alike only when their sizes agree as well.
    sortAndReportShared(
        entries, [](const BlockEntry& entry) { return entry.binding.binding; },
        [](const BlockEntry& a, const BlockEntry& b) { return a.isAlike(b) && a.block.size == b.block.size; },
        [&](const BlockEntry& shared) {
            logWarning(
                "Program '{}' has multiple uniform buffers bound to the same TIU (set: {}, binding: {}, location:{})!",
                program, shared.block.set, shared.binding.binding, shared.block.location);
        });
    return bindingsOf(entries);
}

// Unlike uniform blocks, storage blocks are compared without their sizes: two that differ only in
// having 64 and 128 bytes are still reported.
std::vector<BufferBinding> collectStorageBufferBindings(std::string_view program,
                                                        const slpp::ProgramReflection& reflection,
                                                        BindingSlotRegistry& slots) {
    std::vector<BlockEntry> entries =
        blockEntries(reflection.storageBuffers, [&](std::string_view name) { return slots.storageBufferSlot(name); });
    sortAndReportShared(
        entries, [](const BlockEntry& entry) { return entry.binding.binding; },
        [](const BlockEntry& a, const BlockEntry& b) { return a.isAlike(b); },
        [&](const BlockEntry& shared) {
            logWarning(
                "Program '{}' has multiple storage buffers bound to the same TIU (set: {}, binding: {}, location:{})!",
                program, shared.block.set, shared.binding.binding, shared.block.location);
        });
    return bindingsOf(entries);
}

// Slots come from the acceleration-structure table, so a number here may equal a storage buffer's
// slot without meaning the same resource.
std::vector<BufferBinding> collectAccelStructBindings(std::string_view program,
                                                      const slpp::ProgramReflection& reflection,
                                                      BindingSlotRegistry& slots) {
    std::vector<BlockEntry> entries = blockEntries(reflection.accelerationStructures,
                                                   [&](std::string_view name) { return slots.accelStructSlot(name); });
    sortAndReportShared(
        entries, [](const BlockEntry& entry) { return entry.binding.binding; },
        [](const BlockEntry& a, const BlockEntry& b) { return a.isAlike(b); },
        [&](const BlockEntry& shared) {
            logWarning(
                "Program '{}' has multiple AccelerationStructures bound to the same TIU (set: {}, binding: {}, "
                "location:{})!",
                program, shared.block.set, shared.binding.binding, shared.block.location);
        });
    return bindingsOf(entries);
}

} // namespace morvane
