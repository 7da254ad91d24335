/*
 * Feeds hand-made shader reflections to the five binding collectors and checks what they log and
 * return. One parameterised test runs every collector on each case with a single slot registry,
 * cuts the warnings about shared bindings out of the captured log and compares them, in order,
 * with the ones the case lists. It then checks that each list has as many entries as the
 * reflection gave it and is sorted by binding. The cases at the end show what makes two entries
 * alike, which differs from kind to kind.
 */
#include "engine/gpu/program/BindingLists.h"

#include <gmock/gmock.h>

#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/shader/ProgramResourceType.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using slpp::ReflectedBlock;

// The one name serves as both the sampler's name and its binding name, and the type is fixed to a
// 2D sampler, so a case varies only the unit and the name.
slpp::ReflectedTexture<slpp::SamplerDeclaration> sampler(uint32_t binding, const char* bindingName) {
    return {binding,
            {.name = bindingName, .type = ResourceType::kSampler | ResourceType::k2D, .bindingName = bindingName}};
}

slpp::ReflectedTexture<slpp::ImageDeclaration> image(uint32_t binding, const char* bindingName) {
    return {binding,
            {.name = bindingName, .type = ResourceType::kImage | ResourceType::k2D, .bindingName = bindingName}};
}

struct SharedBindingCase {
    const char* what;
    slpp::ProgramReflection reflection;
    /// What the lists report, in the order of the kinds: samplers, images, uniform, storage buffers, structures.
    std::vector<std::string> warnings;

    // GoogleTest finds this through argument-dependent lookup and prints the sentence for the
    // parameter; without it a failure would show the struct as raw bytes.
    friend void PrintTo(const SharedBindingCase& shared, std::ostream* out) { *out << shared.what; }
};

class SharedBindings : public GpuTest, public testing::WithParamInterface<SharedBindingCase> {};

TEST_P(SharedBindings, AreReportedWhenTwoEntriesOfAKindAreAlikeAndStayInTheSortedList) {
    const SharedBindingCase& shared = GetParam();
    const slpp::ProgramReflection& reflection = shared.reflection;
    BindingSlotRegistry slots;
    const LogCapture log;
    // The order of these five calls is the order in which warnings reach the log, and the
    // comparison below depends on it.
    const std::vector<SamplerBinding> samplers = collectSamplerBindings("Probe", reflection, slots, device.platform());
    const std::vector<ImageBinding> images = collectImageBindings("Probe", reflection, slots);
    const std::vector<BufferBinding> uniforms = collectUniformBufferBindings("Probe", reflection, slots);
    const std::vector<BufferBinding> storage = collectStorageBufferBindings("Probe", reflection, slots);
    const std::vector<BufferBinding> structures = collectAccelStructBindings("Probe", reflection, slots);

    std::vector<std::string> warnings;
    // Other messages are passed over. The cut is made after the first ": " of the line, which ends
    // the log's own prefix, so a later one inside the text, as in "set: 0", is kept.
    for (const std::string& line : log.lines())
        if (line.find("bound to the same") != line.npos) warnings.push_back(line.substr(line.find(": ") + 2));
    EXPECT_EQ(warnings, shared.warnings) << shared.what;
    // Sharing a binding is reported but drops nothing: samplers on 3, 1 and 3 still give three
    // entries.
    EXPECT_EQ(samplers.size(), reflection.samplers.size());
    EXPECT_EQ(images.size(), reflection.images.size());
    EXPECT_EQ(uniforms.size(), reflection.uniformBuffers.size());
    EXPECT_EQ(storage.size(), reflection.storageBuffers.size());
    EXPECT_EQ(structures.size(), reflection.accelerationStructures.size());
    // Equal neighbours count as sorted, so bindings 1, 3, 3 pass while 3, 1, 3 do not.
    const auto isSorted = [](const auto& list) {
        return std::ranges::is_sorted(list, {}, [](const auto& entry) { return entry.binding; });
    };
    EXPECT_TRUE(isSorted(samplers) && isSorted(images) && isSorted(uniforms) && isSorted(storage) &&
                isSorted(structures))
        << shared.what;
}

// Samplers and images clash by unit alone, whatever their names. Uniform blocks must agree in size
// and location too, while storage blocks of 16 and 0 bytes still clash, and storage blocks with
// different names do not. The last case repeats numbers across kinds and gives its samplers as 1,
// then 0, so the sort has work to do without any warning.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SharedBindings,
    testing::Values(
        SharedBindingCase{"two samplers on one unit, whatever they read",
                          {.samplers = {sampler(3, "albedo"), sampler(1, "normals"), sampler(3, "roughness")}},
                          {"Program 'Probe' has multiple samplers bound to the same TIU (3)!"}},
        SharedBindingCase{"two images on one unit",
                          {.images = {image(2, "marks"), image(2, "counts")}},
                          {"Program 'Probe' has multiple images bound to the same unit (2)!"}},
        SharedBindingCase{"alike uniform blocks",
                          {.uniformBuffers = {{.binding = 0, .name = "View", .size = 64},
                                              {.binding = 0, .name = "View", .size = 64}}},
                          {"Program 'Probe' has multiple uniform buffers bound to the same TIU (set: 0, binding: 0, "
                           "location:0)!"}},
        SharedBindingCase{"uniform blocks of two sizes",
                          {.uniformBuffers = {{.binding = 0, .name = "View", .size = 64},
                                              {.binding = 0, .name = "View", .size = 128}}},
                          {}},
        SharedBindingCase{"uniform blocks at two locations",
                          {.uniformBuffers = {{.binding = 5, .name = "View", .size = 64, .location = 1},
                                              {.binding = 5, .name = "View", .size = 64}}},
                          {}},
        SharedBindingCase{"storage blocks of two sizes are still alike",
                          {.storageBuffers = {{.binding = 4, .name = "Hits", .size = 16, .location = 2},
                                              {.binding = 4, .name = "Hits", .size = 0, .location = 2}}},
                          {"Program 'Probe' has multiple storage buffers bound to the same TIU (set: 0, binding: 4, "
                           "location:2)!"}},
        SharedBindingCase{"storage blocks of two slots",
                          {.storageBuffers = {{.binding = 4, .name = "Hits"}, {.binding = 4, .name = "Misses"}}},
                          {}},
        SharedBindingCase{"alike structures",
                          {.accelerationStructures = {{.binding = 1, .name = "SceneAS", .size = 8},
                                                      {.binding = 1, .name = "SceneAS", .size = 8}}},
                          {"Program 'Probe' has multiple AccelerationStructures bound to the same TIU (set: 0, "
                           "binding: 1, location:0)!"}},
        SharedBindingCase{"one of each kind on every number, and the same numbers across kinds",
                          {.uniformBuffers = {{.binding = 0, .name = "View", .size = 64}},
                           .storageBuffers = {{.binding = 0, .name = "Hits"}},
                           .accelerationStructures = {{.binding = 0, .name = "SceneAS"}},
                           .samplers = {sampler(1, "albedo"), sampler(0, "normals")},
                           .images = {image(0, "marks")}},
                          {}}));

} // namespace
} // namespace morvane::test
