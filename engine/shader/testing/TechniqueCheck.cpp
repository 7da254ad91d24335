/*
 * Compiles technique files as a device would and logs what fails. checkTechniqueFile loads a file
 * with the software driver's defines, and checkProgram spreads the permutations of each program
 * over threads. checkPermutation looks up the named states, compiles, validates the SPIR-V of each
 * stage and holds the reflection to the limits. Only a failed compile takes away results; the
 * other faults show in the log alone, so a caller has to watch the log as well.
 */
#include "engine/shader/testing/TechniqueCheck.h"

#include <algorithm>

#include <spirv-tools/libspirv.hpp>

#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/formats/VertexFormat.h"
#include "engine/shader/preprocessor/Characters.h"
#include "engine/shader/preprocessor/Preprocessor.h"

namespace morvane::test {

namespace {

using namespace slpp;

// Shaders see this number as MAX_SAMPLERS_PER_STAGE, while checkLimits compares it with the
// samplers of the whole program.
constexpr size_t kMaxSamplers = 32;
constexpr size_t kMaxUniformBlocks = 15;
constexpr size_t kMaxPushConstantBytes = 128;

Defines definesFor(const char* subgroupSize, std::initializer_list<const char*> switches) {
    Defines defines{{"SUBGROUP_SIZE", subgroupSize},
                    {"MAX_SAMPLERS_PER_STAGE", std::to_string(kMaxSamplers)},
                    {"VIEW_SAMPLES", "4"},
                    {"VIEWPORT_INSTANCING", "1"},
                    {"IS_VIREO", "1"}};
    for (const char* name : switches)
        defines.emplace_back(name, "1");
    return defines;
}

// The subgroup size is 32 here and 8 on the software driver, and the switches bring in code that
// the first round never compiles.
Defines debuggingHardwareDefines() {
    return definesFor("32",
                      {"VENDOR_NVIDIA", "SUPPORTS_SHADER_CLOCK", "ENABLE_SHADER_DEBUG_PRINTF", "ENABLE_GPU_ASSERT"});
}

/// "Rigid", or a list such as "vec3 a_position, uint a_id".
const VertexFormat* parseVertexFormat(const std::string& description) {
    // The name of a standard format wins; any other description is read as a list, and an empty
    // one gives a format without attributes.
    for (const VertexType type : {VertexType::Rigid, VertexType::Skinned, VertexType::AvatarSkinned}) {
        if (standardVertexFormat(type)->name() == description) return standardVertexFormat(type);
    }
    VertexFormat format("Checked");
    for (const std::string& item : splitString(description, ',')) {
        const std::string input = trimWhitespace(item);
        const std::string_view type = leadingWord(input);
        if (type.empty()) continue;
        // The first letter picks the base type: "uint" and "uvec2" are unsigned, "int" and "ivec2"
        // signed, and the rest count as float. A digit at the end is the number of components, so
        // "vec3 a_position" has three and "uint a_id" has one.
        const DataType element = type[0] == 'u'   ? DataType::kUnsignedInt
                                 : type[0] == 'i' ? DataType::kInt
                                                  : DataType::kFloat;
        format.addAttribute(trimWhitespace(input.substr(type.size())), element,
                            isDigit(type.back()) ? type.back() - '0' : 1);
    }
    return format.finalize();
}

const VertexFormat* annotatedVertexFormat(const ProgramFile& file, const std::string& program) {
    // The marker that names the program is sought in all files before the general one, so it wins
    // from an include even if the technique file has a general marker.
    for (const std::string& marker : {"// vertex format of " + program + ":", std::string("// vertex format:")}) {
        for (const Path& path : file.dependencies()) {
            const std::string text = path.readAll().value_or("");
            const size_t found = text.find(marker);
            if (found == text.npos) continue;
            const size_t begin = found + marker.size();
            // On a last line without a break, find gives npos, and the huge count that is left
            // makes substr take the rest of the text.
            return parseVertexFormat(trimWhitespace(text.substr(begin, text.find('\n', begin) - begin)));
        }
    }
    return standardVertexFormat(VertexType::Rigid);
}

void validateSpirv(const Spirv& words, const std::string& name) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    // The result of Validate is dropped, because its messages reach the log here. Whatever their
    // level, they are logged as severe.
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        logSevere("{} is invalid SPIR-V: {}", name, message);
    });
    spvtools::ValidatorOptions options;
    // Without this the validator rejects blocks in scalar layout, such as an array of vec3 with a
    // stride of 12.
    options.SetScalarBlockLayout(true);
    tools.Validate(words.data(), words.size(), options);
}

