/*
 * Turns the preprocessed text of one technique file into `Declarations` and checks what the parser
 * hands back. `preprocessFile` runs the preprocessor, then `parse` drives a `Parser` that calls
 * the adding and setting methods of this same object as it reads, so the results gather in
 * `m_declarations`. A syntax error ends the parse and is logged at its place in the source; a
 * fault in a program's properties is only a warning, though some of them drop the program. The
 * caller's defines and the extension lines reach the programs only after the whole file has
 * parsed.
 */
#include "engine/shader/language/Processor.h"

#include <algorithm>
#include <charconv>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/shader/ShaderDump.h"
#include "engine/shader/language/Parser.h"
#include "engine/shader/preprocessor/Characters.h"
#include "engine/shader/preprocessor/Preprocessor.h"

namespace morvane::slpp {

namespace {

constexpr std::string_view kDefaultVersion = "460 core";

// The warning appears only when the new value differs from the known one, so repeating an
// identical definition is silent.
template <class State>
void setState(const Processor& processor, NamedStates<State>& states, const std::string& name, const State& state) {
    const auto known = states.find(name);
    if (known != states.end() && known->second != state) {
        processor.warning("Multiply defined state '{}' with different values!  Results undefined!", name);
    }
    states[name] = state;
}

// Only a missing compute stage gives false and so drops the program. Graphics states and stages
// are reported but left in place.
bool checkComputeProgram(const Processor& processor, const ProgramDefinition& program) {
    const ProgramVariant& base = program.base;
    if (!base.rasterState.empty() || !base.depthState.empty() || !base.blendState.empty()) {
        processor.warning("Program '{}': is compute shader but sets graphics state", program.name);
    }
    if (std::ranges::any_of(kShaderStages,
                            [&](auto stage) { return stage != ShaderStage::Compute && base.has(stage); })) {
        processor.warning("Program '{}': is compute shader but has graphics shaders set", program.name);
    }
    if (base.has(ShaderStage::Compute)) return true;
    processor.warning("Program '{}': is compute shader but has no compute shader", program.name);
    return false;
}

/// Only spaces are trimmed: a size that starts with another blank is no plain number.
std::string_view trimSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "8" gives 8, while "4 * 2" fails the digit test and gives 1. A number too large for `int` passes
// that test but fails in `from_chars`. So does an empty text, which has no character that could
// fail the test.
int workgroupExtent(const std::string& text) {
    const std::string_view digits = trimSpaces(text);
    int extent = 0;
    if (std::ranges::all_of(digits, isDigit) &&
        std::from_chars(digits.data(), digits.data() + digits.size(), extent).ec == std::errc()) {
        return extent;
    }
    // No fault: the GLSL compiler evaluates expressions, and programs take their size from the SPIR-V.
    logDebug("Cannot convert {} to local workgroup size", digits);
    return 1;
}

// The error counts lines in the preprocessed text. The map turns that line into a file and line of
// the source, while the excerpt is cut from the preprocessed text itself.
void reportSyntaxError(const PreprocessedText& input, const Parser::syntax_error& error) {
    const auto& [begin, end] = error.location;
    const SourceLocation origin = input.map.locate(begin.line);
    const std::vector<std::string> lines = splitString(input.text, '\n');
    const std::string_view line = begin.line <= std::ssize(lines) ? lines[begin.line - 1] : std::string_view();

    // The excerpt starts one character ahead of the token, and is empty for a token at the start of a line.
    const int from = begin.column - 2;
    // A token that begins at column 5 and ends at column 8 gives `from` 3 and `to` 6, which cuts
    // three characters starting at column 4.
    const int to = std::max(end.column - 2, 0);
    // Both clamps are needed: `substr` throws when the start lies past the end of the line, and a
    // negative length would turn into a huge unsigned one.
    const std::string_view excerpt =
        from < 0 ? std::string_view() : line.substr(std::min<size_t>(from, line.size()), std::max(to - from, 0));
    logSevere("{}({},0): SLPP shader error at columns {} to {} \"{}\": {}", input.map.file(origin.file), origin.line,
              std::max(from, 0), to, excerpt, error.what());
}

} // namespace

bool Processor::preprocessFile(const Path& path, const Defines& defines) {
    std::optional<PreprocessedText> input = preprocess(path, defines);
    if (!input || input->text.empty()) return false;

    // The map may be moved away only after the parse, which needs it to place a syntax error. The
    // text goes to the dump and the map is kept whether or not the parse succeeds.
    const bool parsed = parse(*input, defines);
    dumpShaderFile("slpp-outputs", path.filename(), input->text);
    m_declarations.sourceMap = std::move(input->map);
    return parsed;
}

// Programs added before a syntax error stay in `m_declarations`, but without the caller's defines
// and the extensions. Only a true result means that the programs are complete.
bool Processor::parse(const PreprocessedText& input, const Defines& defines) {
    Parser parser(input, *this);
    try {
        parser.parse();
    } catch (const Parser::syntax_error& error) {
        reportSyntaxError(input, error);
        return false;
    }

    // The caller's defines go ahead of those written in the file, in the base and in the branches
    // alike.
    const auto prependDefines = [&](ProgramVariant& variant) {
        variant.defines.insert(variant.defines.begin(), defines.begin(), defines.end());
    };
    // This waits for the end of the parse because a later directive can still add to the
    // extensions. A second run over the same programs would prepend the defines again.
    for (ProgramDefinition& program : m_declarations.programs) {
        program.extensions += parser.vulkanExtensions();
        prependDefines(program.base);
        std::ranges::for_each(program.branches, prependDefines);
    }
    return true;
}

void Processor::addProgram(ProgramDefinition program) {
    if (program.version.empty()) program.version = kDefaultVersion;
    program.base.name = "default";
    // The checks look at the base properties alone, so a stage that only the branches set does not
    // count.
    if (!(program.isCompute ? checkComputeProgram(*this, program) : checkGraphicsProgram(program))) return;

    program.resolveBranches();
    // Repeated branches are already gone here, so 32 written branches of which one is a repeat
    // still pass.
    if (program.branches.size() > ProgramDefinition::kMaxBranches) {
        warning("Program '{}': has more than {} branches", program.name, ProgramDefinition::kMaxBranches);
        return;
    }
    m_declarations.programs.push_back(std::move(program));
}

// Only the lack of a vertex or mesh stage, or of a fragment stage, gives false. An unknown state
// or a compute stage is reported and the program is kept.
bool Processor::checkGraphicsProgram(const ProgramDefinition& program) const {
    const ProgramVariant& base = program.base;
    // The lookup sees the states added before this call, so one that is defined further down in
    // the file still draws the warning. An empty name means that the program sets no such state.
    const auto checkState = [&](const char* kind, const std::string& name, const auto& states) {
        if (name.empty() || states.contains(name)) return;
        warning("Program '{}': can't find {} state '{}'", program.name, kind, name);
    };
    checkState("raster", base.rasterState, m_declarations.rasterStates);
    checkState("depth", base.depthState, m_declarations.depthStates);
    checkState("blend", base.blendState, m_declarations.blendStates);

    if (base.has(ShaderStage::Compute)) {
        warning("Program '{}': is graphics shader but has compute shader set", program.name);
    }
    if ((base.has(ShaderStage::Vertex) || base.has(ShaderStage::Mesh)) && base.has(ShaderStage::Fragment)) return true;
    warning("Program '{}': program needs to have a vertex+fragment or mesh+fragment shader!", program.name);
    return false;
}

void Processor::deliverWarning(std::string message) const {
    if (message.size() > kMaxWarningLength) message.resize(kMaxWarningLength);
    logWarning("{}", message);
}

// The binding name is the string inside the declaration's parentheses, and must be set by the time
// of this call.
void Processor::addSampler(SamplerDeclaration sampler) {
    MORVANE_ASSERT(!sampler.bindingName.empty(), "Sampler '{}' has no binding name", sampler.name);
    m_declarations.samplers.push_back(std::move(sampler));
}

void Processor::addImage(ImageDeclaration image) {
    MORVANE_ASSERT(!image.bindingName.empty(), "Image '{}' has no binding name", image.name);
    m_declarations.images.push_back(std::move(image));
}

void Processor::setSamplerState(const std::string& name, const SamplerState& state) {
    setState(*this, m_declarations.samplerStates, name, state);
}

void Processor::setRasterState(const std::string& name, const RasterState& state) {
    setState(*this, m_declarations.rasterStates, name, state);
}

void Processor::setBlendState(const std::string& name, const BlendState& state) {
    setState(*this, m_declarations.blendStates, name, state);
}

void Processor::setDepthState(const std::string& name, const DepthState& state) {
    setState(*this, m_declarations.depthStates, name, state);
}

// The map's `std::less<>` lets it search by `string_view` without building a string. The pointer
// leads into the map, so a later definition of the same name changes the value behind it.
const SamplerState* Processor::getSamplerState(std::string_view name) const {
    const auto found = m_declarations.samplerStates.find(name);
    return found == m_declarations.samplerStates.end() ? nullptr : &found->second;
}

// Each text is converted on its own, so "8", "N", "2" store 8, 1, 2. A later call replaces all
// three.
void Processor::setLocalSize(const std::array<std::string, 3>& texts) {
    std::ranges::transform(texts, m_declarations.localSize.begin(), workgroupExtent);
}

} // namespace morvane::slpp