void checkLimits(const ProgramReflection& reflection, const std::string& program) {
    size_t samplers = 0;
    for (const auto& sampler : reflection.samplers)
        samplers += std::max(sampler.declaration.arraySize, 1);
    const auto check = [&](size_t used, size_t limit, const char* what) {
        if (used > limit) logSevere("{} uses {} {}, and the limit is {}", program, used, what, limit);
    };
    check(samplers, kMaxSamplers, "samplers");
    check(reflection.uniformBuffers.size(), kMaxUniformBlocks, "uniform blocks");
    check(reflection.pushConstantBytes, kMaxPushConstantBytes, "bytes of push constants");
}

std::optional<CompiledProgram> checkPermutation(const PermutationRequest& request) {
    const auto& [file, program, permutation, vertexFormats] = request;
    const auto checkState = [&](const auto& states, const std::string& name) {
        // An empty name means that the permutation sets no such state. An unknown one is logged,
        // and the compile still goes ahead.
        if (!name.empty() && !states.contains(name)) logSevere("{} names the unknown state {}", program.name, name);
    };
    checkState(file.rasterStates, permutation.rasterState);
    checkState(file.depthStates, permutation.depthState);
    checkState(file.blendStates, permutation.blendState);

    std::optional<CompiledProgram> compiled = compilePermutation(request);
    if (!compiled) {
        logSevere("{} does not compile with the branches '{}'", program.name, permutation.name);
        return std::nullopt;
    }
    for (const ShaderStage stage : kShaderStages) {
        if (permutation.has(stage)) validateSpirv(compiled->spirv[stage], stageDebugName(stage, request));
    }
    checkLimits(compiled->reflection, program.name);
    return compiled;
}

/// A program's first failure ends its check: the others mostly repeat it.
std::vector<CheckedPermutation> checkProgram(const ProgramFile& file, const ProgramDefinition& program) {
    const VertexFormat* const formats[] = {annotatedVertexFormat(file, program.name)};
    const std::vector<ProgramVariant> permutations = program.buildPermutations().variants;
    // Each permutation has its own slot, so the threads need no lock and the results keep the
    // order of the permutations.
    std::vector<CheckedPermutation> checked(permutations.size());
    std::atomic<bool> failed = false;
    const auto check = [&](size_t i) {
        std::optional<CompiledProgram> compiled = checkPermutation({file, program, permutations[i], formats});
        if (compiled) {
            checked[i] = {program.name, permutations[i].name, std::move(*compiled)};
        } else {
            failed = true;
        }
    };
    // The first permutation runs alone, so that a fault shared by all is found before the others
    // start. There must be at least one: with none, the index would be out of range and the count
    // below would wrap around.
    check(0);
    parallelForRange(permutations.size() - 1, [&](size_t i) { check(i + 1); }, &failed);
    return failed ? std::vector<CheckedPermutation>() : checked;
}

} // namespace

Defines softwareDriverDefines() {
    return definesFor("8", {"VENDOR_UNKNOWN"});
}

std::vector<CheckedPermutation> checkTechniqueFile(const Path& path) {
    const std::shared_ptr<const ProgramFile> file = loadProgramFile(path, softwareDriverDefines());
    if (!file) return {};
    std::vector<CheckedPermutation> checked;
    for (const ProgramDefinition& program : file->programs) {
        std::ranges::move(checkProgram(*file, program), std::back_inserter(checked));
    }

    const std::shared_ptr<const ProgramFile> debugging = loadProgramFile(path, debuggingHardwareDefines());
    // If the other defines leave the shared text as it was, a second round would only repeat the
    // first. Its results are dropped in any case, as it runs for the faults that it logs.
    if (debugging && debugging->sharedSource.text() != file->sharedSource.text()) {
        for (const ProgramDefinition& program : debugging->programs)
            checkProgram(*debugging, program);
    }
    return checked;
}

CompiledProgram compileShippedProgram(std::string_view name) {
    for (const Path& path : findTechniqueFiles(shippedShaderFolder())) {
        const std::shared_ptr<const ProgramFile> file = loadProgramFile(path, softwareDriverDefines());
        if (!file) continue;
        const auto program = std::ranges::find(file->programs, name, &ProgramDefinition::name);
        if (program == file->programs.end()) continue;

        const VertexFormat* const formats[] = {annotatedVertexFormat(*file, program->name)};
        std::optional<CompiledProgram> compiled =
            checkPermutation({*file, *program, program->buildPermutations().variants.front(), formats});
        // A file that does not load or a program that does not compile is logged, and the search
        // goes on. It throws only when no file is left.
        if (compiled) return std::move(*compiled);
    }
    throw std::runtime_error(fmt::format("No shipped program {} compiles", name));
}

} // namespace morvane::test
